// The packaging command on real game folders: the demo game packaged and played in a Debian 12 root
// that has only what a player's machine has, against the same game played from its folder; and the
// game folders, tools and output folders it refuses.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/AppWindow.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/GameFolder.h"
#include "tests/support/Screenshot.h"
#include "tests/support/XSession.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {
// The engine may run at a few frames per second on a loaded machine: every wait is generous, and
// none is a fixed sleep.
constexpr auto Patience = 30s;

const std::string PackageTool = std::string(VESK_SOURCE_DIR) + "/tools/package-game.sh";

std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs the packaging tool on `game` into `out` with the tests' build; its exit status and all it
// printed.
CommandResult Package(const fs::path& game, const fs::path& out, const std::string& path = "") {
    std::string command = "VESK_BUILD_DIR=" + Quoted(VESK_BUILD_DIR) + " ";
    if (!path.empty()) command += "PATH=" + Quoted(path) + " ";
    return RunCommand(command + Quoted(PackageTool) + " " + Quoted(game.string()) + " " +
                      Quoted(out.string()) + " 2>&1");
}

// A folder of its own under the temporary folder, removed with what it holds.
struct ScratchFolder {
    ScratchFolder() {
        std::string pattern = (fs::temp_directory_path() / "vesk-ship-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~ScratchFolder() {
        std::error_code error;
        fs::remove_all(path, error);
    }
    fs::path path;
};

// One run of a game on the session's screen: what its scripts report, its window, its sound.
class PlayedGame {
public:
    PlayedGame(const XSession& x, std::unique_ptr<ChildProcess> process, fs::path capture)
        : x(x), process(std::move(process)), capture(std::move(capture)) {}

    bool Reported(const std::string& report, std::size_t times = 1) const {
        return WaitUntil(
            [&] {
                const std::string all = process->Output();
                std::size_t count = 0;
                for (std::size_t at = all.find("[Quillfern] " + report + "\n"); at != std::string::npos;
                     at = all.find("[Quillfern] " + report + "\n", at + 1))
                    ++count;
                return count >= times;
            },
            Patience);
    }
    // Holds a key until the game reports `report`.
    bool HoldUntil(const std::string& key, const std::string& report, std::size_t times = 1) {
        x.Run("xdotool keydown " + key);
        const bool seen = Reported(report, times);
        x.Run("xdotool keyup " + key);
        return seen;
    }
    // Waits for the window, focuses it and skips the intro: the title menu is shown.
    bool ReachTitle() {
        // The pointer in the screen's corner, away from the buttons (which light up under it),
        // wherever the window comes.
        x.Run("xdotool mousemove 1599 899");
        const auto found = x.FindWindow(vesk::WindowCaption, Patience);
        if (!found) return false;
        window = *found;
        x.Run("xdotool windowfocus --sync " + window);
        return Reported("Intro playing") && HoldUntil("space", "Title menu shown");
    }
    // Screenshots until `count` in a row agree: what the frames draw has settled (a frame that takes
    // long shows the same picture twice, so a few are asked for).
    std::optional<Picture> SteadyPicture(int count) const {
        std::optional<Picture> last = Screenshot(x, window);
        int agreeing = 1;
        WaitUntil(
            [&] {
                std::optional<Picture> now = Screenshot(x, window);
                agreeing = now && last && Difference(*last, *now, Whole) < 0.25 ? agreeing + 1 : 1;
                last = now;
                return agreeing >= count;
            },
            Patience);
        return agreeing >= count ? last : std::nullopt;
    }
    // Screenshots until one matches `expected` (a mean difference below `tolerance` per channel);
    // the last one taken.
    std::optional<Picture> AwaitPicture(const Picture& expected, double tolerance) const {
        std::optional<Picture> last;
        WaitUntil(
            [&] {
                last = Screenshot(x, window);
                return last && Difference(expected, *last, Whole) < tolerance;
            },
            Patience);
        return last;
    }
    // Return starts the level, whose music reaches the sound capture.
    bool LevelPlaysWithSound() {
        if (!HoldUntil("Return", "Menu: Play Button") || !Reported("Level started with 8 coins"))
            return false;
        const std::uintmax_t before = SizeOf(capture);
        return WaitUntil([&] { return AudibleAfter(capture, before); }, Patience);
    }
    // Escape from the level returns to the title.
    bool BackToTitle() { return HoldUntil("Escape", "Back to the title") && Reported("Title menu shown", 2); }
    // Escape on the title quits: the exit status.
    std::optional<int> QuitFromTitle() {
        if (!HoldUntil("Escape", "Menu: Quit Button")) return std::nullopt;
        return process->Wait(Patience);
    }
    std::string ErrorOutput() const { return process->ErrorOutput(); }
    std::string Diagnose() const {
        return "\nstandard output:\n" + process->Output() + "\nstandard error:\n" + process->ErrorOutput();
    }

    static constexpr Area Whole{0, 0, 1 << 16, 1 << 16};

private:
    const XSession& x;
    std::unique_ptr<ChildProcess> process;
    fs::path capture;
    std::string window;
};

// The packaged game unpacked into the player's root: `play` started by its relative path from the root's top
// folder, with the host's X socket, /proc and /dev inside, mounted in a mount namespace of its own (gone with
// it). Its mounts are made private to it; where the top folder is no mount point (a test run inside a chroot)
// that cannot be asked for, and the namespace keeps the propagation it inherits.
std::unique_ptr<ChildProcess> PlayInRoot(const fs::path& root, const fs::path& unpacked, const XSession& x,
                                         const fs::path& capture) {
    static const bool privateMounts =
        RunCommand("/usr/bin/unshare --mount --propagation private /bin/true 2>/dev/null").status == 0;
    const std::string r = Quoted(root.string());
    const std::string inside = "cd / && exec env -i HOME=/tmp PATH=/usr/bin:/bin DISPLAY=" + x.Display() +
                               " SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + Quoted(capture.string()) + " " +
                               Quoted((unpacked / "play").relative_path().string());
    const std::string script = "mkdir -p " + r + "/tmp/.X11-unix && mount --bind /proc " + r + "/proc && " +
                               "mount --bind /dev " + r + "/dev && mount --bind /tmp/.X11-unix " + r +
                               "/tmp/.X11-unix && exec chroot " + r + " /bin/sh -c " + Quoted(inside);
    return std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/unshare", "--mount", "--propagation",
                                 privateMounts ? "private" : "unchanged", "/bin/sh", "-c", script},
        "/");
}

// What `path` is and holds: "none", "file", or the folder's entries (all depths), sorted.
std::string Listing(const fs::path& path) {
    if (!fs::exists(path)) return "none";
    if (!fs::is_directory(path)) return "file";
    return "folder:" + RunCommand("cd " + Quoted(path.string()) + " && find . | sort").output;
}

// Every file under `folder` whose bytes hold `text`.
std::string FilesNaming(const fs::path& folder, const std::string& text) {
    return RunCommand("grep -rlF -- " + Quoted(text) + " " + Quoted(folder.string()) + " || true").output;
}
} // namespace

// The demo packaged, unpacked into a clean player's root and played there: the title screen looks as
// it does from the game folder, Return reaches the level with its sound, and it quits with status 0.
TEST(ShippedGame, PlaysInAPlayersRootAsFromTheGameFolder) {
    const CommandResult root =
        RunCommand(Quoted(std::string(VESK_SOURCE_DIR) + "/tests/ship/player-root.sh") + " " +
                   Quoted(VESK_PLAYER_ROOT) + " 2>&1");
    ASSERT_EQ(root.status, 0) << root.output;

    ScratchFolder scratch;
    const fs::path out = scratch.path / "quillfern";
    const CommandResult packaged = Package(VESK_GAME_DIR, out);
    ASSERT_EQ(packaged.status, 0) << packaged.output;
    for (const char* part : {"engine:", "Mono:", "libraries:", "assets:"})
        EXPECT_NE(packaged.output.find(std::string("[package-game] ") + part), std::string::npos) << part;
    ASSERT_TRUE(fs::is_regular_file(out.string() + ".tar.gz"));
    // Nothing names where it was made; the scripts come built, without their sources.
    std::vector<std::string> places{VESK_SOURCE_DIR, VESK_BUILD_DIR, VESK_GAME_DIR};
    if (const char* home = std::getenv("HOME"); home && std::string(home) != "/")
        places.push_back(std::string(home) + "/");
    for (const std::string& place : places)
        EXPECT_EQ(FilesNaming(out, place), "") << place;
    EXPECT_FALSE(fs::exists(out / "SandBoxProject/SandBox"));
    EXPECT_NE(ReadFile(out / "application.config").find("\"Hot Reload\": false"), std::string::npos);

    // Unpacked from the archive, as a player gets it, into a folder of the root.
    const fs::path inRoot = "/tmp/vesk-ship-" + std::to_string(getpid());
    const fs::path unpackedHere = fs::path(VESK_PLAYER_ROOT) / inRoot.relative_path();
    fs::remove_all(unpackedHere);
    fs::create_directories(unpackedHere);
    struct Removal {
        fs::path path;
        ~Removal() { fs::remove_all(path); }
    } removal{unpackedHere};
    ASSERT_EQ(
        RunCommand("tar -C " + Quoted(unpackedHere.string()) + " -xzf " + Quoted(out.string() + ".tar.gz"))
            .status,
        0);

    XSession x{true, "1600x900x24"};
    ASSERT_TRUE(x.Ready());

    // The picture to compare with: the title screen drawn from the game folder.
    std::optional<Picture> expected;
    {
        const fs::path capture = scratch.path / "folder-sound.raw";
        auto environment = x.Environment();
        environment["SDL_AUDIODRIVER"] = "disk";
        environment["SDL_DISKAUDIOFILE"] = capture.string();
        PlayedGame folder(x,
                          std::make_unique<ChildProcess>(std::vector<std::string>{VESK_EXECUTABLE},
                                                         fs::path(VESK_GAME_DIR) / "bin", environment),
                          capture);
        ASSERT_TRUE(folder.ReachTitle()) << folder.Diagnose();
        expected = folder.SteadyPicture(5);
        ASSERT_TRUE(expected) << folder.Diagnose();
        ASSERT_EQ(folder.QuitFromTitle(), 0) << folder.Diagnose();
    }

    const fs::path capture = inRoot / "sound.raw";
    PlayedGame shipped(x, PlayInRoot(VESK_PLAYER_ROOT, inRoot / "quillfern", x, capture),
                       unpackedHere / "sound.raw");
    ASSERT_TRUE(shipped.ReachTitle()) << shipped.Diagnose();
    const std::optional<Picture> title = shipped.AwaitPicture(*expected, 0.5);
    ASSERT_TRUE(title) << shipped.Diagnose();
    if (Difference(*expected, *title, PlayedGame::Whole) >= 0.5) {
        // Kept for a look: the two title screens.
        const fs::path folderShot = fs::temp_directory_path() / "vesk-ship-title-folder.ppm";
        const fs::path shippedShot = fs::temp_directory_path() / "vesk-ship-title-shipped.ppm";
        WritePpm(*expected, folderShot);
        WritePpm(*title, shippedShot);
        ADD_FAILURE() << "the title screen looks different: a mean difference of "
                      << Difference(*expected, *title, PlayedGame::Whole) << " per channel ("
                      << folderShot.string() << " from the game folder, " << shippedShot.string()
                      << " from the package)";
    }
    // Its configuration keeps it from watching anything.
    EXPECT_EQ(shipped.ErrorOutput().find("[HotReload] Watching"), std::string::npos) << shipped.Diagnose();
    ASSERT_TRUE(shipped.LevelPlaysWithSound()) << shipped.Diagnose();
    ASSERT_TRUE(shipped.BackToTitle()) << shipped.Diagnose();
    EXPECT_EQ(shipped.QuitFromTitle(), 0) << shipped.Diagnose();
}

// A shipped script that reads a file goes through the runtime's native helper (System.Native): the
// package's own library map and helper, found where the engine points Mono, since the player's root
// has no Mono of its own.
TEST(ShippedGame, ScriptsReachTheRuntimesNativeHelpersInAPlayersRoot) {
    const CommandResult root =
        RunCommand(Quoted(std::string(VESK_SOURCE_DIR) + "/tests/ship/player-root.sh") + " " +
                   Quoted(VESK_PLAYER_ROOT) + " 2>&1");
    ASSERT_EQ(root.status, 0) << root.output;
    GameFolder game;
    game.WriteConfig(R"({"Width": 320, "Height": 180, "Scene": "../Assets/Scenes/Main.scene"})");
    game.Write("Assets/Scenes/Main.scene", R"({"Entities": [{"Active": true, "Components": {
        "Name": {"name": "Reader"}, "ScriptComponent": {"className": "Tiny.Reader"}}}]})");
    game.Write("Assets/words.txt", "quill fern\n");
    game.Link("Assets/Scripts/ScriptCore.dll", VESK_SCRIPTCORE_DLL);
    game.Write("SandBoxProject/SandBox/SandBox/SandBox.csproj", ReadFile(VESK_PROJECT_FILE));
    game.Write("SandBoxProject/SandBox/SandBox/Reader.cs", R"(using ScriptCore;
namespace Tiny
{
    public class Reader : Entity
    {
        void OnUpdate(float seconds)
        {
            string path = "../Assets/words.txt";
            Log.Write("words: " + System.IO.File.Exists(path) + " " + System.IO.File.ReadAllText(path).Trim());
            Application.Quit();
        }
    }
}
)");
    const fs::path inRoot = "/tmp/vesk-ship-reader-" + std::to_string(getpid());
    const fs::path unpackedHere = fs::path(VESK_PLAYER_ROOT) / inRoot.relative_path();
    fs::remove_all(unpackedHere);
    struct Removal {
        fs::path path;
        ~Removal() { fs::remove_all(path); }
    } removal{unpackedHere};
    const CommandResult packaged = Package(game.Root(), unpackedHere / "reader");
    ASSERT_EQ(packaged.status, 0) << packaged.output;

    XSession x(false);
    ASSERT_TRUE(x.Ready());
    const std::unique_ptr<ChildProcess> shipped =
        PlayInRoot(VESK_PLAYER_ROOT, inRoot / "reader", x, inRoot / "sound.raw");
    EXPECT_EQ(shipped->Wait(Patience), 0) << shipped->ErrorOutput();
    EXPECT_NE(shipped->ErrorOutput().find("words: True quill fern"), std::string::npos)
        << shipped->ErrorOutput();
}

// What the tool refuses, each with its reason; nothing is left in the output folder.
TEST(PackageGame, RefusesWhatCannotShipAndSaysWhy) {
    // A small game that packages: a configuration, a first scene and a script project that builds.
    const auto validGame = [](const GameFolder& game) {
        game.WriteConfig(
            R"({"Title": "Tiny", "Width": 320, "Height": 180, "Scene": "../Assets/Scenes/Main.scene"})");
        game.Write("Assets/Scenes/Main.scene", R"({"Entities": []})");
        game.Link("Assets/Scripts/ScriptCore.dll", VESK_SCRIPTCORE_DLL);
        game.Write("SandBoxProject/SandBox/SandBox/SandBox.csproj", ReadFile(VESK_PROJECT_FILE));
        game.Write("SandBoxProject/SandBox/SandBox/Tiny.cs",
                   "using ScriptCore;\nnamespace Tiny { public class Spinner : Entity { } }\n");
    };
    struct Case {
        const char* name;
        void (*spoil)(const GameFolder& game, const fs::path& out);
        const char* missingTool; // left out of PATH
        const char* says;
    };
    const Case cases[] = {
        {"no configuration",
         [](const GameFolder& g, const fs::path&) { fs::remove(g.Root() / "application.config"); }, nullptr,
         "has no application.config: it is not a game folder"},
        {"configuration with a trailing comma",
         [](const GameFolder& g, const fs::path&) {
             g.WriteConfig(R"({"Scene": "../Assets/Scenes/Main.scene",})");
         },
         nullptr, "application.config is not valid JSON:"},
        {"configuration not an object", [](const GameFolder& g, const fs::path&) { g.WriteConfig("[1]"); },
         nullptr, "application.config is not valid JSON: its root value is not an object"},
        {"no first scene named",
         [](const GameFolder& g, const fs::path&) { g.WriteConfig(R"({"Width": 320, "Height": 180})"); },
         nullptr, "application.config: it names no \"Scene\" to start with"},
        {"first scene missing",
         [](const GameFolder& g, const fs::path&) { fs::remove(g.Root() / "Assets/Scenes/Main.scene"); },
         nullptr, "the first scene \"../Assets/Scenes/Main.scene\" of"},
        {"first scene not JSON",
         [](const GameFolder& g, const fs::path&) {
             g.Write("Assets/Scenes/Main.scene", R"({"Entities": [})");
         },
         nullptr, "Main.scene is not valid JSON:"},
        {"first scene outside Assets",
         [](const GameFolder& g, const fs::path&) { g.WriteConfig(R"({"Scene": "../Main.scene"})"); },
         nullptr, "which is what the package carries"},
        // Found once the package is made: what was made goes again.
        {"an asset naming the game folder",
         [](const GameFolder& g, const fs::path&) {
             g.Write("Assets/notes.txt", "made in " + g.Root().string());
         },
         nullptr, ", which a player does not have: "},
        {"an asset naming the game folder, into an empty folder",
         [](const GameFolder& g, const fs::path& out) {
             fs::create_directories(out);
             g.Write("Assets/notes.txt", "made in " + g.Root().string());
         },
         nullptr, ", which a player does not have: "},
        {"scripts that do not build",
         [](const GameFolder& g, const fs::path&) {
             g.Write("SandBoxProject/SandBox/SandBox/Tiny.cs",
                     "namespace Tiny { public class Spinner : Entity { int x = ; } }\n");
         },
         nullptr, "do not build (the compiler's errors are above)"},
        {"no script project",
         [](const GameFolder& g, const fs::path&) { fs::remove_all(g.Root() / "SandBoxProject"); }, nullptr,
         "has no script project"},
        {"output folder not empty",
         [](const GameFolder&, const fs::path& out) { fs::create_directories(out / "old"); }, nullptr,
         "is not empty; give a new folder (nothing in it is changed)"},
        {"output is a file",
         [](const GameFolder&, const fs::path& out) { RunCommand("echo x > " + Quoted(out.string())); },
         nullptr, "exists and is not a folder"},
        {"output folder inside the assets", nullptr, nullptr,
         "which go into the package; give a folder outside them"},
        {"no build tool", nullptr, "xbuild", "\"xbuild\" is missing: install the package mono-xbuild"},
        {"no C# compiler", nullptr, "mcs", "\"mcs\" is missing: install the package mono-mcs"},
        {"no Mono", nullptr, "mono", "\"mono\" is missing: install the package mono-runtime"},
        {"no Python", nullptr, "python3", "\"python3\" is missing: install the package python3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameFolder game;
        validGame(game);
        ScratchFolder scratch;
        const fs::path out = std::string(c.name) == "output folder inside the assets"
                                 ? game.Root() / "Assets/Shipped"
                                 : scratch.path / "out";
        if (c.spoil) c.spoil(game, out);
        std::string path;
        if (c.missingTool) {
            // Every program of the system but the one left out (and msbuild, which stands in for xbuild).
            path = (scratch.path / "tools").string();
            const CommandResult made =
                RunCommand("mkdir -p " + Quoted(path) +
                           " && for f in /usr/bin/* /usr/sbin/*; do n=${f##*/}; case $n in " + c.missingTool +
                           "|msbuild) ;; *) [ -e " + Quoted(path) + "/$n ] || ln -s \"$f\" " + Quoted(path) +
                           "/$n ;; esac; done");
            ASSERT_EQ(made.status, 0);
        }
        const std::string outBefore = Listing(out);
        const CommandResult result = Package(game.Root(), out, path);
        EXPECT_EQ(result.status, 1) << result.output;
        EXPECT_NE(result.output.find(std::string("[package-game] error: ")), std::string::npos)
            << result.output;
        EXPECT_NE(result.output.find(c.says), std::string::npos) << result.output;
        EXPECT_EQ(Listing(out), outBefore) << "a refused package changed " << out;
        EXPECT_FALSE(fs::exists(out.string() + ".tar.gz"));
    }
    // The same small game, unspoiled, packages: the table's refusals are the spoils'.
    GameFolder game;
    validGame(game);
    ScratchFolder scratch;
    const CommandResult result = Package(game.Root(), scratch.path / "tiny");
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_TRUE(fs::is_regular_file(scratch.path / "tiny/SandBoxProject/Assets/Scripts/SandBox.dll"));
}
