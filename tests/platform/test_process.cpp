/*
 * Runs small real programs through RunProcess and checks what comes back: the status, the exit
 * code or signal, the error text and, on request, the output. The fixture gives each test a fresh
 * temporary folder for the files that the programs or the test itself write. Some tests change
 * state of the whole process, such as PATH, signal handling or the standard output descriptor, and
 * put it back before checking the results.
 */
#include "platform/Process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vesk {
namespace {

// Returns the whole file as one string. A file that cannot be opened reads as an empty string, so
// a missing output shows up as a failed comparison.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class ProcessTest : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = testing::TempDir() + "vesk-process-XXXXXX";
        // mkdtemp replaces the X characters in place, so it needs the string's own writable
        // buffer, and `folder` can only be set afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::filesystem::path folder;
};

struct ExitCase {
    std::vector<std::string> argv;
    int exitCode;
};

TEST_F(ProcessTest, ReturnsTheExitCodeOfRealPrograms) {
    // Bare names are looked up on the PATH, while "/bin/sh" is used as a path. Succeeded() must
    // hold for exit code 0 alone, so "exit 7" counts as Exited but not as a success.
    const ExitCase cases[] = {{{"true"}, 0}, {{"false"}, 1}, {{"sh", "-c", "exit 7"}, 7}, {{"/bin/sh", "-c", "exit 0"}, 0}};
    for (const ExitCase& exitCase : cases) {
        SCOPED_TRACE(exitCase.argv.back());
        const ProcessResult result = RunProcess(exitCase.argv);
        EXPECT_EQ(result.status, ProcessStatus::Exited);
        EXPECT_EQ(result.exitCode, exitCase.exitCode);
        EXPECT_EQ(result.Succeeded(), exitCase.exitCode == 0);
        EXPECT_EQ(result.error, "");
    }
}

TEST_F(ProcessTest, ProgramsThatCannotStartAreReportedWithTheReason) {
    const std::filesystem::path notExecutable = folder / "plain.txt";
    // A file made by a stream has no execute permission, which is what leads to "Permission
    // denied" instead of "No such file or directory".
    std::ofstream(notExecutable) << "not a program\n";
    const std::pair<std::string, std::string> cases[] = {
        {"vesk-no-such-program", "No such file or directory"},
        {(folder / "missing" / "tool").string(), "No such file or directory"},
        {notExecutable.string(), "Permission denied"},
    };
    for (const auto& [program, reason] : cases) {
        SCOPED_TRACE(program);
        const ProcessResult result = RunProcess({program, "argument"});
        EXPECT_EQ(result.status, ProcessStatus::NotStarted);
        EXPECT_FALSE(result.Succeeded());
        EXPECT_EQ(result.error, "cannot start \"" + program + "\": " + reason);
    }

    // Found on the PATH but not executable.
    const std::string searchPath = std::getenv("PATH");
    // The folder goes in front of the old PATH, so the search meets plain.txt there first. The old
    // value is held as a copy because setenv may invalidate the pointer getenv returned.
    setenv("PATH", (folder.string() + ":" + searchPath).c_str(), 1);
    const ProcessResult result = RunProcess({"plain.txt"});
    setenv("PATH", searchPath.c_str(), 1);
    EXPECT_EQ(result.error, "cannot start \"plain.txt\": Permission denied");
}

TEST_F(ProcessTest, AnEmptyArgumentVectorStartsNothing) {
    // Both forms are refused with the same text: no elements at all, and a program name that is
    // empty.
    for (const std::vector<std::string>& argv : {std::vector<std::string>{}, std::vector<std::string>{""}}) {
        const ProcessResult result = RunProcess(argv);
        EXPECT_EQ(result.status, ProcessStatus::NotStarted);
        EXPECT_EQ(result.error, "no program given");
    }
}

TEST_F(ProcessTest, ArgumentsReachTheProgramVerbatim) {
    const std::filesystem::path output = folder / "arguments.txt";
    // Each entry would be split, expanded or dropped if the arguments were pasted into one shell
    // command line. Passed verbatim, "$HOME" stays five characters and the empty string still
    // prints as an empty line.
    const std::vector<std::string> arguments = {
        "two words", "\"double quoted\"", "'single quoted'", "$HOME", "*", "back\\slash", "", "semi;colon && true"};
    // sh -c SCRIPT NAME ARGS...: the script prints each argument on a line of the file NAME.
    std::vector<std::string> argv = {"sh", "-c", "printf '%s\\n' \"$@\" > \"$0\"", output.string()};
    // The output path becomes $0 of the script and these eight become $1 to $8, which "$@" hands
    // to printf one by one.
    argv.insert(argv.end(), arguments.begin(), arguments.end());

    ASSERT_TRUE(RunProcess(argv).Succeeded());

    std::string expected;
    for (const std::string& argument : arguments) expected += argument + "\n";
    EXPECT_EQ(ReadFile(output), expected);
}

TEST_F(ProcessTest, AProgramEndedByASignalIsNotAnExit) {
    // $$ is the shell's own process id. KILL cannot be caught or ignored, so the shell never
    // reaches an exit code.
    const ProcessResult result = RunProcess({"sh", "-c", "kill -KILL $$"});
    EXPECT_EQ(result.status, ProcessStatus::Signalled);
    EXPECT_EQ(result.signal, 9);
    EXPECT_FALSE(result.Succeeded());
    EXPECT_EQ(result.error, "\"sh\" was ended by signal 9 (Killed)");
}

TEST_F(ProcessTest, TheProgramStartsWithDefaultSignalHandling) {
    // What the engine ignores or blocks must not reach the program: a shell started with a signal
    // ignored or blocked would survive sending it to itself and exit 0.
    struct sigaction ignore {}, previousPipe {};
    ignore.sa_handler = SIG_IGN;
    // An ignored signal and a blocked one both carry over into a newly started program, so each
    // needs its own reset. SIGPIPE covers the ignored case and SIGTERM, below, the blocked one.
    sigaction(SIGPIPE, &ignore, &previousPipe);
    sigset_t terminate, previousMask;
    sigemptyset(&terminate);
    sigaddset(&terminate, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &terminate, &previousMask);

    const ProcessResult pipe = RunProcess({"sh", "-c", "kill -PIPE $$"});
    const ProcessResult term = RunProcess({"sh", "-c", "kill -TERM $$"});

    // Mask and handler are restored before the checks, so a failing check cannot leave them
    // changed for later tests.
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    sigaction(SIGPIPE, &previousPipe, nullptr);
    EXPECT_EQ(pipe.status, ProcessStatus::Signalled);
    EXPECT_EQ(pipe.signal, SIGPIPE);
    EXPECT_EQ(term.status, ProcessStatus::Signalled);
    EXPECT_EQ(term.signal, SIGTERM);
}

TEST_F(ProcessTest, TheProgramWritesToOurStandardOutput) {
    const std::filesystem::path captured = folder / "stdout.txt";
    // Empties the buffer while the descriptor still points at the real output; otherwise earlier
    // text would end up in the captured file.
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    FILE* file = std::fopen(captured.c_str(), "w");
    ASSERT_NE(file, nullptr);
    dup2(fileno(file), STDOUT_FILENO);
    // With no line break, this text can still sit in the stdio buffer when the program starts. The
    // child writes straight to the descriptor, so the expected order needs the buffer flushed
    // before the start.
    std::printf("engine first, ");
    const ProcessResult result = RunProcess({"sh", "-c", "echo child second"});
    // Flushed before the descriptor is switched back, so that whatever is still buffered goes to
    // the file.
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::fclose(file);

    EXPECT_TRUE(result.Succeeded());
    EXPECT_EQ(ReadFile(captured), "engine first, child second\n");
}

// With an output string, both streams of the program go into it in the order written, and a
// program that writes more than a pipe holds still ends.
TEST_F(ProcessTest, OutputOfBothStreamsIsReadInTheOrderWritten) {
    struct Case {
        std::vector<std::string> argv;
        ProcessStatus status;
        // Stays -1 when the program never started, so it cannot be mistaken for a real exit code.
        int exitCode;
        std::string output;
    };
    // The 200000 bytes exceed the 65536 a Linux pipe holds by default. The output must be read
    // while the program runs: waiting for its end first would leave the writer stuck on a full
    // pipe and the caller waiting forever.
    const Case cases[] = {
        {{"sh", "-c", "echo one; echo two >&2; echo three; exit 3"},
         ProcessStatus::Exited,
         3,
         "one\ntwo\nthree\n"},
        {{"sh", "-c", "printf 'no line break'"}, ProcessStatus::Exited, 0, "no line break"},
        {{"sh", "-c", "head -c 200000 /dev/zero | tr '\\0' x"},
         ProcessStatus::Exited,
         0,
         std::string(200000, 'x')},
        {{"vesk-no-such-program"}, ProcessStatus::NotStarted, -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argv.back());
        std::string output;
        const ProcessResult result = RunProcess(c.argv, &output);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(output, c.output);
    }
}

} // namespace
} // namespace vesk
