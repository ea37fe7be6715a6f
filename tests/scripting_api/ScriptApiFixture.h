#pragma once
// A real Mono runtime with the engine's core library and the probe scripts, loaded from a temporary game
// folder laid out like the shipped one (the process runs in its bin/), over a hidden GL window.
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include <glad/gl.h>
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include "app/Application.h"
#include "ecs/Coordinator.h"
#include "scripting/ScriptHost.h"
#include "tests/support/RunningGame.h"

using namespace vesk;

class ScriptApiEnvironment : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;
    static std::filesystem::path GameDir();
};

// One scene per test: entities are made by the test, then the scripts are bound and run.
class ScriptApiTest : public ::testing::Test {
protected:
    void TearDown() override;

    Coordinator& World() { return RunningGame().coordinator; }
    Entity MakeScripted(const std::string& className);
    // Binds every scripted entity to its script object (fields may then be preset).
    void StartScripts();
    void Init(Entity entity) { ScriptHost::CallInit(entity); }
    void Update(Entity entity) { ScriptHost::CallUpdate(entity, 1.0f / 60.0f); }

    template <typename T> T Field(Entity entity, const std::string& name) {
        unsigned char buffer[16] = {};
        auto instance = ScriptHost::GetInstance(entity);
        EXPECT_TRUE(instance && instance->ReadField(name, buffer)) << name;
        T value{};
        std::memcpy(&value, buffer, sizeof(T));
        return value;
    }
    template <typename T> void SetField(Entity entity, const std::string& name, T value) {
        unsigned char buffer[16] = {};
        std::memcpy(buffer, &value, sizeof(T));
        auto instance = ScriptHost::GetInstance(entity);
        ASSERT_TRUE(instance && instance->WriteField(name, buffer)) << name;
    }

    bool sceneBegun = false;
};
