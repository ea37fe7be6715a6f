// Saved asset files of a running game: images re-uploaded under their UUID (read back from the GL),
// sounds replaced, the running scene started again, whatever way the editor saves. Real inotify,
// real GL, real files made by ImageMagick and sox.
#include <gtest/gtest.h>

#include <glad/gl.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "assets/AssetManager.h"
#include "assets/Font.h"
#include "assets/Shader.h"
#include "assets/Texture.h"
#include "assets/TextureArrays.h"
#include "audio/AudioClip.h"
#include "audio/FMODWrapper.h"
#include "ecs/Components.h"
#include "ecs/Coordinator.h"
#include "platform/Log.h"
#include "render/GraphicsManager.h"
#include "render/RenderTargets.h"
#include "scene/EngineSystems.h"
#include "scene/Prefab.h"
#include "scene/RunState.h"
#include "scripting/ScriptHost.h"
#include "tilemap/TilemapSystem.h"
#include "tests/hot_reload/HotReloadGame.h"
#include "tests/support/RunningGame.h"

using namespace vesk;
using namespace std::chrono_literals;
using reload::Game;

namespace fs = std::filesystem;

namespace {

// This is only an upper bound: RunUntil returns as soon as its condition holds, so a passing check
// does not use up the ten seconds.
constexpr auto ReloadTimeout = 10s;

// The command goes through the shell, so callers put single quotes round their paths. Both output
// streams are thrown away: a missing or failing tool shows only as false, which callers must
// assert on.
bool Make(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// A plain image of one colour, made by ImageMagick.
bool MakeImage(const fs::path& path, int width, int height, const std::string& colour) {
    // The PNG32: prefix makes ImageMagick write eight-bit RGBA even for an opaque colour, so
    // "#ff0000" is stored as 255, 0, 0, 255 and can be compared with the read-back as it stands.
    return Make("/usr/bin/convert -size " + std::to_string(width) + "x" + std::to_string(height) + " xc:'" +
                colour + "' PNG32:'" + path.string() + "'");
}

// A file that cannot be opened gives an empty string, not an error.
std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// How an editor puts the new bytes at the file's name.
enum class SaveStyle { TruncateAndWrite, RenameOver, DeleteAndCreate };

// Each style gives the watcher another sequence of events for the same result: a write into the
// existing file, a finished file moved onto the name, or a name that vanishes and returns as a new
// file.
void Save(const fs::path& path, const std::string& bytes, SaveStyle style) {
    switch (style) {
    case SaveStyle::TruncateAndWrite:
        // The unnamed stream is destroyed at the end of the statement, so the file is flushed and
        // closed before Save returns.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        break;
    case SaveStyle::RenameOver: {
        // The temporary file is in the same folder, hence on the same file system, so the rename
        // replaces the old file in one step and a reader of the final name never meets half the
        // bytes.
        const fs::path temporary = path.string() + ".swp";
        std::ofstream(temporary, std::ios::binary) << bytes;
        fs::rename(temporary, path);
        break;
    }
    case SaveStyle::DeleteAndCreate:
        fs::remove(path);
        std::ofstream(path, std::ios::binary) << bytes;
        break;
    }
}

// An asset of the running game, registered and loaded as the walk at start-up would have it.
std::string Register(const fs::path& path) {
    // The game knows its assets by paths relative to bin/, so Root()/Assets/Maps/level.tmx becomes
    // "../Assets/Maps/level.tmx". The log lines waited for further down name files in this form
    // too.
    const std::string text = "../Assets/" + fs::relative(path, Game::Root() / "Assets").string();
    // The meta file holds the UUID, so it has to be made before the UUID can be read back from it.
    AssetManager::CreateMetaFile(text);
    const std::string uuid = AssetManager::ReadUUIDFromMeta(text);
    RunningGame().assets.paths[uuid] = text;
    return uuid;
}

// The first pixel of the texture's layer, as the GL holds it.
std::array<unsigned char, 4> FirstPixel(const Texture& texture) {
    // A texture that is in no array gives four zeros. No colour expected below has a zero alpha,
    // so this cannot pass for a match.
    std::array<unsigned char, 4> pixel{};
    if (texture.arrayIndex < 0) return pixel;
    // Reads one texel at x 0, y 0 of mip level 0, with the layer as the z offset. Array and layer
    // are taken from the texture on each call, so the read follows a texture that a reload has
    // moved.
    glGetTextureSubImage(RunningGame().graphics.textureArrays[texture.arrayIndex].id, 0, 0, 0,
                         static_cast<GLint>(texture.layer), 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.size(),
                         pixel.data());
    return pixel;
}

// What the log says while it lives.
class LogLines {
public:
    // The sink holds a pointer to this object, so the object must stay where it is until the
    // destructor puts the previous sink back. Two of them must end in the reverse order of their
    // making. Lines are kept here and not passed on to the previous sink.
    LogLines() {
        previous = SetLogSink([this](const LogLine& line) {
            std::lock_guard guard(lock);
            lines.emplace_back(line.text);
        });
    }
    ~LogLines() { SetLogSink(previous); }
    // Looks for the text anywhere in each line received since construction. Make the object before
    // the save, or the message may be gone already; and make a new one for each save, or an
    // earlier save's message counts as well.
    bool Has(const std::string& text) {
        std::lock_guard guard(lock);
        for (const std::string& line : lines)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

private:
    std::mutex lock;
    std::vector<std::string> lines;
    LogSinkFunction previous;
};

} // namespace

TEST(AssetReload, ASavedImageChangesTheReadBackPixelsWhateverWayItIsSaved) {
    const fs::path image = Game::Root() / "Assets/hero.png";
    ASSERT_TRUE(MakeImage(image, 8, 8, "#ff0000"));
    const std::string uuid = Register(image);
    const std::shared_ptr<Texture> texture = AssetManager::GetTexture(RunningGame().assets, uuid);
    ASSERT_TRUE(texture);
    ASSERT_EQ(FirstPixel(*texture), (std::array<unsigned char, 4>{255, 0, 0, 255}));

    struct Case {
        const char* name;
        SaveStyle style;
        int width;
        std::array<unsigned char, 4> colour;
    };
    // Each colour differs from the one before it, beginning with the red loaded above, so the old
    // pixels can never satisfy the wait. The last case also doubles the width, from 8 to 16.
    const Case cases[] = {
        {"truncate and write", SaveStyle::TruncateAndWrite, 8, {0, 255, 0, 255}},
        {"rename over", SaveStyle::RenameOver, 8, {0, 0, 255, 255}},
        {"delete and create", SaveStyle::DeleteAndCreate, 8, {255, 255, 0, 255}},
        {"a new size, which moves it to another array", SaveStyle::TruncateAndWrite, 16, {0, 255, 255, 255}},
    };
    // The image is made outside Assets and its bytes are then copied by Save, so the style under
    // test, not ImageMagick's own way of writing, decides how the file changes.
    const fs::path made = Game::Root() / "made.png";
    for (const Case& c : cases) {
        char colour[16];
        // Turns the expected bytes into the colour's text: 0, 255, 0 becomes "#00ff00", seven
        // characters and the terminator.
        std::snprintf(colour, sizeof colour, "#%02x%02x%02x", c.colour[0], c.colour[1], c.colour[2]);
        ASSERT_TRUE(MakeImage(made, c.width, 8, colour)) << c.name;
        LogLines log;
        Save(image, ReadBytes(made), c.style);
        EXPECT_TRUE(Game::RunUntil([&] { return FirstPixel(*texture) == c.colour; }, ReloadTimeout))
            << c.name;
        EXPECT_EQ(texture->width, c.width) << c.name;
        // Compares pointers, not contents: whoever already holds the texture must see the new
        // image without looking it up again.
        EXPECT_EQ(AssetManager::GetTexture(RunningGame().assets, uuid), texture)
            << c.name << ": the same texture under the same UUID";
        // The message is waited for separately, because the pixels can be seen to change before
        // the line has reached the sink.
        EXPECT_TRUE(
            Game::RunUntil([&] { return log.Has("[HotReload] Image ../Assets/hero.png reloaded"); }, 1s))
            << c.name;
    }
}

TEST(AssetReload, ABrokenImageKeepsTheOldOneAndNamesTheFile) {
    const fs::path image = Game::Root() / "Assets/crate.png";
    ASSERT_TRUE(MakeImage(image, 4, 4, "#808080"));
    const std::string uuid = Register(image);
    const std::shared_ptr<Texture> texture = AssetManager::GetTexture(RunningGame().assets, uuid);
    ASSERT_TRUE(texture);
    const auto before = FirstPixel(*texture);
    LogLines log;
    Save(image, "not an image at all", SaveStyle::TruncateAndWrite);
    // The failure message has to come first. Without this wait the comparisons below would pass
    // simply because nothing had been tried yet.
    ASSERT_TRUE(Game::RunUntil([&] { return log.Has("Image ../Assets/crate.png could not be reloaded"); },
                               ReloadTimeout));
    EXPECT_EQ(FirstPixel(*texture), before);
    EXPECT_EQ(AssetManager::GetTexture(RunningGame().assets, uuid), texture);
    Game::RunFor(50ms);
    EXPECT_NE(ScriptHost::GetInstance(Game::Probe()), nullptr) << "the game goes on";
}

TEST(AssetReload, ANewFileGetsItsMetaFile) {
    // The file is not passed to Register: its meta file, its UUID and its entry in the path table
    // all have to come from the running game. Its folder is new too, so files in folders made
    // after start-up must be noticed.
    const fs::path image = Game::Root() / "Assets/Later/new.png";
    fs::create_directories(image.parent_path());
    ASSERT_TRUE(MakeImage(Game::Root() / "made.png", 2, 2, "#010203"));
    Save(image, ReadBytes(Game::Root() / "made.png"), SaveStyle::RenameOver);
    ASSERT_TRUE(Game::RunUntil([&] { return fs::exists(image.string() + ".meta"); }, ReloadTimeout));
    const std::string uuid = AssetManager::ReadUUIDFromMeta(image.string());
    EXPECT_EQ(RunningGame().assets.paths[uuid], "../Assets/Later/new.png");
    EXPECT_TRUE(AssetManager::GetTexture(RunningGame().assets, uuid));
}

TEST(AssetReload, ASavedSoundReplacesItsClipAndABrokenOneKeepsIt) {
    RunningGame().audio.Init(RunningGame().assets);
    ASSERT_TRUE(RunningGame().audio.Initialised());
    const fs::path sound = Game::Root() / "Assets/beep.wav";
    // A tenth of a second at 22050 samples per second is 2205 frames, far from the 11025 of the
    // replacement, so the frame count tells which file a clip came from.
    ASSERT_TRUE(Make("sox -n -r 22050 -c 1 '" + sound.string() + "' synth 0.1 sine 440"));
    const std::string uuid = Register(sound);
    const std::shared_ptr<AudioClip> first = GetAudioClip(RunningGame().audio, RunningGame().assets, uuid);
    ASSERT_TRUE(first && first->HasSound());

    const fs::path made = Game::Root() / "made.wav";
    ASSERT_TRUE(Make("sox -n -r 22050 -c 1 '" + made.string() + "' synth 0.5 sine 880"));
    Save(sound, ReadBytes(made), SaveStyle::RenameOver);
    // A reloaded sound is a new clip object, unlike a texture, which is refilled in place. Because
    // first is still held here, its address cannot be reused, and a different pointer does mean a
    // different clip.
    ASSERT_TRUE(
        Game::RunUntil([&] { return GetAudioClip(RunningGame().audio, RunningGame().assets, uuid) != first; },
                       ReloadTimeout));
    const std::shared_ptr<AudioClip> second = GetAudioClip(RunningGame().audio, RunningGame().assets, uuid);
    SoundFormat format;
    ASSERT_EQ(SoundGetFormat(second->sound, format), SoundResult::Ok);
    EXPECT_EQ(format.frames, 11025) << "the new half second, not the old tenth";

    LogLines log;
    // The text begins with the RIFF mark of a WAV file but has no valid chunk after it, so the
    // loader has to fail on the contents.
    Save(sound, "RIFF and nothing else", SaveStyle::TruncateAndWrite);
    ASSERT_TRUE(Game::RunUntil([&] { return log.Has("Sound ../Assets/beep.wav could not be reloaded"); },
                               ReloadTimeout));
    EXPECT_EQ(GetAudioClip(RunningGame().audio, RunningGame().assets, uuid), second);
}

TEST(AssetReload, TheRunningSceneSavedStartsAgainFromItsFile) {
    auto old = ScriptHost::GetInstance(Game::Probe());
    ASSERT_TRUE(old);
    const fs::path scene = Game::Root() / "Assets/Scenes/Reload.scene";
    std::string text = ReadBytes(scene);
    const std::size_t value = text.find("\"value\": 7");
    ASSERT_NE(value, std::string::npos);
    // The text searched for is ten characters long, quotes and space included, and so is its
    // replacement; the rest of the scene file stays as it was.
    text.replace(value, 10, "\"value\": 8");
    Save(scene, text, SaveStyle::RenameOver);
    // There may be no instance for a while as the scene starts again, so an empty result counts as
    // not yet done.
    ASSERT_TRUE(Game::RunUntil(
        [&] {
            auto now = ScriptHost::GetInstance(Game::Probe());
            return now && now != old;
        },
        ReloadTimeout));
    Game::RunFor(50ms);
    auto instance = ScriptHost::GetInstance(Game::Probe());
    // Only the first byte is compared below. That is enough for the small values 8 and 1 on a
    // little-endian machine.
    unsigned char buffer[16] = {};
    ASSERT_TRUE(instance->ReadField("stored", buffer));
    EXPECT_EQ(buffer[0], 8) << "the saved file's value";
    ASSERT_TRUE(instance->ReadField("inits", buffer));
    EXPECT_EQ(buffer[0], 1) << "a fresh instance, started as the scene starts";
}

TEST(AssetReload, ASavedShaderRebuildsItsProgramAndABrokenOneKeepsIt) {
    const Shader* shader = RunningGame().graphics.Program(0);
    ASSERT_TRUE(shader && shader->program);
    const GLuint before = shader->program;
    // The shader's base path is relative to bin/, where the process runs, so bin/ is put in front
    // to get the full path.
    const fs::path fragment = Game::Root() / "bin" / (std::string(ShaderBasePaths[0]) + ".frag");
    const std::string source = ReadBytes(fragment);
    ASSERT_FALSE(source.empty());
    // An added comment leaves the meaning of the shader alone, so only the program's GL name can
    // show that it was built again.
    Save(fragment, source + "\n// saved again\n", SaveStyle::TruncateAndWrite);
    // This relies on the new program being created while the old one still holds its name; GL may
    // hand a freed name out again.
    ASSERT_TRUE(Game::RunUntil([&] { return shader->program != before; }, ReloadTimeout));
    GLint linked = 0;
    glGetProgramiv(shader->program, GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, GL_TRUE);
    // GL only marks a program for deletion while it is current, and it keeps its name until then.
    // A false here therefore also means that the old program is no longer in use.
    EXPECT_FALSE(glIsProgram(before)) << "the old program is deleted";

    const GLuint rebuilt = shader->program;
    LogLines log;
    Save(fragment, "this is not GLSL", SaveStyle::RenameOver);
    ASSERT_TRUE(Game::RunUntil(
        [&] { return log.Has("Shader " + std::string(ShaderBasePaths[0]) + " could not be rebuilt"); },
        ReloadTimeout));
    EXPECT_EQ(shader->program, rebuilt);
    Game::RunFor(50ms);
}

TEST(AssetReload, ASavedFontIsRenderedAgainAndABrokenOneKeepsIt) {
    const fs::path font = Game::Root() / "Assets/Fonts/Body.ttf";
    fs::create_directories(font.parent_path());
    fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", font);
    const std::string uuid = Register(font);
    const std::shared_ptr<Font> loaded = AssetManager::GetFont(RunningGame().assets, uuid);
    ASSERT_TRUE(loaded);
    // The width of one wide letter stands for the whole face: the bold file has a wider W, so a
    // change of this number shows that the glyphs were rendered again.
    const float regularWidth = loaded->glyphs['W'].size.x;

    Save(font, ReadBytes("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"), SaveStyle::RenameOver);
    ASSERT_TRUE(Game::RunUntil([&] { return loaded->glyphs['W'].size.x != regularWidth; }, ReloadTimeout));
    EXPECT_GT(loaded->glyphs['W'].size.x, regularWidth) << "bold is wider";
    // The index is checked against the size of the array table before it is used to index it.
    ASSERT_LT(loaded->arrayIndex, MaxTextureArrays);
    EXPECT_NE(RunningGame().graphics.textureArrays[loaded->arrayIndex].id, 0u);
    EXPECT_EQ(AssetManager::GetFont(RunningGame().assets, uuid), loaded);

    const std::uint64_t slot = loaded->arrayIndex;
    const float boldWidth = loaded->glyphs['W'].size.x;
    LogLines log;
    Save(font, "no font here", SaveStyle::TruncateAndWrite);
    ASSERT_TRUE(Game::RunUntil([&] { return log.Has("Font ../Assets/Fonts/Body.ttf could not be reloaded"); },
                               ReloadTimeout));
    EXPECT_EQ(loaded->arrayIndex, slot);
    EXPECT_EQ(loaded->glyphs['W'].size.x, boldWidth);
    EXPECT_NE(RunningGame().graphics.textureArrays[slot].id, 0u) << "the old atlas stays";
}

namespace {
// The cells are tile numbers for a map of two cells by one: 0 is empty, 1 and 2 are the two
// 8-pixel tiles of the 16 by 8 image. "1,0" puts tile 1 on the left and nothing on the right. The
// image path is relative to the map, so the map must be in a folder directly under Assets.
std::string TinyMap(const std::string& cells) {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<map version="1.8" tiledversion="1.8.2" orientation="orthogonal" renderorder="right-down" width="2" height="1" tilewidth="8" tileheight="8" infinite="0" nextlayerid="2" nextobjectid="1">
 <tileset firstgid="1" name="t" tilewidth="8" tileheight="8" tilecount="2" columns="2">
  <image source="../tiles.png" width="16" height="8"/>
 </tileset>
 <layer id="1" name="ground" width="2" height="1">
  <data encoding="csv">
)" + cells +
           R"(
</data>
 </layer>
</map>
)";
}
} // namespace

TEST(AssetReload, ASavedMapOfTheRunningSceneIsReadAgain) {
    ASSERT_TRUE(MakeImage(Game::Root() / "Assets/tiles.png", 16, 8, "#00ff00"));
    Register(Game::Root() / "Assets/tiles.png");
    const fs::path map = Game::Root() / "Assets/Maps/level.tmx";
    fs::create_directories(map.parent_path());
    std::ofstream(map, std::ios::binary) << TinyMap("1,0");
    const std::string uuid = Register(map);
    std::ofstream(Game::Root() / "Assets/Scenes/Map.scene", std::ios::binary)
        << R"({"Entities": [{"Active": true, "Components": {"Name": {"name": "Map"},
             "Transform": {"scale": {"x": 1.0, "y": 1.0, "z": 1.0}}, "Tilemap": {"map": ")"
        << uuid << R"("}}}]})";
    RunningGame().scenes.LoadScene("../Assets/Scenes/Map.scene");
    RunningGame().run.engineMode = 1;
    Entity level = NoEntity;
    // Entity numbers from the scene file are not known beforehand, so the map's entity is found by
    // its name; level stays NoEntity when there is none.
    for (Entity e = 0; e < RunningGame().coordinator.GetLivingEntityCount(); ++e)
        if (const Name* name = RunningGame().coordinator.Find<Name>(e); name && name->name == "Map")
            level = e;
    ASSERT_NE(level, NoEntity);
    TilemapSystem& maps = *RunningGame().systems.tilemapSystem;
    // The right cell starts empty, so the 2 waited for after the save can come only from the new
    // file.
    ASSERT_EQ(maps.GetTile(level, "ground", 1, 0), 0u);

    Save(map, TinyMap("1,2"), SaveStyle::RenameOver);
    // The entity found before the save is used again here, so it must still carry the map after
    // the map was read again.
    EXPECT_TRUE(Game::RunUntil([&] { return maps.GetTile(level, "ground", 1, 0) == 2u; }, ReloadTimeout));
    EXPECT_EQ(maps.GetTile(level, "ground", 0, 0), 1u);
}

// A saved prefab: the copies made after the save are of the new file; one made before stays as it was.
TEST(AssetReload, ASavedPrefabIsWhatTheNextCopiesAreMadeOf) {
    const auto prefab = [](const std::string& name) {
        return R"({"Entities": [{"Active": true, "Components": {"Name": {"name": ")" + name + R"("}}}]})";
    };
    const fs::path file = Game::Root() / "Assets/Prefabs/Box.prefab";
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << prefab("Box v1");
    const std::string uuid = Register(file);
    // A scene file the watcher has seen long ago: a new one would start again when its save is seen.
    RunningGame().scenes.LoadScene("../Assets/Scenes/Loading Screen.scene");
    RunningGame().run.engineMode = 1;
    const auto nameOf = [](Entity entity) {
        const Name* name = RunningGame().coordinator.Find<Name>(entity);
        return name ? name->name : std::string("(none)");
    };
    const Entity first = InstantiatePrefab(RunningGame().scenes, uuid, {0, 0});
    ASSERT_NE(first, NoEntity);
    EXPECT_EQ(nameOf(first), "Box v1");

    LogLines log;
    Save(file, prefab("Box v2"), SaveStyle::RenameOver);
    // Saving a prefab changes nothing visible in the running scene, so the log line is the only
    // sign that the next copy can be made.
    ASSERT_TRUE(Game::RunUntil(
        [&] { return log.Has("[HotReload] Prefab ../Assets/Prefabs/Box.prefab reloaded"); }, ReloadTimeout));

    const Entity second = InstantiatePrefab(RunningGame().scenes, uuid, {0, 0});
    ASSERT_NE(second, NoEntity);
    EXPECT_EQ(nameOf(second), "Box v2");
    EXPECT_EQ(nameOf(first), "Box v1");
}
