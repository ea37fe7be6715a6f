#pragma once
// The physics records: a rigid body with its forces, and the box collider with its contacts.
// Field order and defaults are the records' contract; file keys equal the field names.
#include <cstdint>
#include <vector>

#include "ecs/Types.h"
#include "physics/ForceTable.h"
#include "platform/Math.h"

namespace vesk {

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
    // False: out of the step, the grid and every contact, though still drawn (set from scripts).
    bool simulated = true;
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

} // namespace vesk
