#pragma once
// The "Stable" contact response: sequential impulses over every contact of a step at once, with
// accumulated and clamped normal impulses warm-started from the previous step, Coulomb friction
// along the tangent, restitution above a small approach speed, and a position correction that
// moves the bodies without giving them velocity.
#include <array>
#include <cstdint>
#include <vector>

#include "ecs/Components.h"
#include "ecs/Types.h"
#include "platform/Math.h"

namespace vesk {

class Coordinator;

struct ContactSolverSettings {
    int velocityIterations = 8;
    int positionIterations = 4;
    // Penetration the solver leaves in place, in world units: resting boxes sink this far into
    // each other, so their contact stays detected from step to step.
    float slop = 0.05f;
    // Fraction of the remaining penetration removed per position iteration, and its upper bound in
    // world units, so that boxes spawned inside each other are eased apart instead of thrown.
    float correctionFactor = 0.5f;
    float maxCorrection = 8.0f;
    // Approach speeds below this (world units per second) do not bounce; one step of gravity
    // (900 / 60 = 15) stays well below it, so resting bodies rest.
    float restitutionThreshold = 40.0f;
};

class ContactSolver {
public:
    ContactSolverSettings settings;

    // Forgets the contacts collected so far (a new step, or one that was abandoned).
    void Clear();
    // One contact of the step: the normal points from a to b, depth is the overlap along it
    // (negative when the boxes only meet within the step), restitution the pair's bounciness.
    // warmImpulse is what the contact gave a in the previous step (zero for a new contact).
    void Add(Entity a, Entity b, vec2 normal, float depth, float restitution, vec2 warmImpulse);
    std::size_t ContactCount() const { return contacts.size(); }

    // Resolves the collected contacts: the bodies' velocities change in this step, their positions
    // follow the changed velocities over the step plus the position correction, and each contact's
    // records receive the impulse it gave their entity. Static bodies and bodies without a positive
    // mass do not move. Clears the contacts afterwards.
    void Solve(Coordinator& coordinator, float dt);

    // One body of the step's contacts, as the solver sees it.
    struct Body {
        Entity entity;
        float inverseMass;
        float friction;
        vec2 velocity;
        vec2 startVelocity;
        vec2 shift; // position change to apply at the end
    };

private:
    struct Contact {
        Entity entityA, entityB;
        std::int32_t a, b; // indices into bodies
        vec2 normal;
        float restitution;
        float separation;      // when the contact was found; negative while overlapping
        float normalImpulse;   // accumulated, never negative
        float tangentImpulse;  // accumulated, within friction x normalImpulse either way
        float mass;            // 1 / (inverse mass of a + inverse mass of b), along both axes
        float friction;
        float approach;        // relative normal velocity when found; negative while closing
        float allowedApproach; // closing speed let through, so that the boxes end the step at the slop
        float largestNormalImpulse;
    };

    std::int32_t BodyIndex(Entity entity, const Rigidbody2D& body);
    void Prepare(Coordinator& coordinator, float dt);
    void WarmStart();
    void SolveVelocities();
    void Restitute();
    void CorrectPositions(float dt);
    void Apply(Coordinator& coordinator);
    void StoreImpulses(Coordinator& coordinator);

    std::vector<Body> bodies;
    std::vector<Contact> contacts;
    static constexpr std::int32_t NoBody = -1;
    // Entity id to index into bodies during Solve; NoBody everywhere outside it.
    std::array<std::int32_t, MaxEntities> bodyOf = [] {
        std::array<std::int32_t, MaxEntities> index;
        index.fill(NoBody);
        return index;
    }();
};

} // namespace vesk
