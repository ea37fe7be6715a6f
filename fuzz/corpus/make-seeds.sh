#!/bin/sh
# Makes the binary seeds of fuzz/corpus/ with the real tools (ImageMagick, sox, FFmpeg, fonttools).
# They were made once and are committed; run this only to change them. Every output is the same on
# every run: PNGs carry no dates, sox's dither and Ogg serial come from its fixed random numbers (-R),
# FFmpeg writes bit-exact streams. Needs Debian's imagemagick, sox, ffmpeg, fonttools and fonts-dejavu-core.
set -eu
CORPUS=$(CDPATH= cd -- "$(dirname -- "$0")" && pwd)
mkdir -p "$CORPUS/image" "$CORPUS/sound" "$CORPUS/font" "$CORPUS/mpeg1"

png() { /usr/bin/convert "$@" -strip -define png:exclude-chunks=date,time "$out"; }
out="$CORPUS/image/gradient.png"; png -size 8x6 gradient:red-blue
out="$CORPUS/image/grey.png"; png -size 3x3 xc:gray50 -type Grayscale
out="PNG32:$CORPUS/image/alpha.png"; png -size 5x4 xc:'rgba(10,200,30,0.5)'
out="PNG8:$CORPUS/image/palette.png"; png -size 7x5 gradient:yellow-navy -colors 4
out="PNG48:$CORPUS/image/deep16.png"; png -size 4x4 gradient:white-black -depth 16
out="$CORPUS/image/interlaced.png"; png -size 9x7 gradient:green-red -interlace PNG

sox -R -n -r 8000 -c 1 "$CORPUS/sound/tone.wav" synth 0.05 sine 440
sox -R -n -r 8000 -c 2 -b 8 "$CORPUS/sound/stereo8.wav" synth 0.02 square 300
sox -R -n -r 8000 -c 1 "$CORPUS/sound/tone.ogg" synth 0.1 sine 300

# Three glyphs of DejaVu Sans, hinting kept (4 KB instead of 700 KB: small seeds keep inputs short).
pyftsubset /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf --text='Ag?' \
    --output-file="$CORPUS/font/dejavu-sans-Ag.ttf" 2>/dev/null

ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=48x32:rate=25 -f lavfi -i sine=frequency=440:sample_rate=32000 \
    -t 0.4 -c:v mpeg1video -bf 2 -g 6 -q:v 6 -c:a mp2 -b:a 64k -fflags +bitexact -flags +bitexact -f mpeg \
    "$CORPUS/mpeg1/ipb-with-sound.mpg"
ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=33x17:rate=30 -t 0.2 -c:v mpeg1video -g 1 \
    -fflags +bitexact -flags +bitexact -f mpeg "$CORPUS/mpeg1/intra-odd-size.mpg"
