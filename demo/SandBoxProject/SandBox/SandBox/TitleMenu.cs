using ScriptCore;

namespace SandBox
{
    // The title screen. When the game starts the intro video fills the screen (any key, a click or
    // the gamepad's A skips it); then, and on every later visit, the menu: buttons are UI images picked under the mouse in the UI picking image;
    // the one under the cursor lights up, a click opens its scene. Enter, 1, 2 and Escape work too.
    public class TitleMenu : Entity
    {
        // Render target 12 holds the UI images alone, drawn in their entity id colours.
        const int UIPickingTarget = 12;
        const string ButtonTexture = "1a2960e2e54-e5ff223aec99b0db-f5452a21637eb047";
        const string HoverTexture = "1a2960e2e58-91d4a6e0c2f37b58-0e6f2b9d4c1a8e73";

        static readonly string[] ButtonNames = { "Play Button", "Physics Button", "Sprites Button", "Quit Button" };
        // null: the button quits.
        static readonly string[] ButtonScenes = { Scenes.Level, Scenes.Physics, Scenes.Sprites, null };
        // What the menu shows once the intro is over.
        static readonly string[] MenuNames =
        {
            "Title", "Menu Panel", "Play Button", "Play Label", "Physics Button", "Physics Label",
            "Sprites Button", "Sprites Label", "Quit Button", "Quit Label", "Hint"
        };

        uint[] buttons = new uint[ButtonNames.Length];
        // The button lit up, -1 for none.
        public int hovered = -1;
        public bool introPlaying;

        VideoPlayer intro;
        static bool introSeen;
        // The scene start shows every active image again after OnInit, so the menu is hidden from the
        // first update on.
        bool menuPlaced;

        void OnInit()
        {
            for (int i = 0; i < ButtonNames.Length; i++) buttons[i] = Scene.FindEntityByName(ButtonNames[i]);
            Entity video = FindByName("Intro Video");
            intro = video != null ? video.GetComponent<VideoPlayer>() : null;
            introPlaying = !introSeen && intro != null && intro.IsPlaying;
            introSeen = true;
            if (!introPlaying && intro != null) EndIntro();
            if (introPlaying) GameState.Report("Intro playing");
        }

        void OnUpdate(float seconds)
        {
            if (!menuPlaced)
            {
                menuPlaced = true;
                ShowMenu(!introPlaying);
                if (!introPlaying) GameState.Report("Title menu shown");
            }
            if (introPlaying)
            {
                bool skipped = Input.AnyKeyDown || Input.IsMouseButtonPressed(MouseButton.Button1) ||
                               Input.IsGamepadButtonPressed(GamepadButton.A);
                if (skipped || !intro.IsPlaying) EndIntro();
                return; // the key or click that skipped the intro does not also pick a button
            }

            int under = IndexOf(Renderer.GetClickedEntity(UIPickingTarget));
            if (under != hovered)
            {
                Light(hovered, false);
                Light(under, true);
                hovered = under;
            }
            if (under >= 0 && Input.IsMouseButtonPressed(MouseButton.Button1)) { Activate(under); return; }

            if (Input.IsKeyPressed(KeyCode.Enter) || Input.IsGamepadButtonPressed(GamepadButton.Start)) Activate(0);
            else if (Input.IsKeyPressed(KeyCode.D1)) Activate(1);
            else if (Input.IsKeyPressed(KeyCode.D2)) Activate(2);
            else if (Input.IsKeyPressed(KeyCode.Escape) || Input.IsGamepadButtonPressed(GamepadButton.Back)) Activate(3);
        }

        void EndIntro()
        {
            introPlaying = false;
            intro.Stop();
            new Entity(intro.EntityID).Active = false;
            menuPlaced = false;
        }

        // The menu, and the intro with its skip caption, take turns.
        static void ShowMenu(bool show)
        {
            foreach (string name in MenuNames) SetVisible(name, show);
            SetVisible("Skip Caption", !show);
            SetVisible("Intro Video", !show);
        }

        static void SetVisible(string name, bool visible)
        {
            Entity entity = FindByName(name);
            UI ui = entity != null ? entity.GetComponent<UI>() : null;
            if (ui != null) ui.SetVisible(visible);
        }

        int IndexOf(uint entity)
        {
            for (int i = 0; i < buttons.Length; i++)
                if (buttons[i] != Scene.NoEntity && buttons[i] == entity) return i;
            return -1;
        }

        void Light(int index, bool on)
        {
            if (index < 0 || buttons[index] == Scene.NoEntity) return;
            Renderer renderer = new Entity(buttons[index]).GetComponent<Renderer>();
            if (renderer != null) renderer.SetTexture(on ? HoverTexture : ButtonTexture);
        }

        static void Activate(int index)
        {
            GameState.Report("Menu: " + ButtonNames[index]);
            if (ButtonScenes[index] == null) Application.Quit();
            else Scene.Change(ButtonScenes[index]);
        }
    }
}
