// The game's "Physics Solver" setting, read from a real configuration file as start-up reads it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "app/ApplicationConfig.h"
#include "app/engine/GameContext.h"
#include "physics/PhysicsSystem.h"

using namespace vesk;

namespace {

// fileText goes to disk exactly as written, so a row can hold broken JSON as well as a wrong
// value.
struct SettingCase {
    const char* name;
    const char* fileText;
    PhysicsSolver expected;
    const char* warningHas; // empty: no message at all
};

// Only the exact text "Stable" in a readable file selects the stable solver. In the "invalid file"
// row the trailing comma breaks the JSON, so its "Stable" does not count; no message is expected
// there because only ConfigurePhysicsSolver's output is captured, not that of reading the file.
const SettingCase settingCases[] = {
    {"stable", R"({"Physics Solver": "Stable"})", PhysicsSolver::Stable, ""},
    {"documented", R"({"Physics Solver": "Documented"})", PhysicsSolver::Documented, ""},
    {"no key", R"({"Width": 640})", PhysicsSolver::Documented, ""},
    {"invalid file", R"({"Physics Solver": "Stable",})", PhysicsSolver::Documented, ""},
    {"wrong case", R"({"Physics Solver": "stable"})", PhysicsSolver::Documented,
     "\"Physics Solver\" is \"stable\", which names no contact solver (did you mean \"Stable\"?); using \"Documented\""},
    {"unknown name", R"({"Physics Solver": "Fast"})", PhysicsSolver::Documented, "is \"Fast\", which names no contact solver;"},
    {"not a string", R"({"Physics Solver": 1})", PhysicsSolver::Documented, "is \"1\", which names no contact solver"},
};

TEST(PhysicsSolverSetting, ChoosesTheSolverAndNamesAnUnknownValue) {
    // The process id keeps test runs going on at the same time out of each other's folder.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("vesk-solver-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    for (const SettingCase& c : settingCases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path file = dir / "application.config";
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // it is read. Each pass overwrites the previous row's file.
        std::ofstream(file) << c.fileText;
        ApplicationConfig config;
        ReadApplicationConfig(file.string(), config);

        GameContext game;
        game.systems.physicsSystem->SetSolver(PhysicsSolver::Stable); // the setting decides, not the past
        std::ostringstream captured;
        // The old buffer has to be back before `captured` goes out of scope, or std::cerr would
        // write into a destroyed stream.
        std::streambuf* old = std::cerr.rdbuf(captured.rdbuf());
        ConfigurePhysicsSolver(game, config.PhysicsSolver);
        std::cerr.rdbuf(old);

        EXPECT_EQ(game.systems.physicsSystem->Solver(), c.expected);
        // Empty needs its own branch: searching for "" succeeds at position 0 in any text, so it
        // would prove nothing.
        if (*c.warningHas == '\0') {
            EXPECT_EQ(captured.str(), "");
        } else {
            EXPECT_NE(captured.str().find("[Application] warning: "), std::string::npos) << captured.str();
            EXPECT_NE(captured.str().find(c.warningHas), std::string::npos) << captured.str();
        }
    }
    std::filesystem::remove_all(dir);
}

TEST(PhysicsSolverSetting, TheDemoGameUsesTheStableSolver) {
    ApplicationConfig config;
    // Stops here if the file cannot be read, so that a bad path does not look like a wrong solver.
    ASSERT_EQ(ReadApplicationConfig(VESK_DEMO_CONFIG, config), ConfigReadResult::Read);
    GameContext game;
    ConfigurePhysicsSolver(game, config.PhysicsSolver);
    EXPECT_EQ(game.systems.physicsSystem->Solver(), PhysicsSolver::Stable);
}

} // namespace
