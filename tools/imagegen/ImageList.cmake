# The images imagegen draws; each has a committed meta file beside it so scenes' UUIDs hold.
set(VESK_DEMO_IMAGES
  player.png player_run.png player_sheet.png ground.png ground_dirt.png platform.png background.png cloud.png
  coin.png coin_spin.png spike.png flag.png panel.png button.png button_hover.png loading_bar.png black.png white.png
  crate.png saw.png menu_panel.png cave.png tiles.png)
