#pragma once
// The component records: plain, copyable values stored in the packed arrays of the ECS.
// Field order and defaults are the records' contract; file keys equal the field names.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Math.h"
#include "ecs/ForceTable.h"
#include "ecs/Types.h"
#include "ecs/Uuid.h"

namespace vesk {

struct Name {
    std::string name = "Unnamed Entity";
    std::string prefabID;
    std::string prefabPath;
};

struct Transform {
    std::uint32_t uuid = NextTransformUuid();
    std::uint32_t parentUUID = 0;
    Entity parent = NoEntity;
    std::vector<Entity> children;
    vec3 position{0, 0, 0};
    vec3 scale{1000, 1000, 1};
    vec3 rotation{0, 0, 0};
    vec3 localPosition{0, 0, 0};
    vec3 localScale{1000, 1000, 1};
    vec3 localRotation{0, 0, 0};
    mat4 model{};
    bool dirty = true;
};

struct Renderer {
    bool meshCreated = false;
    bool transformChanged = false;
    std::uint64_t meshId = 0;
    std::uint64_t colliderMeshId = 0;
    bool isAnimated = false;
    std::uint8_t sortingLayer = 0;
    std::string textureFile;
    std::int32_t mesh = 0;
};

struct Rigidbody2D {
    vec2 prevPos{0, 0};
    vec2 pos{0, 0};
    vec2 vel{0, 0};
    float mass = 0;
    float drag = 0;
    float gravity = 1.0f;
    bool isStatic = false; // file key "static" (a C++ keyword)
    bool kinematic = false;
    bool grounded = false;
    std::uint64_t nextForceId = 5;
    ForceIdQueue freeForceIds;
    ForceTable timedForces;
    ForceTable alwaysForces;
    vec2 forceAccum{0, 0};
    float groundedTimeout = 0.27f;
    float timeSinceContact = 0;
    float friction = 0.5f; // file key "friction"; used by the "Stable" contact solver only
};

// One side of a contact, stored in the collider of the entity it belongs to.
struct ContactRecord {
    Entity other = NoEntity;
    float timer = 0;
    bool touched = false;
    bool trigger = false;
    vec2 point{0, 0};
    vec2 normal{0, 0};
    float depth = 0;
    vec2 impulse{0, 0};
    vec2 relativeVelocity{0, 0};
};

// Field order keeps the grid fields on 16-byte boundaries, which the physics step writes as blocks.
struct AABBCollider2D {
    vec2 center{0, 0};
    vec2 offset{0, 0};
    float bounciness = 0;
    bool isTrigger = false;
    bool boundsUpdated = false;
    std::int64_t gridIndex = -1;
    std::int64_t rowMin = 0, rowMax = 0, colMin = 0, colMax = 0;
    bool inGrid = false;
    std::vector<ContactRecord> contacts;
    std::vector<ContactRecord> staticContacts;
    vec2 min{0, 0};
    vec2 max{0, 0};
    vec2 size{0, 0};
};

struct Animation {
    std::uint32_t spritesPerRow = 5;
    std::uint32_t spritesPerCol = 5;
    std::uint32_t numFrames = 25;
    std::uint32_t startFrame = 0;
    std::uint32_t endFrame = 5;
    std::uint32_t currentFrame = 0;
    double timePerFrame = 0.15;
    double elapsed = 0;
    float frameWidth = 1.0f / 5.0f;
    float frameHeight = 1.0f / 5.0f;
    bool playOnce = false;
    bool isLooping = false;
};

struct UI {
    vec3 position{0.5f, 0.5f, -1.0f};
    vec2 size{0.25f, 0.25f};
    vec2 scale{1, 1};
    float rotation = 0;
    bool isUpdated = false;
};

struct Textbox {
    std::string text;
    std::string fontUUID = "19362e7adb5-f5d82ff0869c4802-662bdabeda82c652";
    vec3 color{1.0f, 0, 0};
    bool centerAligned = false;
    std::vector<std::uint64_t> glyphMeshes;
};

struct AudioSource {
    std::string audioClipUUID;
    bool isPlaying = false;
    bool isLooping = false;
};

struct ScriptComponent {
    std::string className;
};

struct Camera {
    mat4 view = mat4::Identity();
    mat4 projection = mat4::Identity();
    float zoom = 1.0f;
    float width = 1920;
    float height = 1080;
    bool isMainCamera = false;
    bool isActive = false;
    bool viewDirty = false;
    bool projectionDirty = false;
    float bloomIntensity = 7.0f;
    float vignetteStrength = 0.8f;
    float vignetteSoftness = 0.9f;
    vec2 vignetteCenter{0.5f, 0.34f};
};

// Where a loaded video clip's frames live: a texture-array slot and the layers of its first and last frame.
struct VideoClipFrames {
    std::int64_t arrayIndex = 0;
    std::int64_t firstLayer = 0;
    std::int64_t lastLayer = 0;
};

struct VideoPlayer {
    std::string videoClipUUID;
    VideoClipFrames clip{};
    bool isPlaying = false;
    bool playOnAwake = false;
    bool isLooping = false;
    double elapsed = 0;
    std::uint64_t currentFrame = 0;
    std::uint64_t meshId = 0;
};

template <typename Owner> class State;
template <typename Owner> class StateMachine;

// One guarded edge of a state machine: an empty condition never fires.
template <typename Owner> struct Transition {
    std::string targetState;
    std::function<bool(Owner*)> condition;
};

struct StateMachineComponent {
    Entity owner = NoEntity;
    std::shared_ptr<StateMachine<unsigned>> stateMachine;
    std::unordered_map<std::string, std::shared_ptr<State<unsigned>>> states;
    std::vector<Transition<unsigned>> transitions;
};

} // namespace vesk
