// The fourteen programs as installed, their uniform contracts, and the build failure messages.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "assets/AssetManager.h"
#include "assets/Shader.h"
#include "render/GraphicsManager.h"
#include "render/RenderTargets.h"
#include "tests/render_gl/GLTestEnvironment.h"
#include "tests/support/RunningGame.h"

using namespace vesk;

namespace {

// Checks shader building against a real GL context: the program tables, the uniforms in every
// listed program, the cache, and the messages of failed builds. The uniform tests load each
// program straight from its path into a local Shader, while the cache tests go through
// AssetManager::GetShader with the assets of the running game. Those cached entries outlive a
// test, so each cache test uses file names of its own. The failure test writes small sources into
// the game's Assets folder and compares what the loader prints on standard error.
struct ProgramContract {
    std::size_t index;
    std::vector<std::string> uniforms; // uniforms the frame sets, all of which must be live
};

// Pairs each program's index in ShaderBasePaths with its uniform names, so a row finds its path by
// index and not by its position here. A new program needs a row, or its uniforms go unchecked.
std::vector<ProgramContract> Contracts() {
    const std::vector<std::string> samplers = {"batchTexture"};
    // Takes the list by value, so samplers itself stays {"batchTexture"} and every call returns
    // {"batchTexture", "view", "projection"}.
    auto withMatrices = [](std::vector<std::string> names) {
        names.insert(names.end(), {"view", "projection"});
        return names;
    };
    return {
        {DefaultShader, withMatrices(samplers)},
        {FboShader, {"screenTexture", "layerIndex"}},
        {UIFontShader, withMatrices(samplers)},
        {ObjectPickingShader, {"view", "projection"}},
        {UITextureShader, withMatrices(samplers)},
        {BrightShader, {"screenTexture", "layerIndex", "vignetteStrength"}},
        {HoriBlurShader, {"screenTexture", "layerIndex"}},
        {VertiBlurShader, {"screenTexture", "layerIndex"}},
        {CombiShader, {"screenTexture", "screenLayerIndex", "blurTexture", "blurLayerIndex", "bloomIntensity"}},
        {VignetteShader, {"screenTexture", "layerIndex", "vignetteStrength", "vignetteSoftness", "vignetteCenter"}},
        {GlitchShader, {"screenTexture", "layerIndex", "glitchIntensity", "time"}},
        {FinalOutputShader, {"gameTexture", "gameLayerIndex", "uiTexture", "uiLayerIndex"}},
        {YCrCbRGBShader, withMatrices(samplers)},
        {ObjectPickingUIShader, {"view", "projection"}},
    };
}

TEST(ShaderPrograms, EveryInstalledProgramBuildsAndHasTheUniformsItsPassSets) {
    const std::vector<std::string> expectedPaths = {
        "Shaders/default",  "Shaders/fbo",      "Shaders/ui_font",     "Shaders/objectpicking", "Shaders/ui_texture",
        "Shaders/bright",   "Shaders/horiblur", "Shaders/vertiblur",   "Shaders/combi",         "Shaders/vignette",
        "Shaders/glitch",   "Shaders/finaloutput", "Shaders/YCrCbRGB", "Shaders/objectpicking_ui"};
    // Comparing whole vectors pins the length as well as the order. It is an ASSERT because the
    // loop below picks paths by index, and with a shifted table each contract would be held
    // against another program.
    ASSERT_EQ(std::vector<std::string>(std::begin(ShaderBasePaths), std::end(ShaderBasePaths)), expectedPaths);

    for (const ProgramContract& contract : Contracts()) {
        SCOPED_TRACE(ShaderBasePaths[contract.index]);
        Shader shader;
        // Stops the test on a failed build, so the uniform checks never run on a program that does
        // not exist.
        ASSERT_TRUE(shader.LoadFromFile(ShaderBasePaths[contract.index]));
        ASSERT_NE(shader.program, 0u);
        // A GL linker may drop a uniform the program does not use, so a name in the source is not
        // proof enough. EXPECT lets one run report all the missing names of a program.
        for (const std::string& name : contract.uniforms) EXPECT_TRUE(shader.Has(name.c_str())) << name;
        shader.Release();
    }
}

// Works like the test above, but the rows carry no index: row i belongs to FrameProgramPaths[i],
// so the two must be reordered together. The second and third rows differ only in uiTexture and
// uiLayerIndex, which the third lacks.
TEST(ShaderPrograms, TheFrameProgramsBuildWithTheUniformsTheFrameSets) {
    const std::vector<std::vector<std::string>> uniforms = {
        {"screenTexture", "layerIndex"},
        {"sceneTexture", "sceneLayerIndex", "blurTexture", "blurLayerIndex", "uiTexture", "uiLayerIndex",
         "bloomIntensity", "vignetteStrength", "vignetteRamp", "vignetteCenter"},
        {"sceneTexture", "sceneLayerIndex", "blurTexture", "blurLayerIndex", "bloomIntensity", "vignetteStrength",
         "vignetteRamp", "vignetteCenter"},
        {"batchTexture", "view", "projection"},
    };
    // Guards uniforms[i] below, which would read past the end if a path were added without its
    // row.
    ASSERT_EQ(uniforms.size(), FrameProgramCount);
    for (std::size_t i = 0; i < FrameProgramCount; ++i) {
        SCOPED_TRACE(FrameProgramPaths[i]);
        Shader shader;
        ASSERT_TRUE(shader.LoadFromFile(FrameProgramPaths[i]));
        for (const std::string& name : uniforms[i]) EXPECT_TRUE(shader.Has(name.c_str())) << name;
        shader.Release();
    }
}

// The temporary stream is closed at the end of the statement, so the text is on disk before the
// caller loads it. An existing file is replaced.
void WriteText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

TEST(ShaderPrograms, TheGraphicsManagerHoldsTheCachedProgramsInTableOrder) {
    GraphicsManager& graphics = StartedGraphics();
    ASSERT_EQ(graphics.shaders.size(), ShaderCount);
    for (std::size_t i = 0; i < ShaderCount; ++i) {
        SCOPED_TRACE(ShaderBasePaths[i]);
        // Without this, two null pointers would pass the comparisons below as equal.
        ASSERT_NE(graphics.Program(i), nullptr);
        // Compares addresses, not contents: the cache and the manager must hold the very same
        // Shader object, not two builds of one source.
        EXPECT_EQ(AssetManager::GetShader(RunningGame().assets, ShaderBasePaths[i]).get(), graphics.Program(i));
        EXPECT_EQ(graphics.shaders[i].get(), graphics.Program(i)) << "built in its place of the table";
    }

    // A second request is answered from the cache: the sources are not read again.
    const std::string base = "Shaders/cache_probe";
    // copy_file throws if the target exists, so a leftover probe file from an earlier run fails
    // the test here.
    std::filesystem::copy_file("Shaders/default.vert", base + ".vert");
    std::filesystem::copy_file("Shaders/default.frag", base + ".frag");
    const auto first = AssetManager::GetShader(RunningGame().assets, base);
    ASSERT_NE(first, nullptr);
    // With both sources gone a second read could not succeed, so getting the same object back can
    // only come from the cache.
    std::filesystem::remove(base + ".vert");
    std::filesystem::remove(base + ".frag");
    testing::internal::CaptureStderr();
    EXPECT_EQ(AssetManager::GetShader(RunningGame().assets, base), first);
    // Silence matters too: an attempt to read the removed files would have printed an error.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Meta files without a UUID line: each program is still its own cache entry.
TEST(ShaderPrograms, ProgramsWhoseMetaFilesHoldNoUuidAreNotConfused) {
    for (const char* base : {"Shaders/no_uuid_a", "Shaders/no_uuid_b"}) {
        std::filesystem::copy_file("Shaders/default.vert", std::string(base) + ".vert");
        // The twins share a vertex source but differ in the fragment source, so mixing them up
        // would give a visibly wrong program. Wrapping the literal in std::string makes this a
        // comparison of text and not of pointers.
        std::filesystem::copy_file(std::string(base == std::string("Shaders/no_uuid_a") ? "Shaders/default" : "Shaders/fbo") +
                                       ".frag",
                                   std::string(base) + ".frag");
        WriteText(std::string(base) + ".meta", "written by hand\n");
    }
    const auto a = AssetManager::GetShader(RunningGame().assets, "Shaders/no_uuid_a");
    const auto b = AssetManager::GetShader(RunningGame().assets, "Shaders/no_uuid_b");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    // Two distinct Shader objects could still wrap one GL program, so the program names are
    // compared as well.
    EXPECT_NE(a->program, b->program);
    // Asked again after b was loaded, to show that b did not take over the entry of a.
    EXPECT_EQ(AssetManager::GetShader(RunningGame().assets, "Shaders/no_uuid_a"), a);
}

// Meta files copied with their UUID: the programs stay apart, and the game maker hears of it.
TEST(ShaderPrograms, ProgramsWhoseMetaFilesShareAUuidAreNotConfused) {
    for (const char* base : {"Shaders/twin_a", "Shaders/twin_b"}) {
        std::filesystem::copy_file("Shaders/default.vert", std::string(base) + ".vert");
        std::filesystem::copy_file(std::string(base == std::string("Shaders/twin_a") ? "Shaders/default" : "Shaders/fbo") +
                                       ".frag",
                                   std::string(base) + ".frag");
        WriteText(std::string(base) + ".meta", "UUID: one-for-two\n");
    }
    // The capture spans both loads, because the clash can only be noticed once the second file
    // with the same UUID turns up.
    testing::internal::CaptureStderr();
    const auto a = AssetManager::GetShader(RunningGame().assets, "Shaders/twin_a");
    const auto b = AssetManager::GetShader(RunningGame().assets, "Shaders/twin_b");
    const std::string errors = testing::internal::GetCapturedStderr();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a->program, b->program);
    EXPECT_EQ(AssetManager::GetShader(RunningGame().assets, "Shaders/twin_b"), b);
    // Searches instead of comparing the whole output, so other messages may surround the warning.
    // The file loaded first is named first.
    EXPECT_NE(errors.find("[AssetManager] warning: Shaders/twin_a.meta and Shaders/twin_b.meta have the same UUID one-for-two"),
              std::string::npos)
        << errors;
}

// Writes the output c that GoodFragment reads, so the two link together and a case that replaces
// one of them fails for that stage alone.
const char* const GoodVertex = "#version 450 core\nlayout(location = 0) in vec3 p;\nout vec4 c;\n"
                               "void main() { c = vec4(1.0); gl_Position = vec4(p, 1.0); }\n";
const char* const GoodFragment = "#version 450 core\nin vec4 c;\nout vec4 o;\nvoid main() { o = c; }\n";

// One broken program: the sources to write, the heading the output must begin with, and words that
// must appear nowhere in it. The absent words show that no other stage was reported as failing.
struct FailureCase {
    const char* name;
    const char* vertex;   // null: no file
    const char* fragment; // null: no file
    std::string expectedHeading;
    std::vector<std::string> absent;
};

// Each case writes its sources, loads them by base path and inspects the captured output. In
// link_error the function missing() is declared but never defined, which GLSL accepts when
// compiling and rejects when linking.
TEST(ShaderPrograms, FailuresPrintTheirMessageOnStandardError) {
    const std::vector<FailureCase> cases = {
        {"missing_fragment", GoodVertex, nullptr, "ERROR::SHADER::FILE_NOT_SUCCESFULLY_READ\n", {"COMPILATION"}},
        {"missing_both", nullptr, nullptr, "ERROR::SHADER::FILE_NOT_SUCCESFULLY_READ\n", {"COMPILATION"}},
        {"vertex_error", "#version 450 core\nvoid main() { gl_Position = undefinedThing; }\n", GoodFragment,
         "ERROR::SHADER::VERTEX::COMPILATION_FAILED\n", {"FRAGMENT", "LINKING"}},
        {"fragment_error", GoodVertex, "#version 450 core\nout vec4 o;\nvoid main() { o = nonsense(); }\n",
         "ERROR::SHADER::FRAGMENT::COMPILATION_FAILED\n", {"VERTEX", "LINKING"}},
        {"link_error", GoodVertex, "#version 450 core\nin vec4 c;\nout vec4 o;\nvoid missing();\n"
                                   "void main() { missing(); o = c; }\n",
         "ERROR::SHADER::PROGRAM::LINKING_FAILED\n", {"COMPILATION"}},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string base = (GameFolder() / "Assets" / c.name).string();
        // A null source leaves the file unwritten, which is what makes the missing_* cases fail
        // while reading.
        if (c.vertex) WriteText(base + ".vert", c.vertex);
        if (c.fragment) WriteText(base + ".frag", c.fragment);
        Shader shader;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(shader.LoadFromFile(base));
        const std::string printed = testing::internal::GetCapturedStderr();
        // rfind with position 0 can match only at the start, so this tests for a prefix: nothing
        // may be printed before the heading.
        EXPECT_EQ(printed.rfind(c.expectedHeading, 0), 0u) << printed;
        const bool hasLog = c.expectedHeading.find("COMPILATION") != std::string::npos ||
                            c.expectedHeading.find("LINKING") != std::string::npos;
        if (hasLog) {
            // The extra 1 keeps a lone trailing newline from counting as a log. The linking
            // heading is 39 characters with its newline, so at least 41 must be printed.
            EXPECT_GT(printed.size(), c.expectedHeading.size() + 1) << "the info log follows the heading";
        }
        // The search covers the driver's info log as well as the headings, and is case-sensitive.
        for (const std::string& word : c.absent) EXPECT_EQ(printed.find(word), std::string::npos) << word;
        EXPECT_EQ(shader.program, 0u);
    }
}

} // namespace
