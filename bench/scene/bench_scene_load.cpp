// Loading a level-sized scene (2000 entities with a name, transform, sprite, box and body) through
// the scene loader, against two references on the same file: reading, parsing (a copying parse) and
// walking it with RapidJSON, and the fair floor of what a load must do: an in-place parse and the
// same records stored from it, read by known keys without a check. Both run in the same process on
// the same file; the wall-time ratio against the fair one is printed last, and the instructions of
// one load of each side are counted by callgrind in a child run of this program.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include <rapidjson/document.h>
#include <unistd.h>

#include "ecs/Coordinator.h"
#include "physics/LayerTable.h"
#include "physics/PhysicsRecords.h"
#include "physics/PhysicsSystem.h"
#include "physics/Rigidbody.h"
#include "render/RenderRecords.h"
#include "scene/SceneLoader.h"
#include "bench/scene/InstructionCount.h"
#include "scene/SceneManager.h"
#include "tests/support/RunningGame.h"

using namespace vesk;

namespace {

constexpr int LevelEntities = 2000;

// Builds the file both sides read. LoadedAsWritten repeats the same formulas, so a change to a
// value here has to be made there too.
std::string LevelScene(int entities) {
    std::string json = "{\"Entities\":[";
    // Has to hold one entity's complete text: snprintf cuts off what does not fit, which would
    // leave broken JSON.
    char buffer[1024];
    for (int i = 0; i < entities; ++i) {
        // Tile 123 is in column 23 of row 2, so x is 920.5 and y is 80.5, and its box runs from
        // 900.5 to 940.5 in x. One decimal writes such halves exactly, which lets the loaded
        // floats be compared with ==.
        const float x = static_cast<float>(i % 50) * 40.0f + 0.5f;
        const float y = static_cast<float>(i / 50) * 40.0f + 0.5f;
        std::snprintf(buffer, sizeof buffer,
                      "%s{\"Active\":true,\"Tag\":\"Ground\",\"Layer\":%d,\"Components\":{"
                      "\"Name\":{\"name\":\"Tile %d\",\"prefabID\":\"\",\"prefabPath\":\"\"},"
                      "\"Transform\":{\"uuid\":%d,\"parentUUID\":0,"
                      "\"position\":{\"x\":%.1f,\"y\":%.1f,\"z\":0.0},\"scale\":{\"x\":40.0,\"y\":40.0,\"z\":1.0},"
                      "\"rotation\":{\"x\":0.0,\"y\":0.0,\"z\":0.0},\"localPosition\":{\"x\":0.0,\"y\":0.0,\"z\":0.0},"
                      "\"localScale\":{\"x\":1.0,\"y\":1.0,\"z\":1.0},\"localRotation\":{\"x\":0.0,\"y\":0.0,\"z\":0.0}},"
                      "\"Renderer\":{\"mesh\":3,\"isAnimated\":false,"
                      "\"textureFile\":\"19362e7adb5-f5d82ff0869c4802-662bdabeda82c652\",\"sortingLayer\":2},"
                      "\"AABBCollider2D\":{\"bounciness\":0.0,\"isTrigger\":false,"
                      "\"min\":{\"x\":%.1f,\"y\":%.1f},\"max\":{\"x\":%.1f,\"y\":%.1f}},"
                      "\"Rigidbody2D\":{\"pos\":{\"x\":%.1f,\"y\":%.1f},\"vel\":{\"x\":0.0,\"y\":0.0},"
                      "\"mass\":1.0,\"drag\":0.1,\"gravity\":1.0,\"static\":%s,\"kinematic\":false,\"grounded\":false}"
                      "}}",
                      i ? "," : "", i % 4, i, 1000 + i, x, y, x - 20, y - 20, x + 20, y + 20, x, y,
                      i % 3 ? "true" : "false");
        json += buffer;
    }
    json += "],\"Collision Matrix\":{";
    // Keys run from "0" to "255", all true; only the first goes without a leading comma.
    for (int cell = 0; cell < 256; ++cell) json += (cell ? ",\"" : "\"") + std::to_string(cell) + "\":true";
    json += "}}";
    return json;
}

// Touches every value once, as any reader of the file must.
double Walk(const rapidjson::Value& value) {
    // Recurses through the document and folds it into one number, which also serves as a checksum.
    // Strings and member names count by length, true as 1, false and null as 0: {"a":[true,2.5]}
    // gives 1 + 1 + 2.5 = 4.5.
    switch (value.GetType()) {
    case rapidjson::kObjectType: {
        double sum = 0;
        for (auto it = value.MemberBegin(); it != value.MemberEnd(); ++it)
            sum += it->name.GetStringLength() + Walk(it->value);
        return sum;
    }
    case rapidjson::kArrayType: {
        double sum = 0;
        for (const auto& element : value.GetArray()) sum += Walk(element);
        return sum;
    }
    case rapidjson::kStringType: return value.GetStringLength();
    case rapidjson::kNumberType: return value.GetDouble();
    case rapidjson::kTrueType: return 1;
    default: return 0;
    }
}

double ReferenceLoad(const std::string& path) {
    // Opened at the end so that tellg gives the file size; the text is then allocated once and
    // read in a single call.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::string text(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    rapidjson::Document document;
    document.Parse(text.data(), text.size());
    return Walk(document);
}

namespace json = rapidjson;

// One pass over an object's members, each handed over with its key: a file may give keys in any
// order, so each is told apart by its name.
template <typename Each> void Members(const json::Value& object, Each&& each) {
    for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it)
        each(std::string_view(it->name.GetString(), it->name.GetStringLength()), it->value);
}
float Float(const json::Value& v) { return static_cast<float>(v.GetDouble()); }
vec2 Vec2(const json::Value& v) {
    vec2 out{};
    Members(v, [&](std::string_view k, const json::Value& x) { (k == "x" ? out.x : out.y) = Float(x); });
    return out;
}
vec3 Vec3(const json::Value& v) {
    vec3 out{};
    Members(v, [&](std::string_view k, const json::Value& x) { (k == "x" ? out.x : k == "y" ? out.y : out.z) = Float(x); });
    return out;
}
std::string Text(const json::Value& v) { return std::string(v.GetString(), v.GetStringLength()); }

// The fair floor of a load: the file read into memory and parsed in place, then one pass over each
// entity's values by key building its records, stored as the loader stores them (one new id, the
// records attached, the systems told once). No value is checked: the file is known to be right.
void InPlaceLoad(const std::string& path, Coordinator& coordinator, LayerTable& layers) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::string text(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    json::Document document;
    document.ParseInsitu(text.data());
    for (const json::Value& entry : document["Entities"].GetArray()) {
        const Entity e = coordinator.BeginEntity();
        Members(entry, [&](std::string_view key, const json::Value& value) {
            if (key == "Active") coordinator.SetActive(e, value.GetBool());
            else if (key == "Layer") coordinator.SetLayer(e, static_cast<std::uint8_t>(value.GetInt()));
            else if (key != "Components") return;
            else Members(value, [&](std::string_view component, const json::Value& c) {
                if (component == "Name") {
                    Name name;
                    Members(c, [&](std::string_view k, const json::Value& v) {
                        (k == "name" ? name.name : k == "prefabID" ? name.prefabID : name.prefabPath) = Text(v);
                    });
                    coordinator.Attach(e, std::move(name));
                } else if (component == "Transform") {
                    Transform t;
                    Members(c, [&](std::string_view k, const json::Value& v) {
                        if (k == "uuid") t.uuid = v.GetUint();
                        else if (k == "parentUUID") t.parentUUID = v.GetUint();
                        else if (k == "position") t.position = Vec3(v);
                        else if (k == "scale") t.scale = Vec3(v);
                        else if (k == "rotation") t.rotation = Vec3(v);
                        else if (k == "localPosition") t.localPosition = Vec3(v);
                        else if (k == "localScale") t.localScale = Vec3(v);
                        else if (k == "localRotation") t.localRotation = Vec3(v);
                    });
                    coordinator.transformIdentities[t.uuid] = e;
                    coordinator.Attach(e, std::move(t));
                } else if (component == "Renderer") {
                    Renderer r;
                    Members(c, [&](std::string_view k, const json::Value& v) {
                        if (k == "mesh") r.mesh = v.GetInt();
                        else if (k == "isAnimated") r.isAnimated = v.GetBool();
                        else if (k == "textureFile") r.textureFile = Text(v);
                        else if (k == "sortingLayer") r.sortingLayer = static_cast<std::uint8_t>(v.GetInt());
                    });
                    coordinator.Attach(e, std::move(r));
                } else if (component == "AABBCollider2D") {
                    AABBCollider2D box;
                    Members(c, [&](std::string_view k, const json::Value& v) {
                        if (k == "bounciness") box.bounciness = Float(v);
                        else if (k == "isTrigger") box.isTrigger = v.GetBool();
                        else if (k == "min") box.min = Vec2(v);
                        else if (k == "max") box.max = Vec2(v);
                    });
                    InitColliderMeasures(box, coordinator.GetComponent<Transform>(e).position);
                    coordinator.Attach(e, std::move(box));
                } else if (component == "Rigidbody2D") {
                    Rigidbody2D* body = coordinator.Attach(e, Rigidbody2D{});
                    Members(c, [&](std::string_view k, const json::Value& v) {
                        if (k == "pos") body->pos = Vec2(v);
                        else if (k == "vel") body->vel = Vec2(v);
                        else if (k == "mass") body->mass = Float(v);
                        else if (k == "drag") body->drag = Float(v);
                        else if (k == "gravity") body->gravity = Float(v);
                        else if (k == "static") body->isStatic = v.GetBool();
                        else if (k == "kinematic") body->kinematic = v.GetBool();
                        else if (k == "grounded") body->grounded = v.GetBool();
                    });
                    AddBaseForces(*body);
                }
            });
        });
        coordinator.FinishEntity(e);
    }
    Members(document["Collision Matrix"], [&](std::string_view cell, const json::Value& v) {
        layers.collisionMatrix[static_cast<std::size_t>(std::atoi(cell.data()))] = v.GetBool();
    });
}

// CPU time of this thread: other work on a shared machine does not count against either side.
double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Since the clock counts only this thread's CPU time, time spent waiting or work done on other
// threads does not show up in the result.
template <typename F> double Seconds(F&& run) {
    const double start = ThreadSeconds();
    run();
    return ThreadSeconds() - start;
}

// What the entity storage alone costs for such a level: the same entities and components added
// without any file. Shown for orientation; it is part of every load.
void StoreLevelEntities(Coordinator& coordinator, int entities) {
    static const Rigidbody2D body{};
    for (int i = 0; i < entities; ++i) {
        const Entity e = coordinator.CreateEntity();
        // The entity already has a Name right after CreateEntity, so it is filled in here and not
        // added.
        coordinator.GetComponent<Name>(e).name = "Tile " + std::to_string(i);
        // The same uuids LevelScene writes, 1000 for the first entity and 2999 for the last.
        coordinator.transformIdentities[static_cast<std::uint32_t>(1000 + i)] = e;
        Renderer renderer;
        renderer.textureFile = "19362e7adb5-f5d82ff0869c4802-662bdabeda82c652";
        coordinator.AddComponent(e, renderer);
        coordinator.AddComponent(e, AABBCollider2D{});
        coordinator.AddComponent(e, body);
        // Called on the stored component, after AddComponent, so the forces are added to the
        // entity's own body and not to the shared static one.
        AddBaseForces(coordinator.GetComponent<Rigidbody2D>(e));
    }
}

// Every entity as LevelScene wrote it.
bool LoadedAsWritten(Coordinator& coordinator, int entities) {
    if (coordinator.GetLivingEntityCount() != static_cast<std::uint32_t>(entities)) return false;
    for (int i = 0; i < entities; ++i) {
        const Entity e = static_cast<Entity>(i);
        const float x = static_cast<float>(i % 50) * 40.0f + 0.5f;
        const float y = static_cast<float>(i / 50) * 40.0f + 0.5f;
        const Name* name = coordinator.Find<Name>(e);
        const Transform* t = coordinator.Find<Transform>(e);
        const Renderer* r = coordinator.Find<Renderer>(e);
        const AABBCollider2D* box = coordinator.Find<AABBCollider2D>(e);
        const Rigidbody2D* body = coordinator.Find<Rigidbody2D>(e);
        if (!name || !t || !r || !box || !body) return false;
        if (name->name != "Tile " + std::to_string(i) || t->uuid != static_cast<std::uint32_t>(1000 + i) ||
            t->position.x != x || t->position.y != y || t->scale.x != 40.0f || r->mesh != 3 || r->sortingLayer != 2 ||
            r->textureFile != "19362e7adb5-f5d82ff0869c4802-662bdabeda82c652" || box->size.x != 40.0f ||
            box->min.y != y - 20 || body->pos.x != x || body->mass != 1.0f || body->isStatic != (i % 3 != 0) ||
            coordinator.GetLayer(e) != i % 4 || !coordinator.IsActive(e) ||
            coordinator.transformIdentities.at(static_cast<std::uint32_t>(1000 + i)) != e)
            return false;
    }
    return RunningGame().systems.physicsSystem->entities.size() == static_cast<std::size_t>(entities);
}

// One round: the storage alone, the copying reference, the in-place reference on emptied storage
// (checked), then the loader on emptied storage.
struct Round {
    double storage, reference, inPlace, reset, loader;
    double checksum;
    bool inPlaceRight;
};

template <typename Measure> Round RunRound(const std::string& path, Measure&& measure) {
    Coordinator& coordinator = RunningGame().coordinator;
    Round round{};
    coordinator.ResetAll();
    round.storage = measure("storage", [&] { StoreLevelEntities(coordinator, LevelEntities); });
    round.reference = measure("reference", [&] { round.checksum = ReferenceLoad(path); });
    coordinator.ResetAll();
    round.inPlace = measure("in-place", [&] { InPlaceLoad(path, coordinator, RunningGame().layers); });
    round.inPlaceRight = LoadedAsWritten(coordinator, LevelEntities);
    round.reset = measure("reset", [&] { coordinator.ResetAll(); });
    round.loader = measure("loader", [&] { LoadSceneFile(path, RunningStore()); });
    return round;
}

} // namespace

int main(int argc, char** argv) {
    const bool countInstructions = argc == 2 && std::strcmp(argv[1], "--count-instructions") == 0;
    const std::string path =
        (std::filesystem::temp_directory_path() / ("vesk_bench_level_" + std::to_string(::getpid()) + ".scene")).string();
    std::ofstream(path, std::ios::binary) << LevelScene(LevelEntities);
    Coordinator& coordinator = RunningGame().coordinator;
    // The walk's sum over the file, as a second parse of it gives it.
    const double expectedChecksum = ReferenceLoad(path);

    if (countInstructions) {
        // The child under callgrind: one round to reach the steady state of repeated loads, then the
        // counted round.
        const auto uncounted = [](const char*, auto&& run) { run(); return 0.0; };
        const auto counted = [](const char* name, auto&& run) { bench::CountRegion(name, run); return 0.0; };
        RunRound(path, uncounted);
        const Round round = RunRound(path, counted);
        const bool ok = round.checksum == expectedChecksum && round.inPlaceRight &&
                        LoadedAsWritten(coordinator, LevelEntities);
        std::filesystem::remove(path);
        return ok ? 0 : 1;
    }

    // Interleaved so both see the same machine state; the best round of each is compared.
    const auto timed = [](const char*, auto&& run) { return Seconds(run); };
    double reference = 1e30, inPlace = 1e30, loader = 1e30, storage = 1e30, reset = 1e30;
    bool referenceRight = true;
    for (int r = 0; r < 200; ++r) {
        const Round round = RunRound(path, timed);
        storage = std::min(storage, round.storage);
        reference = std::min(reference, round.reference);
        inPlace = std::min(inPlace, round.inPlace);
        loader = std::min(loader, round.loader);
        reset = std::min(reset, round.reset);
        referenceRight = referenceRight && round.checksum == expectedChecksum && round.inPlaceRight;
    }
    bool loaderRight = LoadedAsWritten(coordinator, LevelEntities);

    // The same level with a limit of 1,000,000 entities: storage follows the ids in use, so the load
    // costs what it costs at the default limit. Interleaved with loads at the default.
    double atDefault = 1e30, atMillion = 1e30;
    for (int r = 0; r < 100 && loaderRight; ++r) {
        for (const Entity limit : {MaxEntities, Entity{1000000}}) {
            coordinator.ResetAll();
            coordinator.SetEntityLimit(limit);
            const double seconds = Seconds([&] { LoadSceneFile(path, RunningStore()); });
            (limit == MaxEntities ? atDefault : atMillion) = std::min(limit == MaxEntities ? atDefault : atMillion, seconds);
        }
        loaderRight = LoadedAsWritten(coordinator, LevelEntities);
    }
    const Entity idBoundAtMillion = coordinator.IdBound();
    coordinator.ResetAll();
    coordinator.SetEntityLimit(MaxEntities);
    loaderRight = loaderRight && (LoadSceneFile(path, RunningStore()), LoadedAsWritten(coordinator, LevelEntities));
    std::filesystem::remove(path);
    if (!referenceRight || !loaderRight) {
        std::cout << (referenceRight ? "" : "a reference walked another document or stored other records\n")
                  << (loaderRight ? "" : "the loader did not load the scene as written\n");
        return 1;
    }

    std::cout << "entities loaded: " << coordinator.GetLivingEntityCount() << " (checksum " << expectedChecksum << ")\n";
    std::cout << "reference (read, parse, walk): " << reference * 1e3 << " ms\n";
    std::cout << "in-place reference (read, parse in place, store the same records): " << inPlace * 1e3 << " ms\n";
    std::cout << "LoadSceneFile: " << loader * 1e3 << " ms (of which entity storage alone: " << storage * 1e3
              << " ms)\n";
    std::cout << "ResetAll of the loaded level before each load (timed apart, in neither side): " << reset * 1e3
              << " ms\n";
    std::cout << "LoadSceneFile with \"Max Entities\" 1000000: " << atMillion * 1e3 << " ms, at the default 2000: "
              << atDefault * 1e3 << " ms (storage sized for " << idBoundAtMillion << " ids)\n";
    const auto instructions = bench::CountInChild("--count-instructions");
    if (instructions.contains("loader") && instructions.contains("reference") && instructions.contains("in-place")) {
        const double loaderCount = static_cast<double>(instructions.at("loader"));
        const double referenceCount = static_cast<double>(instructions.at("reference"));
        const double inPlaceCount = static_cast<double>(instructions.at("in-place"));
        std::cout << "instructions of one load (callgrind): LoadSceneFile " << loaderCount / 1e6 << " M, reference "
                  << referenceCount / 1e6 << " M, instruction ratio: " << loaderCount / referenceCount << "\n";
        std::cout << "instructions of the in-place reference: " << inPlaceCount / 1e6 << " M\n";
        std::cout << "instructions over the in-place reference: " << loaderCount / inPlaceCount << "\n";
    } else {
        std::cout << "instructions: not counted (valgrind did not run this benchmark)\n";
    }
    std::cout << "wall-time ratio against the copying reference: " << loader / reference << "\n";
    std::cout << "ratio: " << loader / inPlace << "\n";
    return 0;
}
