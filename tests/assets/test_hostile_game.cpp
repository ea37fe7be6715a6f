// The engine executable on a game whose first scene names hostile images: every one is refused with
// its file named, the scene's good image is on screen about as soon as in a clean game, and the
// engine's peak resident memory stays within 50 MB of the clean game's.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/AppWindow.h"
#include "render/RenderRecords.h"
#include "tests/assets/HostileImages.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/GameFolder.h"
#include "tests/support/XSession.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr int Width = 320, Height = 180;

std::string SpriteEntity(const std::string& name, const std::string& uuid, int scale) {
    const std::string s = std::to_string(scale);
    return R"({"Active": true, "Components": {"Name": {"name": ")" + name +
           R"("}, "Transform": {"position": {"x": 0, "y": 0, "z": 0}, "scale": {"x": )" + s + R"(, "y": )" + s +
           R"(, "z": 1}}, "Renderer": {"mesh": 3, "isAnimated": false, "textureFile": ")" + uuid +
           R"(", "sortingLayer": 0}}})";
}

// A game whose first scene is a camera, a sprite for each hostile image and, last, a sprite covering
// the window in a red image made by ImageMagick.
void WriteGame(const GameFolder& game, const std::vector<vesk::hostile::HostileImage>& hostile) {
    game.WriteConfig(R"({"Title": "Hostile images", "Width": 320, "Height": 180,
                         "Scene": "../Assets/Scenes/First.scene", "Fullscreen": false, "Graphics Quality": "Low"})");
    game.Link("bin/Shaders", VESK_SHADER_DIR);
    if (fs::exists(VESK_SCRIPTCORE_DLL)) game.Link("Assets/Scripts/ScriptCore.dll", VESK_SCRIPTCORE_DLL);
    std::string entities = R"({"Active": true, "Components": {"Name": {"name": "Camera"},
        "Transform": {"position": {"x": 0, "y": 0, "z": 0}},
        "Camera": {"zoom": 1.0, "width": 1920.0, "height": 1080.0, "isMainCamera": true, "isActive": true}}})";
    for (std::size_t i = 0; i < hostile.size(); ++i) {
        const std::string uuid = "hostile-" + std::to_string(i);
        game.Write(fs::path("Assets/Images") / hostile[i].name, hostile[i].bytes);
        game.Write(fs::path("Assets/Images") / (std::string(hostile[i].name) + ".meta"), "UUID: " + uuid + "\n");
        entities += ",\n" + SpriteEntity(hostile[i].name, uuid, 100);
    }
    fs::create_directories(game.Root() / "Assets/Images");
    const std::string red = (game.Root() / "Assets/Images/red.png").string();
    EXPECT_EQ(std::system(("/usr/bin/convert -size 16x16 xc:'#ff0000' png:" + red).c_str()), 0);
    game.Write("Assets/Images/red.png.meta", "UUID: good-red\n");
    entities += ",\n" + SpriteEntity("Red", "good-red", 5000);
    game.Write("Assets/Scenes/First.scene", "{\"Entities\": [\n" + entities + "\n]}");
}

// The engine process started in `bin`: found by its executable and working directory.
std::optional<pid_t> EngineProcess(const fs::path& bin) {
    std::error_code error;
    const fs::path engine = fs::canonical(VESK_EXECUTABLE, error);
    const fs::path folder = fs::canonical(bin, error);
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
        std::error_code linkError;
        if (fs::read_symlink(entry.path() / "exe", linkError) == engine &&
            fs::read_symlink(entry.path() / "cwd", linkError) == folder)
            return static_cast<pid_t>(std::atoi(entry.path().filename().c_str()));
    }
    return std::nullopt;
}

// Peak resident memory of a process in kB, -1 when unknown.
long PeakMemoryKB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// ImageMagick's import holds the X server while it reads; one that waits on a window being made would
// hold up the engine too, so it is given a few seconds.
bool CentreIsRed(const XSession& x, const std::string& window) {
    const CommandResult pixel = x.Run("timeout 5 /usr/bin/import -window " + window + " -crop 1x1+" + std::to_string(Width / 2) +
                                      "+" + std::to_string(Height / 2) + " -depth 8 txt:-");
    return pixel.status == 0 && pixel.output.find("#FF0000") != std::string::npos;
}

struct GameRun {
    std::chrono::milliseconds untilShown{0};
    long peakKB = -1;
    std::string errors;
};

// Runs the game until the red sprite is on screen (the first scene runs its frames), then takes the
// engine's peak memory and stops it.
GameRun RunGame(const std::vector<vesk::hostile::HostileImage>& hostile) {
    XSession x(false);
    EXPECT_TRUE(x.Ready());
    GameFolder game;
    WriteGame(game, hostile);
    GameRun run;
    const auto start = std::chrono::steady_clock::now();
    ChildProcess engine({VESK_EXECUTABLE}, game.Bin(), x.Environment());
    // The window is looked up on every try: the first one made may be dropped when the context is not
    // the first one asked for.
    EXPECT_TRUE(WaitUntil(
        [&] {
            const std::optional<std::string> window = x.FindWindow(vesk::WindowCaption, 2s);
            return window && CentreIsRed(x, *window);
        },
        90s))
        << engine.ErrorOutput();
    run.untilShown = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    if (const std::optional<pid_t> pid = EngineProcess(game.Bin())) run.peakKB = PeakMemoryKB(*pid);
    EXPECT_TRUE(engine.Running()) << engine.ErrorOutput();
    run.errors = engine.ErrorOutput();
    return run;
}

TEST(HostileImageGame, StartsLikeACleanGameAndNamesEveryRefusedImage) {
    const std::vector<vesk::hostile::HostileImage> hostile = vesk::hostile::ForgedImages(16384);
    const GameRun clean = RunGame({});
    const GameRun attacked = RunGame(hostile);
    ASSERT_GT(clean.peakKB, 0);
    ASSERT_GT(attacked.peakKB, 0);
    EXPECT_LT(attacked.peakKB - clean.peakKB, 50 * 1024) << "kB more than the clean game's " << clean.peakKB << " kB at its peak";
    // A generous bound, to catch a stall of seconds per image, not to time the engine.
    EXPECT_LT(attacked.untilShown, clean.untilShown + 10s)
        << "clean " << clean.untilShown.count() << " ms, hostile " << attacked.untilShown.count() << " ms";
    for (const vesk::hostile::HostileImage& image : hostile)
        EXPECT_NE(attacked.errors.find("[Texture] error: Cannot load ../Assets/Images/" + std::string(image.name) +
                                       ": "),
                  std::string::npos)
            << image.name << "\n" << attacked.errors;
}

} // namespace
