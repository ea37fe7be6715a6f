/*
 * Runs physics scenarios in a private game world and keeps what the contact listener heard. SetUp
 * builds the world through Fresh, a test adds entities with Make or Static and advances time with
 * Step, and the physics system reports contacts to the shared listener, whose list the test then
 * reads. The physics system holds a plain pointer to that listener, so the world has to go before
 * the listener does. StreamCapture stands apart and redirects a stream's text for as long as it
 * lives.
 */
#pragma once
// A fresh game context per test with its physics system, bodies built the way the scene loader builds
// them, and a listener that records every contact event.
#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/engine/GameContext.h"
#include "ecs/Coordinator.h"
#include "physics/ContactListener.h"
#include "physics/LayerTable.h"
#include "physics/PhysicsRecords.h"
#include "physics/PhysicsSystem.h"
#include "physics/Rigidbody.h"

using namespace vesk;

struct RecordingListener : ContactListener {
    struct Event {
        std::string kind;
        Entity self;
        Entity other;
        CollisionInfo info;
    };
    std::vector<Event> events;

    // Trigger callbacks carry no collision details, so their events keep a value-initialised info;
    // only the collision kinds have meaningful fields there.
    void Add(const char* kind, Entity self, Entity other, const CollisionInfo& info = {}) {
        events.push_back({kind, self, other, info});
    }
    void OnCollisionEnter(Entity self, const CollisionInfo& info) override { Add("collision enter", self, info.other, info); }
    void OnCollisionStay(Entity self, const CollisionInfo& info) override { Add("collision stay", self, info.other, info); }
    void OnCollisionExit(Entity self, const CollisionInfo& info) override { Add("collision exit", self, info.other, info); }
    void OnTriggerEnter(Entity self, Entity other) override { Add("trigger enter", self, other); }
    void OnTriggerStay(Entity self, Entity other) override { Add("trigger stay", self, other); }
    void OnTriggerExit(Entity self, Entity other) override { Add("trigger exit", self, other); }

    // "kind self>other" for each event, in order.
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        for (const Event& e : events) lines.push_back(e.kind + " " + std::to_string(e.self) + ">" + std::to_string(e.other));
        return lines;
    }
    // Each comparison adds 0 or 1, and self must match too, so a contact reported to both sides
    // counts once for each entity.
    int Count(const std::string& kind, Entity self) const {
        int n = 0;
        for (const Event& e : events) n += e.kind == kind && e.self == self;
        return n;
    }
};

// Captures what a stream receives while alive.
class StreamCapture {
public:
    // The swap happens in the initialiser of old, which needs buffer already constructed: members
    // initialise in declaration order, so buffer must stay declared before old.
    explicit StreamCapture(std::ostream& stream) : stream(stream), old(stream.rdbuf(buffer.rdbuf())) {}
    // Runs before buffer is destroyed, so the stream never points at a dead buffer. Nested
    // captures of one stream must end in reverse order.
    ~StreamCapture() { stream.rdbuf(old); }
    std::string Text() const { return buffer.str(); }

private:
    std::ostream& stream;
    std::ostringstream buffer;
    std::streambuf* old;
};

class PhysicsTest : public ::testing::Test {
protected:
    static constexpr double Dt = 1.0 / 60.0;
    static constexpr float Dtf = static_cast<float>(1.0 / 60.0);

    std::unique_ptr<GameContext> game;
    // Points into the context that game owns, so Fresh has to set it again for each new world.
    Coordinator* coordinator = nullptr;
    RecordingListener listener;

    void SetUp() override {
        Fresh();
    }
    // A new, empty world (for tests that run a scenario more than once).
    void Fresh() {
        game.reset(); // the old context goes first, so the new one is the running game afterwards
        game = std::make_unique<GameContext>();
        coordinator = &game->coordinator;
        Physics().contactListener = &listener;
        listener.events.clear();
    }
    PhysicsSystem& Physics() { return *game->systems.physicsSystem; }
    void TearDown() override {
        // Done here because listener is declared after game and would otherwise be destroyed
        // first, while the physics system still pointed at it.
        game.reset();
    }

    struct BodyDesc {
        vec2 center;
        vec2 size{40, 40};
        float mass = 1;
        bool isStatic = false;
        vec2 vel{0, 0};
        float gravity = 0;
        float bounciness = 0;
        bool trigger = false;
        bool kinematic = false;
    };

    // Collider first, then the body with its base forces, as the scene loader does.
    Entity Make(const BodyDesc& desc) {
        const Entity e = coordinator->CreateEntity();
        // Relies on a new entity already having a Transform, as none is added here.
        Transform& transform = coordinator->GetComponent<Transform>(e);
        transform.position = {desc.center.x, desc.center.y, 0};
        AABBCollider2D collider;
        // The box is in world coordinates: center (850, 220) with size (40, 40) gives min (830,
        // 200) and max (870, 240).
        collider.min = desc.center - desc.size / 2.0f;
        collider.max = desc.center + desc.size / 2.0f;
        collider.bounciness = desc.bounciness;
        collider.isTrigger = desc.trigger;
        coordinator->AddComponent(e, collider);
        // Works on the coordinator's component, not on the local collider, so it has to follow
        // AddComponent.
        InitColliderMeasures(coordinator->GetComponent<AABBCollider2D>(e), transform.position);
        Rigidbody2D body;
        body.pos = desc.center;
        // Equal to pos, so the body starts with no movement behind it.
        body.prevPos = desc.center;
        body.vel = desc.vel;
        body.mass = desc.mass;
        body.gravity = desc.gravity;
        body.isStatic = desc.isStatic;
        body.kinematic = desc.kinematic;
        coordinator->AddComponent(e, body);
        AddBaseForces(coordinator->GetComponent<Rigidbody2D>(e));
        return e;
    }
    Entity Static(vec2 center, vec2 size) {
        BodyDesc desc;
        desc.center = center;
        desc.size = size;
        desc.isStatic = true;
        return Make(desc);
    }

    Rigidbody2D& Body(Entity e) { return coordinator->GetComponent<Rigidbody2D>(e); }
    AABBCollider2D& Box(Entity e) { return coordinator->GetComponent<AABBCollider2D>(e); }
    void Step(int steps = 1) {
        // Fixed steps make elapsed time exact to reason about: Step(16) advances 16/60 s, about
        // 0.267 s.
        for (int i = 0; i < steps; ++i) Physics().Update(Dt);
    }
};
