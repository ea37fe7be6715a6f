#pragma once
// Where the physics step delivers contact events (the script host implements the listener).
#include <cstdint>

#include "ecs/Types.h"

namespace vesk {

// The payload of collision events, field for field as scripts receive it. Taken from the self side
// of the contact: the normal points from self towards other.
struct CollisionInfo {
    std::uint32_t self = 0;
    std::uint32_t other = 0;
    float impulseX = 0;
    float impulseY = 0;
    float relativeVelocityX = 0;
    float relativeVelocityY = 0;
    float pointX = 0;
    float pointY = 0;
    float normalX = 0;
    float normalY = 0;
    float depth = 0;
};
static_assert(sizeof(CollisionInfo) == 11 * 4, "CollisionInfo is eleven 32-bit fields");

// Called during the physics step. A listener may change components, add or remove them; the step
// looks every record up again after each call.
class ContactListener {
public:
    virtual ~ContactListener() = default;
    virtual void OnCollisionEnter(Entity self, const CollisionInfo& info) = 0;
    virtual void OnCollisionStay(Entity self, const CollisionInfo& info) = 0;
    virtual void OnCollisionExit(Entity self, const CollisionInfo& info) = 0;
    virtual void OnTriggerEnter(Entity self, Entity other) = 0;
    virtual void OnTriggerStay(Entity self, Entity other) = 0;
    virtual void OnTriggerExit(Entity self, Entity other) = 0;
};

} // namespace vesk
