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

# Tiled maps: a 4 x 2 layer in each encoding, a tileset file of each format, an infinite map, and
# Tiled's own JSON of them. Needs Debian's tiled, python3 and zstd.
mkdir -p "$CORPUS/tilemap"
TILED_WORK=$(mktemp -d)
python3 - "$CORPUS/tilemap" <<'PY'
import base64, gzip, struct, subprocess, sys, zlib
out = sys.argv[1]
gids = [1, 2 | 0x80000000, 0, 3, 4 | 0x40000000, 1 | 0x20000000, 2, 0]
raw = struct.pack('<8I', *gids)
def zstd(data):
    return subprocess.run(['zstd', '-q', '-c', '-3'], input=data, stdout=subprocess.PIPE, check=True).stdout
tileset = ('<tileset firstgid="1" name="t" tilewidth="8" tileheight="8" spacing="1" margin="1" tilecount="4" columns="2">'
           '<tileoffset x="1" y="-1"/><image source="t.png" width="19" height="19"/>'
           '<tile id="1"><properties><property name="collides" type="bool" value="true"/></properties>'
           '<objectgroup><object id="1" x="0" y="4" width="8" height="4"/></objectgroup>'
           '<animation><frame tileid="1" duration="100"/><frame tileid="2" duration="50"/></animation></tile></tileset>')
def write(name, data, ts=tileset, infinite=False):
    layer = ('<layer id="1" name="ground" width="4" height="2" opacity="0.5" offsetx="2" parallaxx="0.5" tintcolor="#80ff0000">'
             '<properties><property name="z" type="int" value="1"/></properties>' + data + '</layer>')
    text = ('<?xml version="1.0" encoding="UTF-8"?>\n<map version="1.8" orientation="orthogonal" width="4" height="2" '
            'tilewidth="8" tileheight="8" infinite="%d">' % infinite + ts + layer +
            '<group name="g"><objectgroup name="o"><object id="1" name="PlayerStart" x="3" y="4"><point/></object>'
            '<object id="2" type="Crate" x="0" y="0" width="8" height="8"/></objectgroup></group></map>\n')
    open(out + '/' + name, 'w').write(text)
write('csv.tmx', '<data encoding="csv">' + ','.join(map(str, gids)) + '</data>')
write('base64.tmx', '<data encoding="base64">' + base64.b64encode(raw).decode() + '</data>')
write('zlib.tmx', '<data encoding="base64" compression="zlib">' + base64.b64encode(zlib.compress(raw)).decode() + '</data>')
write('gzip.tmx', '<data encoding="base64" compression="gzip">' + base64.b64encode(gzip.compress(raw, mtime=0)).decode() + '</data>')
write('zstd.tmx', '<data encoding="base64" compression="zstd">' + base64.b64encode(zstd(raw)).decode() + '</data>')
write('xml.tmx', '<data>' + ''.join('<tile gid="%d"/>' % g for g in gids) + '</data>', ts='<tileset firstgid="1" source="t.tsx"/>')
write('infinite.tmx', '<data encoding="csv"><chunk x="-16" y="0" width="4" height="2">' + ','.join(map(str, gids)) + '</chunk></data>',
      infinite=True)
open(out + '/t.tsx', 'w').write('<?xml version="1.0" encoding="UTF-8"?>\n' + tileset.replace('firstgid="1" ', '') + '\n')
PY
for map in csv zstd infinite; do
    QT_QPA_PLATFORM=offscreen tiled --export-map json --minimize "$CORPUS/tilemap/$map.tmx" "$CORPUS/tilemap/$map.tmj" 2>/dev/null
done
QT_QPA_PLATFORM=offscreen tiled --export-tileset json --minimize "$CORPUS/tilemap/t.tsx" "$CORPUS/tilemap/t.tsj" 2>/dev/null
rm -rf "$TILED_WORK"
