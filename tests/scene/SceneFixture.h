#pragma once
// Writes scene text to a temporary file and loads it into a fresh game context.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "app/engine/GameContext.h"
#include "ecs/Coordinator.h"
#include "physics/LayerTable.h"
#include "scene/SceneLoader.h"
#include "tests/ecs/StreamCapture.h"

using namespace vesk;

class SceneFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() / ("vesk_scene_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        game = std::make_unique<GameContext>();
    }
    void TearDown() override {
        game.reset();
        std::filesystem::remove_all(dir);
    }

    std::string Write(const std::string& json, const std::string& name = "test.scene") {
        const std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary) << json;
        return path;
    }

    // Loads the text as a scene; returns what the loader wrote to the standard error stream.
    std::string Load(const std::string& json) {
        const std::string path = Write(json);
        StreamCapture errors(std::cerr);
        LoadSceneFile(path, game->Store());
        return errors.Text();
    }

    // One entity with the given "Components" object body, active.
    std::string LoadEntity(const std::string& components) {
        return Load(R"({"Entities":[{"Active":true,"Components":{)" + components + "}}]}");
    }

    Coordinator& C() { return game->coordinator; }
    std::filesystem::path dir;
    std::unique_ptr<GameContext> game;
};
