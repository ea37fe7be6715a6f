// Loading a level-sized scene (2000 entities with a name, transform, sprite, box and body) through
// the scene loader, against the floor of reading, parsing and walking the same file with RapidJSON.
// Both sides run in the same process on the same file; the wall-time ratio is printed last, and the
// instructions of one load of each side are counted by callgrind in a child run of this program.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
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

using namespace vesk;

namespace {

constexpr int LevelEntities = 2000;

std::string LevelScene(int entities) {
    std::string json = "{\"Entities\":[";
    char buffer[1024];
    for (int i = 0; i < entities; ++i) {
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
    for (int cell = 0; cell < 256; ++cell) json += (cell ? ",\"" : "\"") + std::to_string(cell) + "\":true";
    json += "}}";
    return json;
}

// Touches every value once, as any reader of the file must.
double Walk(const rapidjson::Value& value) {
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
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::string text(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    rapidjson::Document document;
    document.Parse(text.data(), text.size());
    return Walk(document);
}

// CPU time of this thread: other work on a shared machine does not count against either side.
double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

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
        coordinator.GetComponent<Name>(e).name = "Tile " + std::to_string(i);
        coordinator.transformIdentities[static_cast<std::uint32_t>(1000 + i)] = e;
        Renderer renderer;
        renderer.textureFile = "19362e7adb5-f5d82ff0869c4802-662bdabeda82c652";
        coordinator.AddComponent(e, renderer);
        coordinator.AddComponent(e, AABBCollider2D{});
        coordinator.AddComponent(e, body);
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
    return GetEngineSystems().physicsSystem->entities.size() == static_cast<std::size_t>(entities);
}

// One round: the storage alone, the reference, then the loader on emptied storage.
struct Round {
    double storage, reference, reset, loader;
    double checksum;
};

template <typename Measure> Round RunRound(const std::string& path, Measure&& measure) {
    Coordinator& coordinator = GetCoordinator();
    Round round{};
    coordinator.ResetAll();
    round.storage = measure("storage", [&] { StoreLevelEntities(coordinator, LevelEntities); });
    round.reference = measure("reference", [&] { round.checksum = ReferenceLoad(path); });
    round.reset = measure("reset", [&] { coordinator.ResetAll(); });
    round.loader = measure("loader", [&] { LoadSceneFile(path, coordinator, GetLayerTable()); });
    return round;
}

} // namespace

int main(int argc, char** argv) {
    const bool countInstructions = argc == 2 && std::strcmp(argv[1], "--count-instructions") == 0;
    const std::string path =
        (std::filesystem::temp_directory_path() / ("vesk_bench_level_" + std::to_string(::getpid()) + ".scene")).string();
    std::ofstream(path, std::ios::binary) << LevelScene(LevelEntities);
    Coordinator& coordinator = GetCoordinator();
    // The walk's sum over the file, as a second parse of it gives it.
    const double expectedChecksum = ReferenceLoad(path);

    if (countInstructions) {
        // The child under callgrind: one round to reach the steady state of repeated loads, then the
        // counted round.
        const auto uncounted = [](const char*, auto&& run) { run(); return 0.0; };
        const auto counted = [](const char* name, auto&& run) { bench::CountRegion(name, run); return 0.0; };
        RunRound(path, uncounted);
        const Round round = RunRound(path, counted);
        const bool ok = round.checksum == expectedChecksum && LoadedAsWritten(coordinator, LevelEntities);
        std::filesystem::remove(path);
        return ok ? 0 : 1;
    }

    // Interleaved so both see the same machine state; the best round of each is compared.
    const auto timed = [](const char*, auto&& run) { return Seconds(run); };
    double reference = 1e30, loader = 1e30, storage = 1e30, reset = 1e30;
    bool referenceRight = true;
    for (int r = 0; r < 200; ++r) {
        const Round round = RunRound(path, timed);
        storage = std::min(storage, round.storage);
        reference = std::min(reference, round.reference);
        loader = std::min(loader, round.loader);
        reset = std::min(reset, round.reset);
        referenceRight = referenceRight && round.checksum == expectedChecksum;
    }
    bool loaderRight = LoadedAsWritten(coordinator, LevelEntities);

    // The same level with a limit of 1,000,000 entities: storage follows the ids in use, so the load
    // costs what it costs at the default limit. Interleaved with loads at the default.
    double atDefault = 1e30, atMillion = 1e30;
    for (int r = 0; r < 100 && loaderRight; ++r) {
        for (const Entity limit : {MaxEntities, Entity{1000000}}) {
            coordinator.ResetAll();
            coordinator.SetEntityLimit(limit);
            const double seconds = Seconds([&] { LoadSceneFile(path, coordinator, GetLayerTable()); });
            (limit == MaxEntities ? atDefault : atMillion) = std::min(limit == MaxEntities ? atDefault : atMillion, seconds);
        }
        loaderRight = LoadedAsWritten(coordinator, LevelEntities);
    }
    const Entity idBoundAtMillion = coordinator.IdBound();
    coordinator.ResetAll();
    coordinator.SetEntityLimit(MaxEntities);
    loaderRight = loaderRight && (LoadSceneFile(path, coordinator, GetLayerTable()), LoadedAsWritten(coordinator, LevelEntities));
    std::filesystem::remove(path);
    if (!referenceRight || !loaderRight) {
        std::cout << (referenceRight ? "" : "the reference walked another document\n")
                  << (loaderRight ? "" : "the loader did not load the scene as written\n");
        return 1;
    }

    std::cout << "entities loaded: " << coordinator.GetLivingEntityCount() << " (checksum " << expectedChecksum << ")\n";
    std::cout << "reference (read, parse, walk): " << reference * 1e3 << " ms\n";
    std::cout << "LoadSceneFile: " << loader * 1e3 << " ms (of which entity storage alone: " << storage * 1e3
              << " ms)\n";
    std::cout << "ResetAll of the loaded level before each load (timed apart, in neither side): " << reset * 1e3
              << " ms\n";
    std::cout << "LoadSceneFile with \"Max Entities\" 1000000: " << atMillion * 1e3 << " ms, at the default 2000: "
              << atDefault * 1e3 << " ms (storage sized for " << idBoundAtMillion << " ids)\n";
    const auto instructions = bench::CountInChild("--count-instructions");
    if (instructions.contains("loader") && instructions.contains("reference")) {
        const double loaderCount = static_cast<double>(instructions.at("loader"));
        const double referenceCount = static_cast<double>(instructions.at("reference"));
        std::cout << "instructions of one load (callgrind): LoadSceneFile " << loaderCount / 1e6 << " M, reference "
                  << referenceCount / 1e6 << " M, instruction ratio: " << loaderCount / referenceCount << "\n";
    } else {
        std::cout << "instructions: not counted (valgrind did not run this benchmark)\n";
    }
    std::cout << "ratio: " << loader / reference << "\n";
    return 0;
}
