#!/usr/bin/env bash
# Makes a new game folder that runs at once:
#
#   tools/new-game.sh DIR
#
# DIR gets application.config, a first scene (a camera, a sprite moved by a script, a text label),
# a loading screen, the sprite's image, the two fonts every scene loads, the game's C# project
# (SandBoxProject, built once here with Mono's build tool) and bin/ with the engine and its shaders.
# The engine and ScriptCore.dll come from the build tree ($VESK_BUILD_DIR, else build/ in the
# repository); when they are not built yet they are built first.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VESK_BUILD_DIR:-$repo/build}

say() { printf '[new-game] %s\n' "$*"; }
fail() { printf '[new-game] error: %s\n' "$*" >&2; exit 1; }

usage() {
    cat <<EOF
Usage: tools/new-game.sh DIR

Makes a new VESK game in DIR (which must not exist yet, or be empty), ready to run:
    cd DIR/bin && ./vesk
Rebuild its scripts after editing them (the running engine also does this by itself on a save):
    cd DIR/SandBoxProject/SandBox/SandBox && xbuild /nologo /v:minimal SandBox.csproj
The engine is taken from \$VESK_BUILD_DIR (default: $repo/build) and built there when missing.
EOF
}

case "${1:-}" in
    -h|--help) usage; exit 0 ;;
    "") usage >&2; exit 2 ;;
esac
[ $# -eq 1 ] || { usage >&2; exit 2; }

game=$1
# Mono's build tool reads a backslash as a folder separator, so such a project would never build.
case "$game" in *\\*) fail "$game has a backslash in it, which Mono's build tool cannot take; choose another name" ;; esac
if [ -e "$game" ] && [ ! -d "$game" ]; then fail "$game exists and is not a folder"; fi
if [ -d "$game" ] && [ -n "$(ls -A "$game")" ]; then
    fail "$game is not empty; give a new folder (nothing in it is changed)"
fi

# What the tool needs besides the engine, with the Debian package that has it.
need() { command -v "$1" >/dev/null 2>&1 || fail "\"$1\" is missing: install the package $2 (tools/setup.sh installs everything)"; }
builder=""
if command -v msbuild >/dev/null 2>&1; then builder=msbuild; else need xbuild mono-xbuild; builder=xbuild; fi
convert=/usr/bin/convert
[ -x "$convert" ] || fail "$convert is missing: install the package imagemagick (tools/setup.sh installs everything)"
fonts=/usr/share/fonts/truetype/dejavu
for font in DejaVuSans.ttf DejaVuSans-Bold.ttf; do
    [ -f "$fonts/$font" ] || fail "$fonts/$font is missing: install the package fonts-dejavu-core"
done

engine=$build/app/vesk
core=$build/managed/ScriptCore.dll
if [ ! -x "$engine" ] || [ ! -f "$core" ]; then
    need cmake cmake
    say "no built engine in $build: building it (the first build takes a few minutes)"
    if [ ! -f "$build/CMakeCache.txt" ]; then
        cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null ||
            fail "configuring the build in $build failed (messages above); run tools/setup.sh for the packages"
    fi
    cmake --build "$build" -j"$(nproc)" --target vesk vesk_scriptcore ||
        fail "building the engine in $build failed (messages above)"
fi
[ -x "$engine" ] || fail "the build made no engine at $engine"
[ -f "$core" ] || fail "the build made no ScriptCore.dll at $core"

# A fresh asset UUID in the engine's own form: milliseconds, then two random 64-bit numbers, in hex.
new_uuid() {
    printf '%x-%s-%s' "$(date +%s%3N)" "$(od -An -N8 -tx8 /dev/urandom | tr -d ' ')" \
        "$(od -An -N8 -tx8 /dev/urandom | tr -d ' ')"
}

mkdir -p "$game"
game=$(cd "$game" && pwd)
say "making a new game in $game"

mkdir -p "$game/bin/Shaders" "$game/Assets/Scenes" "$game/Assets/Images" "$game/Assets/Fonts" \
    "$game/Assets/Scripts" "$game/SandBoxProject/SandBox/SandBox" "$game/SandBoxProject/Assets/Scripts"

# The engine, its shaders and the core library every script assembly is built against.
cp "$engine" "$game/bin/vesk"
cp "$repo"/shaders/*.vert "$repo"/shaders/*.frag "$repo"/shaders/*.meta "$game/bin/Shaders/"
cp "$core" "$game/Assets/Scripts/ScriptCore.dll"

# Fonts: every scene start loads these two UUIDs, so they keep the engine's own.
cp "$fonts/DejaVuSans.ttf" "$fonts/DejaVuSans-Bold.ttf" "$game/Assets/Fonts/"
echo "UUID: 19362e7adb5-f5d82ff0869c4802-662bdabeda82c652" >"$game/Assets/Fonts/DejaVuSans.ttf.meta"
echo "UUID: 19362e7addd-433dbcd9e6704b6b-d989932085e7eb53" >"$game/Assets/Fonts/DejaVuSans-Bold.ttf.meta"
font_uuid=19362e7adb5-f5d82ff0869c4802-662bdabeda82c652

# Images: the sprite (a blue block with eyes), the loading screen's bar and the background.
"$convert" -size 64x64 xc:none -fill '#3a86ff' -draw 'roundrectangle 2,2 61,61 12,12' \
    -fill white -draw 'circle 22,24 22,31' -draw 'circle 42,24 42,31' \
    -fill '#14213d' -draw 'circle 23,25 23,28' -draw 'circle 43,25 43,28' PNG32:"$game/Assets/Images/player.png"
"$convert" -size 8x8 xc:white PNG32:"$game/Assets/Images/white.png"
"$convert" -size 64x36 gradient:'#27365f'-'#0d1324' PNG32:"$game/Assets/Images/background.png"
player_uuid=$(new_uuid)
white_uuid=$(new_uuid)
background_uuid=$(new_uuid)
echo "UUID: $player_uuid" >"$game/Assets/Images/player.png.meta"
echo "UUID: $white_uuid" >"$game/Assets/Images/white.png.meta"
echo "UUID: $background_uuid" >"$game/Assets/Images/background.png.meta"

# The folder's name is the title and the window's caption; quotes and backslashes would end the
# JSON string.
name=$(basename "$game" | tr -d '"\\')
cat >"$game/application.config" <<EOF
{
    "Title": "$name",
    "Window Caption": "$name",
    "Width": 1280,
    "Height": 720,
    "Scene": "../Assets/Scenes/Main.scene",
    "Fullscreen": false,
    "Graphics Quality": "High",
    "Physics Solver": "Stable",
    "Profiler": true
}
EOF

# An editor's configuration for attaching its Mono debugger to the running game (the game listens
# once "Script Debugger" is set; see the engine's docs/debugging.md).
mkdir -p "$game/.vscode"
cat >"$game/.vscode/launch.json" <<'EOF'
{
    "version": "0.2.0",
    "configurations": [
        {
            "name": "Attach to the game's scripts",
            "type": "mono",
            "request": "attach",
            "address": "localhost",
            "port": 55555
        }
    ]
}
EOF

# A transform with its local values equal to its world values (a root entity). A quad (mesh 3)
# is drawn half its scale wide and high: scale 256 shows 128 world units.
transform() { # uuid x y scale_x scale_y
    cat <<EOF
        "Transform": {
          "uuid": $1, "parentUUID": 0,
          "position": {"x": $2, "y": $3, "z": 0.0}, "rotation": {"x": 0.0, "y": 0.0, "z": 0.0},
          "scale": {"x": $4, "y": $5, "z": 1.0},
          "localPosition": {"x": $2, "y": $3, "z": 0.0}, "localRotation": {"x": 0.0, "y": 0.0, "z": 0.0},
          "localScale": {"x": $4, "y": $5, "z": 1.0}
        },
EOF
}

cat >"$game/Assets/Scenes/Main.scene" <<EOF
{
  "Entities": [
    {
      "Active": true,
      "Components": {
        "Name": {"name": "Main Camera"},
$(transform 11610001 0.0 0.0 0.0 0.0)
        "Camera": {"zoom": 1.0, "width": 1920.0, "height": 1080.0, "isMainCamera": true, "isActive": true,
                   "bloomIntensity": 1.0, "vignetteStrength": 0.5, "vignetteSoftness": 0.9,
                   "vignetteCenter": {"x": 0.5, "y": 0.5}}
      }
    },
    {
      "Active": true,
      "Components": {
        "Name": {"name": "Background"},
$(transform 11610004 0.0 0.0 3840.0 2160.0)
        "Renderer": {"mesh": 3, "isAnimated": false, "textureFile": "$background_uuid", "sortingLayer": 0}
      }
    },
    {
      "Active": true,
      "Components": {
        "Name": {"name": "Player"},
$(transform 11610002 0.0 0.0 256.0 256.0)
        "Renderer": {"mesh": 3, "isAnimated": false, "textureFile": "$player_uuid", "sortingLayer": 1},
        "ScriptComponent": {"className": "SandBox.Player",
                            "parameters": {"speed": {"type": "Float", "value": 400.0}}}
      }
    },
    {
      "Active": true,
      "Components": {
        "Name": {"name": "Help"},
$(transform 11610003 0.0 0.0 0.0 0.0)
        "UI": {"position": {"x": 0.5, "y": 0.08, "z": 0.2}, "size": {"x": 0.5, "y": 0.05},
               "scale": {"x": 0.12, "y": 0.12}, "rotation": 0.0},
        "Textbox": {"text": "Arrow keys move, F1/F2 show/hide outlines, Escape quits",
                    "fontUUID": "$font_uuid", "color": {"x": 1.0, "y": 1.0, "z": 1.0}, "centerAligned": true}
      }
    }
  ]
}
EOF

# Shown while Scene.Change loads the next scene: the image named "Loading Bar" grows with the progress.
cat >"$game/Assets/Scenes/Loading Screen.scene" <<EOF
{
  "Entities": [
    {
      "Active": true,
      "Components": {
        "Name": {"name": "Loading Bar"},
$(transform 11610101 0.0 0.0 0.0 0.0)
        "UI": {"position": {"x": 0.16, "y": 0.1, "z": 0.2}, "size": {"x": 0.0, "y": 0.02},
               "scale": {"x": 1.0, "y": 1.0}, "rotation": 0.0},
        "Renderer": {"mesh": 6, "isAnimated": false, "textureFile": "$white_uuid", "sortingLayer": 0}
      }
    }
  ]
}
EOF

project=$game/SandBoxProject/SandBox/SandBox
cat >"$project/SandBox.csproj" <<'EOF'
<?xml version="1.0" encoding="utf-8"?>
<Project ToolsVersion="4.0" DefaultTargets="Build" xmlns="http://schemas.microsoft.com/developer/msbuild/2003">
  <PropertyGroup>
    <Configuration Condition=" '$(Configuration)' == '' ">Debug</Configuration>
    <Platform Condition=" '$(Platform)' == '' ">AnyCPU</Platform>
    <OutputType>Library</OutputType>
    <RootNamespace>SandBox</RootNamespace>
    <AssemblyName>SandBox</AssemblyName>
    <TargetFrameworkVersion>v4.5</TargetFrameworkVersion>
    <!-- Symbols beside the assembly: a debugger's breakpoints find the lines of the scripts. -->
    <DebugSymbols>true</DebugSymbols>
    <DebugType>full</DebugType>
    <WarningLevel>4</WarningLevel>
    <!-- Where the engine loads the game's scripts from. -->
    <OutputPath>..\..\Assets\Scripts\</OutputPath>
    <!-- Build files stay outside this folder, which the running engine watches for saved scripts. -->
    <BaseIntermediateOutputPath>..\..\obj\</BaseIntermediateOutputPath>
  </PropertyGroup>
  <ItemGroup>
    <Reference Include="System" />
    <Reference Include="ScriptCore">
      <HintPath>..\..\..\Assets\Scripts\ScriptCore.dll</HintPath>
      <Private>False</Private>
    </Reference>
  </ItemGroup>
  <ItemGroup>
    <!-- Every script in this folder and below it: a new script needs no project edit. -->
    <Compile Include="**\*.cs" Exclude="obj\**;bin\**" />
  </ItemGroup>
  <Import Project="$(MSBuildToolsPath)\Microsoft.CSharp.targets" />
</Project>
EOF

cat >"$project/Player.cs" <<'EOF'
using System;
using Core;
using ScriptCore;

namespace SandBox
{
    // Moves its entity with the arrow keys (or W, A, S, D). The scene names this class as
    // "SandBox.Player" and sets `speed` through its "parameters".
    public class Player : Entity
    {
        // World units per second. The scene's "parameters" win over this default: change the value
        // in Assets/Scenes/Main.scene (or remove it there) for an edit here to count.
        public float speed = 300.0f;

        Transform body;

        // Once, when the scene starts.
        void OnInit()
        {
            body = GetComponent<Transform>();
            Console.WriteLine("[Player] ready on entity " + ID + ", speed " + speed);
        }

        // Every frame; `seconds` is the time since the last frame.
        void OnUpdate(float seconds)
        {
            Vector2 direction = Vector2.Zero;
            if (Input.IsKeyDown(KeyCode.Left) || Input.IsKeyDown(KeyCode.A)) direction.X -= 1.0f;
            if (Input.IsKeyDown(KeyCode.Right) || Input.IsKeyDown(KeyCode.D)) direction.X += 1.0f;
            if (Input.IsKeyDown(KeyCode.Up) || Input.IsKeyDown(KeyCode.W)) direction.Y += 1.0f;
            if (Input.IsKeyDown(KeyCode.Down) || Input.IsKeyDown(KeyCode.S)) direction.Y -= 1.0f;
            if (direction != Vector2.Zero)
            {
                Vector3 position = body.Translation;
                position.XY += direction.Normalized() * speed * seconds;
                body.Translation = position;
            }

            if (Input.IsKeyPressed(KeyCode.F1)) Renderer.ShowColliders(true);
            if (Input.IsKeyPressed(KeyCode.F2)) Renderer.ShowColliders(false);
            if (Input.IsKeyPressed(KeyCode.Escape))
            {
                Console.WriteLine("[Player] Escape pressed: quitting");
                Application.Quit();
            }
        }
    }
}
EOF

cat >"$game/.gitignore" <<'EOF'
# Made by the build or by the engine (bin/ is copied from the engine's build tree).
/bin/
/Assets/Scripts/
/SandBoxProject/Assets/Scripts/
/SandBoxProject/obj/
/trace.json
EOF

say "building the scripts with $builder"
(cd "$project" && "$builder" /nologo /v:minimal SandBox.csproj) ||
    fail "the scripts did not build (messages above)"
[ -f "$game/SandBoxProject/Assets/Scripts/SandBox.dll" ] || fail "the build made no SandBox.dll"

printf '[new-game] done. Run the game:\n    cd %q && ./vesk\n' "$game/bin"
printf '[new-game] Edit %s while it runs: a save rebuilds and reloads the scripts.\n' "$project/Player.cs"
printf '[new-game] Rebuild the scripts by hand:\n    cd %q && %s /nologo /v:minimal SandBox.csproj\n' "$project" "$builder"
