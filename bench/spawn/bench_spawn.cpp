// Run-time entities: a 3-entity prefab (each a sprite with a body, a box and a script) instantiated and
// destroyed 10,000 times a second of game time (167 copies a frame, each destroyed in the next frame) for
// 600 frames in a running scene. The reference makes the same entities through the lowest-level calls
// the engine has (create the entities, attach the records, link the children, make the meshes, build
// the script objects and run OnInit) and destroys them the same way, so the ratio is the cost of the
// prefab path (finding the parsed prefab, reading it, fresh uuids, remapping) over the work it cannot
// avoid. Between the timed parts each frame runs a physics step and the meshes' update. Either side
// fails, printing no ratio, when an entity is left over, an id leaks, a destroyed entity's mesh stays
// in its batch or a script did not start once with its scene value.
//
// With --soak SECONDS the engine side churns that long (game time) and the resident memory after the
// first 10 s and at the end are compared: more than 5 % of growth, or entities left over, fail.
#include <fcntl.h>
#include <unistd.h>

#include <glad/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/Application.h"
#include "bench/scene/InstructionCount.h"
#include "ecs/Coordinator.h"
#include "physics/PhysicsRecords.h"
#include "physics/PhysicsSystem.h"
#include "physics/Rigidbody.h"
#include "render/GLLimits.h"
#include "render/GraphicsManager.h"
#include "render/RenderRecords.h"
#include "render/RenderSystem.h"
#include "scene/Prefab.h"
#include "scene/RunState.h"
#include "scene/SceneManager.h"
#include "scripting/ScriptHost.h"
#include "tests/support/GameFolder.h"
#include "tests/support/RunningGame.h"
#include "transform/TransformSystem.h"

using namespace vesk;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int Frames = 600;
constexpr int Rounds = 3;
constexpr double CopiesPerSecond = 10000.0;
constexpr double FrameSeconds = 1.0 / 60.0;
constexpr const char* PrefabPath = "../Assets/Spawn.prefab";
constexpr int Weight = 3; // the scripts' scene value; each OnInit adds it once

std::string Piece(const char* name, unsigned uuid, unsigned parent, float x, float y) {
    const auto n = [](float v) { return std::to_string(v); };
    return std::string(R"({"Active": true, "Components": {"Name": {"name": ")") + name +
           R"("}, "Transform": {"uuid": )" + std::to_string(uuid) + R"(, "parentUUID": )" +
           std::to_string(parent) + R"(, "position": {"x": )" + n(x) + R"(, "y": )" + n(y) +
           R"(, "z": 0.0}, "localPosition": {"x": )" + n(x) + R"(, "y": )" + n(y) +
           R"(, "z": 0.0}, "scale": {"x": 16.0, "y": 16.0, "z": 1.0}}, "Renderer": {"mesh": 3}, "Rigidbody2D": {"pos": {"x": )" +
           n(x) + R"(, "y": )" + n(y) + R"(}, "mass": 1.0}, "AABBCollider2D": {"min": {"x": )" + n(x - 8) +
           R"(, "y": )" + n(y - 8) + R"(}, "max": {"x": )" + n(x + 8) + R"(, "y": )" + n(y + 8) +
           R"(}}, "ScriptComponent": {"className": "Bench.Spawned", "parameters": {"weight": {"type": "Int", "value": )" +
           std::to_string(Weight) + "}}}}}";
}

std::string PrefabText() {
    return R"({"Entities": [)" + Piece("Spawn", 900, 0, 0, 0) + "," + Piece("Spawn Left", 901, 900, -20, 0) +
           "," + Piece("Spawn Right", 902, 900, 20, 0) + "]}";
}

// Where copy k goes: spread over the grid's cells so the physics step has pairs to look at.
vec2 PlaceOf(long k) {
    return {static_cast<float>(k % 40) * 60.0f - 240.0f, static_cast<float>(k / 40 % 20) * 50.0f};
}

std::size_t MeshesInWorldBatches(GraphicsManager& graphics) {
    std::size_t count = 0;
    for (BatchId id = 0; id < SortingLayerCount && id < graphics.batches.size(); ++id)
        count += graphics.batches[id].meshIds.size();
    return count;
}

long ResidentKilobytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The lowest-level making of one copy: what the prefab's three entities are, built by hand.
struct HandMade {
    Coordinator& coordinator;
    EngineSystems& systems;
    std::vector<Entity> made;

    Entity Make(vec2 at) {
        made.clear();
        static const vec2 offsets[3] = {{0, 0}, {-20, 0}, {20, 0}};
        static const char* names[3] = {"Spawn", "Spawn Left", "Spawn Right"};
        for (int i = 0; i < 3; ++i) {
            const Entity e = coordinator.BeginEntity();
            if (e == NoEntity) return NoEntity;
            const vec2 p = at + offsets[i];
            coordinator.Attach(e, Name{names[i], {}, {}});
            Transform t;
            t.position = {p.x, p.y, 0};
            t.localPosition = {offsets[i].x, offsets[i].y, 0};
            t.scale = t.localScale = {16, 16, 1};
            coordinator.Attach(e, std::move(t));
            Renderer renderer;
            renderer.mesh = 3;
            coordinator.Attach(e, renderer);
            Rigidbody2D body;
            body.pos = body.prevPos = p;
            body.mass = 1;
            AddBaseForces(body);
            coordinator.Attach(e, std::move(body));
            AABBCollider2D box;
            box.min = p - vec2{8, 8};
            box.max = p + vec2{8, 8};
            InitColliderMeasures(box, {p.x, p.y, 0});
            coordinator.Attach(e, std::move(box));
            coordinator.Attach(e, ScriptComponent{"Bench.Spawned"});
            coordinator.FinishEntity(e);
            made.push_back(e);
        }
        for (int i = 1; i < 3; ++i) {
            coordinator.GetComponent<Transform>(made[i]).parent = made[0];
            coordinator.GetComponent<Transform>(made[0]).children.push_back(made[i]);
        }
        for (Entity e : made)
            systems.renderSystem->MakeMesh(e, coordinator.GetComponent<Renderer>(e), false);
        for (Entity e : made) {
            ScriptHost::CreateInstanceIfMissing(e);
            if (auto instance = ScriptHost::GetInstance(e)) {
                std::uint8_t value[FieldBufferSize] = {};
                std::memcpy(value, &Weight, sizeof Weight);
                instance->WriteField("weight", value);
            }
        }
        for (Entity e : made)
            ScriptHost::CallInit(e);
        return made[0];
    }
};

struct Churn {
    Churn(SceneManager& scenes, Coordinator& coordinator, EngineSystems& systems, bool prefabPath)
        : scenes(scenes), coordinator(coordinator), systems(systems), prefabPath(prefabPath) {}

    SceneManager& scenes;
    Coordinator& coordinator;
    EngineSystems& systems;
    bool prefabPath;
    HandMade hand{coordinator, systems, {}};
    std::vector<Entity> alive; // roots made in the last frame
    std::vector<Entity> next;
    long copies = 0;
    bool scriptsRight = true;

    Entity MakeOne() {
        const vec2 at = PlaceOf(copies++);
        return prefabPath ? InstantiatePrefab(scenes, PrefabPath, at) : hand.Make(at);
    }

    // The timed part of a frame: this frame's copies made, the last frame's destroyed.
    void SpawnAndDestroy(int count) {
        next.clear();
        for (int i = 0; i < count; ++i)
            next.push_back(MakeOne());
        for (Entity root : alive)
            coordinator.RequestDestroy(root);
        scenes.DestroyRequested();
        alive.swap(next);
    }

    // The copies of one frame with their scripts started once with the scene value.
    bool Check() {
        for (Entity root : alive) {
            if (root == NoEntity) return false;
            const Transform* t = coordinator.Find<Transform>(root);
            if (!t || t->children.size() != 2) return false;
            for (Entity e : {root, t->children[0], t->children[1]}) {
                auto instance = ScriptHost::GetInstance(e);
                std::uint8_t value[FieldBufferSize] = {};
                int inits = 0;
                if (!instance || !instance->ReadField("inits", value)) return false;
                std::memcpy(&inits, value, sizeof inits);
                if (inits != Weight) return false;
            }
        }
        return true;
    }

    void UntimedFrame() {
        coordinator.BeginFrame();
        systems.physicsSystem->Update(FrameSeconds);
        systems.transformSystem->Update();
        systems.renderSystem->UpdateMeshes();
    }

    static int CountInFrame(int frame) {
        return static_cast<int>(static_cast<long>((frame + 1) * CopiesPerSecond * FrameSeconds) -
                                static_cast<long>(frame * CopiesPerSecond * FrameSeconds));
    }

    // `frames` frames; the seconds spent making and destroying.
    double Run(int frames) {
        double seconds = 0;
        for (int frame = 0; frame < frames; ++frame) {
            UntimedFrame();
            const auto start = Clock::now();
            SpawnAndDestroy(CountInFrame(frame));
            seconds += std::chrono::duration<double>(Clock::now() - start).count();
            if (frame == 0 || frame == frames - 1) scriptsRight = scriptsRight && Check();
        }
        return seconds;
    }

    // Every copy destroyed; true when nothing is left over.
    bool Finish(std::uint32_t sceneCount, Entity idBoundLimit, std::string& problem) {
        for (Entity root : alive)
            coordinator.RequestDestroy(root);
        scenes.DestroyRequested();
        alive.clear();
        UntimedFrame();
        if (!scriptsRight)
            problem = "a copy's scripts did not start once with their scene value";
        else if (coordinator.GetLivingEntityCount() != sceneCount)
            problem = "entities are left over";
        else if (coordinator.IdBound() > idBoundLimit)
            problem = "ids leak: the highest id keeps growing";
        else if (MeshesInWorldBatches(scenes.graphics) != 0)
            problem = "a destroyed entity's mesh stays in its batch";
        else if (ScriptHost::InstanceCount() != 0)
            problem = "script objects are left over";
        else if (!systems.physicsSystem->entities.empty())
            problem = "bodies are left in the physics step";
        return problem.empty();
    }
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    const bool countInstructions = argc == 2 && std::strcmp(argv[1], "--count-instructions") == 0;
    const double soakSeconds = argc == 3 && std::strcmp(argv[1], "--soak") == 0 ? std::atof(argv[2]) : 0.0;
    const fs::path previous = fs::current_path();
    GameFolder game;
    game.Link("Assets/Scripts/ScriptCore.dll", VESK_BENCH_SCRIPTCORE_DLL);
    game.Link("SandBoxProject/Assets/Scripts/SandBox.dll", VESK_BENCH_SANDBOX_DLL);
    game.Write("Assets/Spawn.prefab", PrefabText());
    game.Write("Assets/Scenes/Empty.scene", R"({"Entities": []})");
    fs::create_directories(game.Bin() / "Shaders");
    for (const auto& entry : fs::directory_iterator(VESK_SHADER_SOURCE_DIR))
        fs::copy_file(entry.path(), game.Bin() / "Shaders" / entry.path().filename());
    fs::current_path(game.Bin());

    GetApplication().window = std::make_unique<AppWindow>("spawn bench", 160, 90, false);
    if (!GetWindowHandle() || !gladLoadGL(glfwGetProcAddress)) {
        std::fprintf(stderr, "no GL context: run under an X server (xvfb-run)\n");
        return 1;
    }
    RunningGame().graphics.textureArrays.limits = ArrayLimits(QueryGLLimits());
    // Class discovery prints a line per script field; keep them out of the result.
    std::fflush(stdout);
    const int savedStdout = dup(STDOUT_FILENO);
    const int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, STDOUT_FILENO);
    ScriptHost::StartRuntime();
    std::fflush(stdout);
    dup2(savedStdout, STDOUT_FILENO);
    close(devNull);
    close(savedStdout);

    SceneManager& scenes = RunningGame().scenes;
    scenes.scripts = &ScriptHostSceneScripts();
    scenes.isFirstLoad = true;
    scenes.LoadScene("../Assets/Scenes/Empty.scene");
    scenes.run.engineMode = 1;
    Coordinator& coordinator = scenes.coordinator;
    EngineSystems& systems = *scenes.systems;
    const std::uint32_t sceneCount = coordinator.GetLivingEntityCount();
    // Two frames of copies live at most while one is destroyed; ids are reused from the next frame.
    const Entity idBoundLimit = sceneCount + 3 * 2 * (Churn::CountInFrame(0) + 1) + 3;

    int status = 0;
    std::string problem;
    if (soakSeconds > 0) {
        Churn churn{scenes, coordinator, systems, true};
        churn.Run(600);
        const long after10 = ResidentKilobytes();
        churn.Run(static_cast<int>(soakSeconds * 60) - 600);
        const long atEnd = ResidentKilobytes();
        const bool clean = churn.Finish(sceneCount, idBoundLimit, problem);
        std::printf("resident memory after 10 s: %ld kB, after %.0f s: %ld kB (%+.2f %%)\n", after10,
                    soakSeconds, atEnd,
                    100.0 * (static_cast<double>(atEnd) / static_cast<double>(after10) - 1.0));
        if (!clean) std::printf("%s\n", problem.c_str());
        status = clean && atEnd <= after10 * 105 / 100 ? 0 : 1;
    } else if (countInstructions) {
        // The child under callgrind: one frame of each side, counted, after a frame to warm up.
        Churn engine{scenes, coordinator, systems, true};
        engine.Run(2);
        engine.UntimedFrame();
        bench::CountRegion("engine", [&] { engine.SpawnAndDestroy(Churn::CountInFrame(0)); });
        status = engine.Finish(sceneCount, idBoundLimit, problem) ? 0 : 1;
        Churn reference{scenes, coordinator, systems, false};
        reference.Run(2);
        reference.UntimedFrame();
        bench::CountRegion("reference", [&] { reference.SpawnAndDestroy(Churn::CountInFrame(0)); });
        status |= reference.Finish(sceneCount, idBoundLimit, problem) ? 0 : 1;
        if (status != 0) std::fprintf(stderr, "%s\n", problem.c_str());
    } else {
        std::vector<double> ours, theirs;
        long made = 0;
        for (int round = 0; round < Rounds && problem.empty(); ++round) {
            Churn engine{scenes, coordinator, systems, true};
            ours.push_back(engine.Run(Frames));
            made = engine.copies;
            if (!engine.Finish(sceneCount, idBoundLimit, problem)) problem = "prefab path: " + problem;
            Churn reference{scenes, coordinator, systems, false};
            theirs.push_back(reference.Run(Frames));
            if (problem.empty() && !reference.Finish(sceneCount, idBoundLimit, problem))
                problem = "reference: " + problem;
        }
        if (!problem.empty()) {
            std::printf("%s\n", problem.c_str());
            status = 1;
        } else {
            const double engineSeconds = Median(ours), referenceSeconds = Median(theirs);
            const double entities = static_cast<double>(made) * 3;
            std::printf(
                "%ld copies of a 3-entity prefab in %d frames: prefab path %.1f ms (%.2f us per entity), "
                "hand-made %.1f ms (%.2f us per entity)\n",
                made, Frames, engineSeconds * 1e3, engineSeconds * 1e6 / entities, referenceSeconds * 1e3,
                referenceSeconds * 1e6 / entities);
            const auto instructions = bench::CountInChild("--count-instructions");
            if (instructions.contains("engine") && instructions.contains("reference")) {
                const double copies = Churn::CountInFrame(0);
                std::printf("instructions of one frame (callgrind): prefab path %.0f per copy, hand-made "
                            "%.0f per copy, "
                            "instruction ratio: %.3f\n",
                            static_cast<double>(instructions.at("engine")) / copies,
                            static_cast<double>(instructions.at("reference")) / copies,
                            static_cast<double>(instructions.at("engine")) /
                                static_cast<double>(instructions.at("reference")));
            } else {
                std::printf("instructions: not counted (valgrind did not run this benchmark)\n");
            }
            std::printf("ratio: %.3f\n", engineSeconds / referenceSeconds);
        }
    }
    scenes.ExitCurrentScene();
    ScriptHost::StopRuntime();
    GetApplication().window.reset();
    fs::current_path(previous);
    return status;
}
