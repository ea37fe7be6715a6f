// Loading a level-sized scene (2000 entities with a name, transform, sprite, box and body) through
// the scene loader, against the floor of reading, parsing and walking the same file with RapidJSON.
#include <algorithm>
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
#include "physics/Rigidbody.h"
#include "scene/SceneLoader.h"

using namespace vesk;

namespace {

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
        GetCoordinator().transformIdentities[static_cast<std::uint32_t>(1000 + i)] = e;
        Renderer renderer;
        renderer.textureFile = "19362e7adb5-f5d82ff0869c4802-662bdabeda82c652";
        coordinator.AddComponent(e, renderer);
        coordinator.AddComponent(e, AABBCollider2D{});
        coordinator.AddComponent(e, body);
        AddBaseForces(coordinator.GetComponent<Rigidbody2D>(e));
    }
}

} // namespace

int main() {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("vesk_bench_level_" + std::to_string(::getpid()) + ".scene")).string();
    std::ofstream(path, std::ios::binary) << LevelScene(2000);
    Coordinator& coordinator = GetCoordinator();

    double checksum = 0;
    const int rounds = 100;
    // Interleave so both see the same machine state; the best round of each is compared.
    double reference = 1e30, loader = 1e30, storage = 1e30;
    for (int r = 0; r < rounds; ++r) {
        coordinator.ResetAll();
        storage = std::min(storage, Seconds([&] { StoreLevelEntities(coordinator, 2000); }));
        reference = std::min(reference, Seconds([&] { checksum += ReferenceLoad(path); }));
        coordinator.ResetAll();
        loader = std::min(loader, Seconds([&] { LoadSceneFile(path, GetCoordinator(), GetLayerTable()); }));
    }
    const std::uint32_t loaded = coordinator.GetLivingEntityCount();
    std::filesystem::remove(path);

    std::cout << "entities loaded: " << loaded << " (checksum " << checksum << ")\n";
    std::cout << "reference (read, parse, walk): " << reference * 1e3 << " ms\n";
    std::cout << "LoadSceneFile: " << loader * 1e3 << " ms (of which entity storage alone: " << storage * 1e3
              << " ms)\n";
    std::cout << "ratio: " << loader / reference << "\n";
    return loaded == 2000 ? 0 : 1;
}
