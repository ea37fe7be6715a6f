#pragma once
// The "Stable" contact response: sequential impulses over every contact of a step at once, with
// accumulated and clamped normal impulses warm-started from the previous step, Coulomb friction
// along the tangent, restitution above a small approach speed, and a position correction that
// moves the bodies without giving them velocity.
#include <array>
#include <bitset>
#include <cstdint>
#include <vector>

#include "ecs/ComponentArray.h"
#include "ecs/Components.h"
#include "ecs/Types.h"
#include "platform/Math.h"

namespace vesk {

class Coordinator;

struct ContactSolverSettings {
    // At most this many passes each; the passes stop early once one changes nothing that matters.
    int velocityIterations = 6;
    int positionIterations = 3;
    // A velocity pass whose largest change of a contact's relative velocity stays below this (world
    // units per second) is the last one: the contacts have settled.
    float settledSpeedChange = 1.0e-3f;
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
    // warmImpulse is what the contact gave a in the previous step (zero for a new contact). recordA and
    // recordB: where the pair's records are in a's and b's contact lists (checked before use).
    void Add(Entity a, Entity b, vec2 normal, float depth, float restitution, vec2 warmImpulse, std::uint32_t recordA,
             std::uint32_t recordB);
    std::size_t ContactCount() const { return contacts.size(); }

    // Resolves the collected contacts: the bodies' velocities change in this step, their positions
    // follow the changed velocities over the step plus the position correction, and each contact's
    // records receive the impulse it gave their entity. Static bodies and bodies without a positive
    // mass do not move. Bodies it moves get their bit in modelStale (their Transform's matrix is left
    // for the caller to rebuild). Clears the contacts afterwards.
    void Solve(Coordinator& coordinator, float dt, std::bitset<MaxEntities>& modelStale);

    // One body of the step's contacts, as the solver sees it (vectors as x, y arrays: every contact's
    // normal and tangent lie along an axis, so the solver works on one component at a time).
    struct Body {
        Entity entity;
        float inverseMass; // 0 for a body that does not move
        float friction;
        float velocity[2];
        float startVelocity[2];
        float shift[2]; // position change to apply at the end
    };

private:
    struct Contact {
        std::int32_t a, b;         // indices into bodies
        std::uint8_t normalAxis;   // 0: x, 1: y; the tangent is the other axis
        float normalSign;          // the normal is normalSign along normalAxis
        float tangentSign;         // the tangent (the normal turned a quarter anticlockwise) likewise
        float mass;                // 1 / (inverse mass of a + inverse mass of b), along both axes
        float friction;
        float allowedApproach;     // closing speed let through, so that the boxes end the step at the slop
        float normalImpulse;       // accumulated, never negative
        float tangentImpulse;      // accumulated, within friction x normalImpulse either way
        float largestNormalImpulse;
        float restitution;
        float separation;          // when the contact was found; negative while overlapping
        float approach;            // relative normal velocity when found; negative while closing
        Entity entityA, entityB;
        std::uint32_t recordA, recordB;
    };

    std::int32_t BodyIndex(Entity entity, const Rigidbody2D& body);
    void Prepare(ComponentArray<Rigidbody2D>& records, float dt);
    void Order();
    void WarmStart();
    // Returns the largest change of a contact's relative velocity the pass made.
    float SolveVelocities();
    void Restitute();
    void CorrectPositions(float dt);
    // One pass of the position correction; whether it moved anything.
    bool CorrectPositionsOnce();
    void Apply(Coordinator& coordinator, std::bitset<MaxEntities>& modelStale);
    void StoreImpulses(Coordinator& coordinator);

    std::vector<Body> bodies;
    std::vector<Contact> contacts;
    std::vector<Contact> ordered; // scratch for Order
    static constexpr std::int32_t NoBody = -1;
    // Entity id to index into bodies during Solve; NoBody everywhere outside it.
    std::array<std::int32_t, MaxEntities> bodyOf = [] {
        std::array<std::int32_t, MaxEntities> index;
        index.fill(NoBody);
        return index;
    }();
    std::vector<std::uint32_t> colorsUsed;   // per body, for Order
    std::vector<std::uint8_t> contactGroup;  // per contact, for Order
};

} // namespace vesk
