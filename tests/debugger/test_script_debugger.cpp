// The script debugger on the real engine: a client built on Mono's own debugger library attaches
// as an editor does, stops at a line of a game script, reads its values and lets the game go on;
// a hot reload while it is attached brings the breakpoint back in the new code.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <regex>
#include <string>

#include "app/AppWindow.h"
#include "platform/Process.h"
#include "scripting/ScriptDebugger.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/GameFolder.h"
#include "tests/support/XSession.h"

using namespace std::chrono_literals;

namespace {

// Builds a small script project, runs the engine on it as a child process and lets a debugger
// client, a second process, attach over a local port. The two sides are followed through their
// text: the script logs its frame count to the engine's error output, and the client prints a line
// for each stop, which Hits turns into values. The project must be built before the engine starts,
// and the reload test changes the source only once the client says it is waiting. The remaining
// tests call the address and start-up functions directly, without an engine.
const char* const ProjectFolder = "SandBoxProject/SandBox/SandBox";
// The line after `doubled` is set in Probe below: `doubled` holds twice the frames counted before it,
// and 1000 more in the second version (what the game's fields hold across a reload is the reload's
// business; the local tells which code runs).
constexpr int BreakLine = 13;

std::string Probe(int version) {
    return "using ScriptCore;\n"
           "\n"
           "namespace Debugging\n"
           "{\n"
           "    public class Probe : Entity\n"
           "    {\n"
           "        public int version = " +
           std::to_string(version) +
           ";\n"
           "        int frames;\n"
           "\n"
           "        void OnUpdate(float seconds)\n"
           "        {\n"
           "            int doubled = frames * 2" +
           std::string(version == 2 ? " + 1000" : "") +
           ";\n"
           "            frames = doubled / 2 + 1;\n"
           "            if (frames % 10 == 0) Log.Write(\"probe \" + version + \" frames \" + frames);\n"
           "        }\n"
           "    }\n"
           "}\n";
}

// A port nobody listens on now.
int FreePort() {
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, which asks the system to pick a free one; getsockname then tells which
    // it was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    // Closed before returning, so that the engine can listen on the port itself.
    close(probe);
    return ntohs(address.sin_port);
}

// A game folder with one scripted entity, its project built by the build tool with its symbols.
struct DebuggedGame {
    GameFolder game;
    std::string source;

    // Starts from version 1 of the script. Unlike the core library, the game's own assembly is not
    // linked in, because Build has to produce it together with its symbols.
    explicit DebuggedGame(const std::string& config) {
        game.WriteConfig(config);
        game.Write("Assets/Scenes/Probe.scene", R"({"Entities": [{"Active": true, "Components": {
            "Name": {"name": "Probe"}, "ScriptComponent": {"className": "Debugging.Probe"}}}]})");
        game.Link("bin/Shaders", VESK_SHADER_DIR);
        game.Link("Assets/Scripts/ScriptCore.dll", VESK_SCRIPTCORE_DLL);
        game.Write(std::string(ProjectFolder) + "/SandBox.csproj", ReadFile(VESK_PROJECT_FILE));
        game.Write(std::string(ProjectFolder) + "/Probe.cs", Probe(1));
        source = (game.Root() / ProjectFolder / "Probe.cs").string();
    }

    // Sends the result to the folder the engine loads scripts from, and the intermediate files to
    // a folder outside the project. The output path ends with a slash because the build tool
    // expects it to. False means that the tool could not be run successfully.
    bool Build() const {
        const std::string project = (game.Root() / ProjectFolder / "SandBox.csproj").string();
        const std::string output = (game.Root() / "SandBoxProject/Assets/Scripts").string() + "/";
        return vesk::RunProcess(
                   {"xbuild", "/nologo", "/v:quiet", "/p:Configuration=Debug", "/p:OutputPath=" + output,
                    "/p:IntermediateOutputPath=" + (game.Root() / "obj").string() + "/", project})
            .Succeeded();
    }
};

// `extra` is placed directly before the closing brace, so it has to begin with its own comma, or
// be empty.
std::string Config(const std::string& extra) {
    return R"({"Title": "Debugger", "Width": 320, "Height": 180, "Scene": "../Assets/Scenes/Probe.scene",
               "Fullscreen": false, "Graphics Quality": "Low")" +
           extra + "}";
}

// The highest frame count the probe of `version` has logged.
int LoggedFrames(const std::string& log, int version) {
    // Gives 0 until that version has logged something, so in version 1 the first value above 0 is
    // 10.
    const std::regex line("probe " + std::to_string(version) + " frames ([0-9]+)");
    int highest = 0;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
        highest = std::max(highest, std::stoi((*it)[1]));
    return highest;
}

// Lines the probe has logged, whichever its version.
std::size_t ProbeLines(const std::string& log) {
    // Counts lines instead of reading frame numbers, because after a reload the counter moves in
    // larger steps and the logged version may still be the old one.
    std::size_t lines = 0;
    for (std::size_t at = log.find("probe "); at != std::string::npos; at = log.find("probe ", at + 1))
        ++lines;
    return lines;
}

// One stop as the client printed it. The breakpoint halts before its line runs, so `frames` is
// still the old count while `doubled` has already been computed from it.
struct Hit {
    bool mainThread = false;
    int frames = -1, doubled = -1, version = -1;
};
// Stops keep the order in which they were printed, so the first entry comes from before a reload
// and the second from after it. Only plain digits match: a value that could not be read gives no
// entry, and the tests' count checks then fail.
std::vector<Hit> Hits(const std::string& output) {
    const std::regex line("hit main=(True|False) frames=([0-9]+) doubled=([0-9]+) version=([0-9]+)");
    std::vector<Hit> hits;
    for (auto it = std::sregex_iterator(output.begin(), output.end(), line); it != std::sregex_iterator();
         ++it)
        hits.push_back({(*it)[1] == "True", std::stoi((*it)[2]), std::stoi((*it)[3]), std::stoi((*it)[4])});
    return hits;
}

// The client is a managed program run by Mono. It gets its mode, the port, and the source file and
// line for the breakpoint, all as text.
ChildProcess StartClient(const char* mode, int port, const std::string& source) {
    return ChildProcess(
        {VESK_MONO, VESK_DEBUGGER_CLIENT, mode, std::to_string(port), source, std::to_string(BreakLine)},
        std::filesystem::temp_directory_path());
}

} // namespace

TEST(ScriptDebugger, AnEditorStopsAtALineReadsValuesAndTheGameGoesOnAfterItDetaches) {
    XSession x;
    ASSERT_TRUE(x.Ready());
    // The address from the environment; start-up holds until the debugger is there.
    DebuggedGame debugged(Config(R"(, "Wait For Debugger": true)"));
    ASSERT_TRUE(debugged.Build());
    // Without this symbol file the debugger could not match a line of Probe.cs to the compiled
    // code.
    ASSERT_TRUE(
        std::filesystem::exists(debugged.game.Root() / "SandBoxProject/Assets/Scripts/SandBox.dll.mdb"))
        << "the script project builds its symbols";
    const int port = FreePort();
    auto environment = x.Environment();
    // The configuration in this test asks for the wait but gives no address, so the address can
    // come only from here.
    environment["VESK_SCRIPT_DEBUGGER"] = "127.0.0.1:" + std::to_string(port);
    ChildProcess engine({VESK_EXECUTABLE}, debugged.game.Bin(), environment);
    // Polls for up to 30 seconds, since the engine needs an unknown time to start and its output
    // arrives bit by bit.
    auto logged = [&](const std::string& text) {
        return WaitUntil([&] { return engine.ErrorOutput().find(text) != std::string::npos; }, 30s);
    };
    ASSERT_TRUE(logged("Waiting for a script debugger to attach on 127.0.0.1:" + std::to_string(port)))
        << engine.ErrorOutput();
    EXPECT_EQ(LoggedFrames(engine.ErrorOutput(), 1), 0) << "no frame runs before the debugger attached";

    ChildProcess client = StartClient("attach", port, debugged.source);
    // The engine's output is added to the message because a client that fails to attach may have
    // its cause on the other side.
    ASSERT_EQ(client.Wait(60s), 0) << client.Output() << client.ErrorOutput() << engine.ErrorOutput();
    const std::vector<Hit> hits = Hits(client.Output());
    ASSERT_EQ(hits.size(), 1u) << client.Output();
    EXPECT_TRUE(hits[0].mainThread) << client.Output();
    EXPECT_EQ(hits[0].version, 1);
    // For example, a stop with `frames` at 7 must show `doubled` as 14.
    EXPECT_EQ(hits[0].doubled, hits[0].frames * 2) << "the local is read in the stopped frame";
    EXPECT_NE(client.Output().find("detached"), std::string::npos);

    // Detached, the game draws on.
    const int framesAtDetach = LoggedFrames(engine.ErrorOutput(), 1);
    EXPECT_TRUE(WaitUntil([&] { return LoggedFrames(engine.ErrorOutput(), 1) >= framesAtDetach + 30; }, 30s))
        << engine.ErrorOutput();
    EXPECT_TRUE(engine.Running());
    const auto window = x.FindWindow(vesk::WindowCaption, 15s);
    ASSERT_TRUE(window);
    // Closing through the window manager lets the engine shut down normally, and the exit code
    // shows whether it did.
    x.Run("wmctrl -i -c " + *window);
    EXPECT_EQ(engine.Wait(15s), 0) << engine.ErrorOutput();
}

TEST(ScriptDebugger, AHotReloadWhileAttachedBreaksInTheNewCode) {
    XSession x;
    ASSERT_TRUE(x.Ready());
    const int port = FreePort();
    // Here the address comes from the configuration and nothing asks the engine to wait. The game
    // therefore has to reach frame 10 by itself before the client attaches.
    DebuggedGame debugged(Config(R"(, "Script Debugger": "127.0.0.1:)" + std::to_string(port) + "\""));
    ASSERT_TRUE(debugged.Build());
    ChildProcess engine({VESK_EXECUTABLE}, debugged.game.Bin(), x.Environment());
    ASSERT_TRUE(WaitUntil([&] { return LoggedFrames(engine.ErrorOutput(), 1) >= 10; }, 30s))
        << engine.ErrorOutput();

    ChildProcess client = StartClient("reload", port, debugged.source);
    // The source must not change before this message, or the first stop might no longer happen in
    // version 1.
    ASSERT_TRUE(
        WaitUntil([&] { return client.Output().find("waiting for the new code") != std::string::npos; }, 30s))
        << client.Output() << client.ErrorOutput();
    // The test writes the source and does not build again, so the running engine has to bring in
    // the new code.
    debugged.game.Write(std::string(ProjectFolder) + "/Probe.cs", Probe(2));
    ASSERT_EQ(client.Wait(90s), 0) << client.Output() << client.ErrorOutput() << engine.ErrorOutput();

    const std::vector<Hit> hits = Hits(client.Output());
    ASSERT_EQ(hits.size(), 2u) << client.Output();
    EXPECT_EQ(hits[0].version, 1);
    EXPECT_EQ(hits[0].doubled, hits[0].frames * 2);
    // The extra 1000 proves which code ran: with `frames` at 20, the old code gives 40 and the new
    // one 1040. The version field is not compared, as it may keep its old value across the reload.
    EXPECT_EQ(hits[1].doubled, hits[1].frames * 2 + 1000)
        << "the renewed breakpoint stops in the rebuilt code";
    EXPECT_TRUE(hits[1].mainThread);
    // Detached after the reload, the game draws on.
    const std::size_t linesAtDetach = ProbeLines(engine.ErrorOutput());
    // Three more lines stand for about thirty updates.
    EXPECT_TRUE(WaitUntil([&] { return ProbeLines(engine.ErrorOutput()) >= linesAtDetach + 3; }, 30s))
        << engine.ErrorOutput();
    const auto window = x.FindWindow(vesk::WindowCaption, 15s);
    ASSERT_TRUE(window);
    x.Run("wmctrl -i -c " + *window);
    EXPECT_EQ(engine.Wait(15s), 0) << engine.ErrorOutput();
}

// The address rules, on their own: what a game maker may write and where it listens.
TEST(ScriptDebugger, AddressesParseToAnIPv4PortAndKnowWhetherTheyAreLoopback) {
    struct Case {
        const char* text;
        bool valid;
        const char* host;
        int port;
        bool loopback;
    };
    const Case cases[] = {
        {"127.0.0.1:55555", true, "127.0.0.1", 55555, true},
        {"55555", true, "127.0.0.1", 55555, true},
        {"localhost:1", true, "127.0.0.1", 1, true},
        {"127.8.9.10:65535", true, "127.8.9.10", 65535, true},
        {"0.0.0.0:55555", true, "0.0.0.0", 55555, false},
        {"192.168.1.20:4711", true, "192.168.1.20", 4711, false},
        {"127.0.0.1:0", false, "", 0, false},
        {"127.0.0.1:65536", false, "", 0, false},
        {"127.0.0.1:", false, "", 0, false},
        {"127.0.0.1:55a", false, "", 0, false},
        {":55555", false, "", 0, false},
        {"::1:55555", false, "", 0, false},
        {"", false, "", 0, false},
        {"no-such-host.invalid:55555", false, "", 0, false},
    };
    for (const Case& c : cases) {
        std::string problem;
        const auto address = vesk::ParseDebuggerAddress(c.text, problem);
        ASSERT_EQ(address.has_value(), c.valid) << c.text << ": " << problem;
        if (!address) {
            // A refused address has to come with a reason, and there is no result to compare
            // further.
            EXPECT_FALSE(problem.empty()) << c.text;
            continue;
        }
        EXPECT_EQ(address->host, c.host) << c.text;
        EXPECT_EQ(address->port, c.port) << c.text;
        EXPECT_EQ(address->loopback, c.loopback) << c.text;
    }
}

TEST(ScriptDebugger, TheEnvironmentNamesTheAddressBeforeTheConfiguration) {
    // A null `environment` stands for a variable that is not set, which the table keeps apart from
    // one set to empty text.
    struct Case {
        const char* environment;
        std::optional<std::string> configured;
        std::optional<std::string> chosen;
    };
    // Empty text counts as no address in either place: an empty variable falls through to the
    // configured address, and an empty configuration leaves the debugger off.
    const Case cases[] = {
        {nullptr, std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {nullptr, "", std::nullopt},
        {nullptr, "127.0.0.1:1000", "127.0.0.1:1000"},
        {"127.0.0.1:2000", "127.0.0.1:1000", "127.0.0.1:2000"},
        {"", "127.0.0.1:1000", "127.0.0.1:1000"},
    };
    for (const Case& c : cases) {
        const auto settings = vesk::ChooseScriptDebugger(c.environment, c.configured, true);
        ASSERT_EQ(settings.has_value(), c.chosen.has_value()) << (c.environment ? c.environment : "(unset)");
        if (settings) {
            EXPECT_EQ(settings->address, *c.chosen);
            // The wait flag passed in above must come through unchanged, wherever the address was
            // found.
            EXPECT_TRUE(settings->waitForDebugger);
        }
    }
}

// Mono ends the process when its agent cannot listen: a taken port is found first, and the game
// runs without the debugger.
TEST(ScriptDebugger, ATakenPortIsReportedAndNotHandedToMono) {
    const int taken = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The socket listens and stays open until the end of the test, so the port is really in use
    // during the calls below.
    ASSERT_EQ(listen(taken, 1), 0);
    socklen_t length = sizeof address;
    getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string where = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    EXPECT_FALSE(vesk::StartScriptDebugger({where, false}));
    // A port above 65535 is refused in the same way, by returning false.
    EXPECT_FALSE(vesk::StartScriptDebugger({"127.0.0.1:99999", false}));
    // Neither refused attempt may leave the debugger marked as started.
    EXPECT_FALSE(vesk::ScriptDebuggerStarted());
    close(taken);
}
