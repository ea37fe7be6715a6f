// From saving a changed script to the new code's first OnUpdate in a running game, against the bare
// build tool compiling the same change of the same project with the same arguments, in the same run.
// Then, in the same game: the carrying of changed field values over a reload of 2000 script objects
// with 10 fields each, against the same reload that starts every field afresh; and the time from
// saving an image to its new pixels in the GL, against the upload of the same image at load.
// Prints "ratio: X" (save-to-running over the bare build, medians) last.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <glad/gl.h>

#include "assets/AssetManager.h"
#include "assets/Texture.h"
#include "assets/TextureArrays.h"
#include "platform/Process.h"
#include "scene/RunState.h"
#include "scene/SceneManager.h"
#include "scripting/HotReload.h"
#include "scripting/ScriptHost.h"
#include "tests/hot_reload/HotReloadGame.h"
#include "tests/support/RunningGame.h"

using namespace vesk;
using reload::Game;
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

namespace fs = std::filesystem;

namespace {

// Counted rounds of the reload measurement; the warm-up round comes on top. Odd, so the median is
// a measured value.
constexpr int Rounds = 7;

// The temporary stream closes at the end of the statement, so the text has been handed to the
// system before the function returns and a timed wait can start.
void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Asks the live script object rather than the build, so a new number shows that the new code has
// been loaded and has an object. Returns -1 while there is no object or no readable field, which
// matches none of the versions written here.
std::int32_t RunningVersion() {
    unsigned char buffer[16] = {};
    auto instance = ScriptHost::GetInstance(Game::Probe());
    if (!instance || !instance->ReadField("version", buffer)) return -1;
    std::int32_t version = 0;
    std::memcpy(&version, buffer, sizeof version);
    return version;
}

// Sorts its own copy. The list must not be empty; with an even count, as for the image rounds, it
// gives the upper middle value.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The build tool's and the engine's lines would bury the figures: they go to a file.
class Quiet {
public:
    // Works on the descriptors, not the C++ streams, so the output of child processes such as the
    // build tool goes to the file as well. The flush comes first, or text already buffered would
    // end up in the log.
    explicit Quiet(const fs::path& file) {
        std::fflush(nullptr);
        saved = {dup(STDOUT_FILENO), dup(STDERR_FILENO)};
        const int target = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(target, STDOUT_FILENO);
        dup2(target, STDERR_FILENO);
        close(target);
    }
    // Flushes while the descriptors still point at the log; done after the dup2 calls, the
    // buffered lines would appear among the figures.
    ~Quiet() {
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
        dup2(saved[0], STDOUT_FILENO);
        dup2(saved[1], STDERR_FILENO);
        close(saved[0]);
        close(saved[1]);
    }

private:
    // The original descriptors, stdout at 0 and stderr at 1.
    std::vector<int> saved;
};

// Counted reloads of each kind, with and without carrying.
constexpr int CarryRounds = 5;
constexpr int Instances = 2000;

// Ten fields of the kinds a game keeps, each changed by every frame.
const char* ManySource = R"(using ScriptCore;
using System.Collections.Generic;
namespace Reload
{
    public enum Tone { Low, High }
    public class Many : Entity
    {
        public int a = 1; public float b = 2; public double c = 3; public bool d; public string e = "e";
        public Core.Vector2 f; public Tone g; public int[] h = {1, 2}; public List<int> i = new List<int> {3};
        public Entity j;
        void OnUpdate(float s)
        {
            a++; b += 1; c += 1; d = !d; e = "x" + a; f = new Core.Vector2(a, a); g = Tone.High; h[0] = a; i[0] = a; j = this;
        }
    }
}
)";

// Builds the scene as JSON text, with a comma before each entity except the first. Each entity
// carries one script, so the number of script objects must come out as `Instances`.
std::string ManyScene() {
    std::string text = R"({"Entities": [)";
    for (int i = 0; i < Instances; ++i)
        text += std::string(i ? "," : "") + R"({"Active": true, "Components": {"Name": {"name": "Many"},
            "Transform": {"scale": {"x": 1.0, "y": 1.0, "z": 1.0}}, "ScriptComponent": {"className": "Reload.Many"}}})";
    return text + "]}";
}

// Fit for 4-byte fields only, as just that much of the buffer is copied out. The -1 for a missing
// object or field lies below the thresholds its callers wait for, so it reads as "not yet".
std::int32_t FieldOf(Entity entity, const char* name) {
    unsigned char buffer[16] = {};
    auto instance = ScriptHost::GetInstance(entity);
    if (!instance || !instance->ReadField(name, buffer)) return -1;
    std::int32_t value = 0;
    std::memcpy(&value, buffer, sizeof value);
    return value;
}

// Swap times (after the build) of reloads with and without the carrying; false when a reload did not
// keep, or did not drop, what it should.
bool MeasureCarry(std::vector<double>& with, std::vector<double>& without, std::vector<double>& carry,
                  std::string& problem) {
    // Written first: not the running scene, its save is only noted.
    Write(Game::Root() / "Assets/Scenes/Many.scene", ManyScene());
    // Noted before the save, so the reload it sets off cannot be missed, however soon it comes.
    const std::uint64_t before = GetHotReloadCounts().reloads;
    Write(Game::Sources() / "Many.cs", ManySource);
    if (!Game::RunUntil([&] { return GetHotReloadCounts().reloads > before; }, std::chrono::seconds(30))) {
        problem = "Many.cs was not built";
        return false;
    }
    RunningGame().scenes.LoadScene("../Assets/Scenes/Many.scene");
    RunningGame().run.engineMode = 1;
    // Checked up front because the later figures are per 2000 objects; leftovers of another scene
    // or objects that failed to start would distort them.
    if (ScriptHost::InstanceCount() != Instances) {
        problem = "the scene has " + std::to_string(ScriptHost::InstanceCount()) + " script objects";
        return false;
    }
    const Entity last = static_cast<Entity>(Instances - 1); // the loading screen has no entities
    // Rounds 0 to 10: 0 is the warm-up, the odd ones keep fields and the even ones drop them, five
    // of each. Taking turns spreads any drift of the machine over both kinds.
    for (int round = 0; round <= 2 * CarryRounds; ++round) {
        const bool keep = round % 2 == 1;
        // Lets frames run until `a` is well away from its starting value 1, as kept and fresh
        // fields would otherwise look alike. A timeout is not tested here; the check of `counted`
        // below catches an object that never counted.
        Game::RunUntil([&] { return FieldOf(last, "a") > 3; }, std::chrono::seconds(5));
        const std::int32_t counted = FieldOf(last, "a");
        ScriptHost::SetKeepsFields(keep);
        const bool reloaded = ScriptHost::ReloadScripts();
        // Put back before any return, so a failed round does not leave the game dropping fields.
        ScriptHost::SetKeepsFields(true);
        // No frame runs between the two readings, so `a` must be exactly the old count when kept
        // and exactly 1 when not.
        const std::int32_t after = FieldOf(last, "a");
        const ScriptHost::ReloadTimings timings = ScriptHost::LastReloadTimings();
        // A keeping round must also report 2000 * 10 = 20000 fields, which covers the objects and
        // fields that reading `a` of one object does not.
        if (!reloaded || counted <= 1 || after != (keep ? counted : 1) ||
            (keep && timings.kept != static_cast<std::size_t>(Instances) * 10)) {
            problem = "round " + std::to_string(round) + ": a was " + std::to_string(counted) + " before and " +
                      std::to_string(after) + " after, " + std::to_string(timings.kept) + " fields kept";
            return false;
        }
        if (round == 0) continue; // warms both up
        (keep ? with : without).push_back(timings.swapMs);
        if (keep) carry.push_back(timings.carryMs);
    }
    Game::LoadScene();
    return true;
}

// The first pixel of the texture's layer, read back from the GL.
std::uint32_t FirstPixel(const Texture& texture) {
    std::uint32_t pixel = 0;
    // The layer is the z offset of a 1x1x1 region. Reading from the GL itself shows that the new
    // pixels have arrived there, not merely that the file was decoded.
    glGetTextureSubImage(RunningGame().graphics.textureArrays[texture.arrayIndex].id, 0, 0, 0, static_cast<GLint>(texture.layer), 1, 1, 1,
                         GL_RGBA, GL_UNSIGNED_BYTE, sizeof pixel, &pixel);
    return pixel;
}

// Swaps one asset between two images that differ in a marker pixel, and times how long each save
// takes to show in the GL. Each round also times a plain load of the same picture as the
// reference.
bool MeasureImage(std::vector<double>& saves, std::vector<double>& uploads, std::string& problem) {
    const fs::path image = Game::Root() / "Assets/big.png";
    const std::string colours[] = {"#ff0000", "#00ff00"};
    // The same red and green as read back on a little-endian machine: bytes ff 00 00 ff form
    // 0xff0000ff.
    const std::uint32_t pixels[] = {0xff0000ffu, 0xff00ff00u};
    // The marker goes into the bottom left corner, at 0,511, because that is the texel FirstPixel
    // gets back from a loaded image. The rest is a fractal pattern, so decoding has real work to
    // do.
    for (int i = 0; i < 2; ++i)
        if (std::system(("/usr/bin/convert -size 512x512 plasma:fractal -fill '" + colours[i] +
                         "' -draw 'point 0,511' PNG32:'" + Game::Root().string() + "/big" + std::to_string(i) +
                         ".png' >/dev/null 2>&1")
                            .c_str()) != 0) {
            problem = "ImageMagick made no image";
            return false;
        }
    fs::copy_file(Game::Root() / "big0.png", image, fs::copy_options::overwrite_existing);
    AssetManager::CreateMetaFile("../Assets/big.png");
    const std::string uuid = AssetManager::ReadUUIDFromMeta("../Assets/big.png");
    // Entered by hand, so that GetTexture can find the file under its new identifier.
    RunningGame().assets.paths[uuid] = "../Assets/big.png";
    const std::shared_ptr<Texture> texture = AssetManager::GetTexture(RunningGame().assets, uuid);
    if (!texture || FirstPixel(*texture) != pixels[0]) {
        problem = "the image did not load";
        return false;
    }
    // The asset starts as image 0 and round 1 saves image 1, so each save changes the marker. Of
    // the 15 rounds the first is dropped, which leaves 14.
    for (int round = 1; round <= 2 * Rounds + 1; ++round) {
        const int next = round % 2;
        // The reference: the same file decoded and uploaded as a scene load does.
        const auto loadStart = Clock::now();
        Texture loaded(&RunningGame().graphics.textureArrays);
        const bool loadedOk = loaded.LoadFromFile("../big" + std::to_string(next) + ".png");
        // Waits for the GL to finish; otherwise the clock could stop with the upload still queued.
        glFinish();
        const double uploadMs = Ms(Clock::now() - loadStart).count();
        // Copied under another name in the same folder and then renamed, so the watched file
        // changes in one step and is never seen half written. The clock starts after the copy,
        // which is thus not part of the figure.
        const fs::path temporary = Game::Root() / "Assets/big.png.saving";
        fs::copy_file(Game::Root() / ("big" + std::to_string(next) + ".png"), temporary,
                      fs::copy_options::overwrite_existing);
        const auto saved = Clock::now();
        fs::rename(temporary, image);
        if (!loadedOk ||
            !Game::RunUntil([&] { return FirstPixel(*texture) == pixels[next]; }, std::chrono::seconds(10))) {
            problem = "the saved image did not reach the GL in round " + std::to_string(round);
            return false;
        }
        if (round == 1) continue;
        saves.push_back(Ms(Clock::now() - saved).count());
        uploads.push_back(uploadMs);
    }
    return true;
}

} // namespace

int main() {
    const fs::path log = fs::temp_directory_path() / "vesk-bench-hot-reload.log";
    std::vector<double> reloads, bare, carryWith, carryWithout, carryOnly, imageSaves, imageUploads;
    bool ok = true;
    std::string problem;
    {
        // Lives only in this block. The figures are printed after it closes, when stdout is the
        // caller's again.
        Quiet quiet(log);
        if (!Game::Start(problem)) ok = false;

        // The reference: the same project, unwatched, in a game folder of its own beside the game.
        const fs::path bareGame = Game::Root() / "bare";
        const fs::path bareSources = bareGame / "SandBoxProject/SandBox/SandBox";
        const fs::path bareOutput = bareGame / "bin/tmp_build/";
        fs::create_directories(bareSources);
        fs::create_directories(bareGame / "Assets/Scripts");
        fs::copy_file(Game::Root() / "Assets/Scripts/ScriptCore.dll", bareGame / "Assets/Scripts/ScriptCore.dll");
        // Takes the files at the top level only; subfolders are left behind.
        for (const auto& file : fs::directory_iterator(Game::Sources()))
            if (file.is_regular_file()) fs::copy_file(file.path(), bareSources / file.path().filename());
        // Output and intermediate files get folders of their own, so this build neither reuses nor
        // disturbs what the game's build makes.
        const std::vector<std::string> bareBuild = {ManagedBuildTool(), "/nologo", "/v:minimal", "/p:Configuration=Debug",
                                                    "/p:OutputPath=" + bareOutput.string(),
                                                    "/p:IntermediateOutputPath=" + (bareOutput / "obj/").string(),
                                                    (bareSources / "SandBox.csproj").string()};

        int version = 1;
        // Round 0 warms both sides up (the first run of the tool reads everything from disk) and is not counted.
        for (int round = 0; ok && round <= Rounds; ++round) {
            // A new number each round makes the source differ from the last one, so neither side
            // can skip the compile as up to date.
            ++version;
            const std::uint64_t before = GetHotReloadCounts().reloads;
            const auto saved = Clock::now();
            Write(Game::Sources() / "Probe.cs", reload::ProbeSource(version));
            // The count must rise by exactly one: a save that set off two reloads would make the
            // time mean something else.
            if (!Game::RunUntil([&] { return RunningVersion() == version; }, std::chrono::seconds(30)) ||
                GetHotReloadCounts().reloads != before + 1) {
                problem = "the game did not run the saved code of round " + std::to_string(round);
                ok = false;
                break;
            }
            const double reloadMs = Ms(Clock::now() - saved).count();
            Game::RunFor(std::chrono::milliseconds(100)); // the watcher settles before the next save

            // Saved only after the game has finished its reload, so the two builds do not compete
            // for the machine.
            Write(bareSources / "Probe.cs", reload::ProbeSource(version));
            const auto started = Clock::now();
            const ProcessResult built = RunProcess(bareBuild);
            const double bareMs = Ms(Clock::now() - started).count();
            // The file is checked as well as the exit state, so a run that produced no library
            // does not pass as a fast build.
            if (!built.Succeeded() || !fs::exists(bareOutput / "SandBox.dll")) {
                problem = "the bare build failed: " + built.error;
                ok = false;
                break;
            }
            if (round == 0) continue;
            reloads.push_back(reloadMs);
            bare.push_back(bareMs);
        }
        // Each part runs only if those before it succeeded, so `problem` keeps the first failure.
        if (ok && !MeasureCarry(carryWith, carryWithout, carryOnly, problem)) ok = false;
        if (ok && !MeasureImage(imageSaves, imageUploads, problem)) ok = false;
        // Stopped inside the block, after failures too, so that what the game prints while closing
        // also goes to the log.
        Game::Stop();
    }
    if (!ok) {
        std::cerr << "bench_hot_reload: " << problem << " (the engine's output is in " << log.string() << ")\n";
        return 1;
    }
    // From here on each list has entries, since a failed part has already returned; the medians
    // and the min and max depend on that.
    const double reloadMedian = Median(reloads), bareMedian = Median(bare);
    std::printf("save to the new code's first OnUpdate: %.0f ms (median of %d; min %.0f, max %.0f)\n", reloadMedian,
                Rounds, *std::min_element(reloads.begin(), reloads.end()),
                *std::max_element(reloads.begin(), reloads.end()));
    std::printf("bare %s on the same change: %.0f ms (median; min %.0f, max %.0f)\n", ManagedBuildTool().c_str(),
                bareMedian, *std::min_element(bare.begin(), bare.end()), *std::max_element(bare.begin(), bare.end()));
    const double with = Median(carryWith), without = Median(carryWithout);
    // Gives the cost of carrying twice: as the difference between the two medians, and as the time
    // the reload itself reported for it.
    std::printf("reload of %d script objects (after the build): %.1f ms keeping %d changed fields each, %.1f ms "
                "starting afresh; the carrying costs %.1f ms (capture and restore %.1f ms; at most 50 ms)\n",
                Instances, with, 10, without, with - without, Median(carryOnly));
    const double save = Median(imageSaves), upload = Median(imageUploads);
    // The target allows for the quiet time on top of twice the upload: an upload of 10 ms gives 20
    // ms plus that wait.
    std::printf("512x512 image saved to its new pixels in the GL: %.1f ms; its upload at load: %.1f ms "
                "(target at most 2 x %.1f + %lld ms quiet time = %.1f ms)\n",
                save, upload, upload, static_cast<long long>(SaveQuietTime.count()),
                2 * upload + static_cast<double>(SaveQuietTime.count()));
    // Above 1, saving to running takes longer than the bare build alone.
    std::printf("ratio: %.3f\n", reloadMedian / bareMedian);
    return 0;
}
