/*
 * Pins the ids, names and defaults of the engine's components, so that a change to one of the
 * checked values fails a test. RegisterEngineRecords fills a Coordinator, and the ids follow the
 * order of registration. The defaults are read from freshly built records without a coordinator,
 * except the Transform uuid, which is read from created entities.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "ecs/Coordinator.h"
#include "platform/TypeName.h"
#include "scene/EngineRecords.h"

using namespace vesk;

namespace {
template <typename T> void ExpectRegistered(Coordinator& c, ComponentType id, const char* name) {
    EXPECT_EQ(c.GetComponentType<T>(), id) << name;
    EXPECT_EQ(TypeNameOf<T>(), name);
}
} // namespace

TEST(Components, TypeIdsAndNamesInRegistrationOrder) {
    Coordinator c;
    RegisterEngineRecords(c);
    // An id is also its component's bit in a Signature, so Name and Transform together read 0b11.
    // A type registered between two others would shift the ids of all that follow it.
    ExpectRegistered<Name>(c, 0, "Name");
    ExpectRegistered<Transform>(c, 1, "Transform");
    ExpectRegistered<Renderer>(c, 2, "Renderer");
    ExpectRegistered<StateMachineComponent>(c, 3, "StateMachineComponent");
    ExpectRegistered<AABBCollider2D>(c, 4, "AABBCollider2D");
    ExpectRegistered<Rigidbody2D>(c, 5, "Rigidbody2D");
    ExpectRegistered<Textbox>(c, 6, "Textbox");
    ExpectRegistered<Animation>(c, 7, "Animation");
    ExpectRegistered<UI>(c, 8, "UI");
    ExpectRegistered<AudioSource>(c, 9, "AudioSource");
    ExpectRegistered<ScriptComponent>(c, 10, "ScriptComponent");
    ExpectRegistered<Camera>(c, 11, "Camera");
    ExpectRegistered<VideoPlayer>(c, 12, "VideoPlayer");
}

TEST(Components, TransformDefaults) {
    const Transform t;
    EXPECT_EQ(t.parent, NoEntity);
    EXPECT_EQ(t.parentUUID, 0u);
    EXPECT_TRUE(t.children.empty());
    EXPECT_EQ(t.scale, vec3(1000, 1000, 1));
    EXPECT_EQ(t.localScale, vec3(1000, 1000, 1));
    EXPECT_EQ(t.position, vec3(0, 0, 0));
    EXPECT_EQ(t.model, mat4{});
    EXPECT_TRUE(t.dirty);
}

TEST(Components, TransformUuidsAreFreshAndInRange) {
    Coordinator c;
    RegisterEngineRecords(c);
    std::set<std::uint32_t> seen;
    for (int i = 0; i < 200; ++i) {
        // CreateEntity attaches the Transform itself, so each pass reads the uuid of a new record.
        const std::uint32_t uuid = c.GetComponent<Transform>(c.CreateEntity()).uuid;
        EXPECT_GE(uuid, 11610000u);
        EXPECT_LE(uuid, 11699999u);
        seen.insert(uuid);
    }
    // 200 draws from 90000 values: a handful of repeats at most.
    EXPECT_GT(seen.size(), 190u);
}

TEST(Components, OtherDefaultsThatCallersRelyOn) {
    const Animation animation;
    // The comparison is exact, so the default has to be the very float that 1.0f / 5.0f gives.
    EXPECT_EQ(animation.frameWidth, 1.0f / 5.0f);
    EXPECT_EQ(animation.frameHeight, 1.0f / 5.0f);
    EXPECT_EQ(animation.endFrame, 5u);

    const Camera camera;
    EXPECT_EQ(camera.view, mat4::Identity());
    EXPECT_EQ(camera.projection, mat4::Identity());
    EXPECT_EQ(camera.vignetteCenter, vec2(0.5f, 0.34f));
    EXPECT_EQ(camera.width, 1920.0f);
    EXPECT_EQ(camera.height, 1080.0f);

    EXPECT_EQ(Textbox{}.fontUUID, "19362e7adb5-f5d82ff0869c4802-662bdabeda82c652");
    EXPECT_EQ(Textbox{}.color, vec3(1, 0, 0));
    EXPECT_EQ(UI{}.position, vec3(0.5f, 0.5f, -1.0f));
    EXPECT_EQ(Rigidbody2D{}.nextForceId, 5u);
    EXPECT_EQ(Rigidbody2D{}.gravity, 1.0f);
    EXPECT_EQ(AABBCollider2D{}.gridIndex, -1);
}
