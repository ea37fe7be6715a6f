#pragma once
// The "Stable" contact response: sequential impulses over every contact of a step at once, with
// accumulated and clamped normal impulses warm-started from the previous step, Coulomb friction
// along the tangent, restitution above a small approach speed, and a position correction that
// moves the bodies without giving them velocity.
#include <array>
#include <bitset>
#include <cstdint>
#include <span>
#include <vector>

#include "ecs/ComponentArray.h"
#include "ecs/Components.h"
#include "ecs/Types.h"
#include "physics/PhysicsRecords.h"
#include "platform/Math.h"

namespace vesk {

class Coordinator;

struct ContactSolverSettings {
    // At most this many passes each; the passes stop early once one changes nothing that matters.
    int velocityIterations = 6;
    int positionIterations = 3;
    // A velocity pass whose largest change of a contact's relative velocity stays below this (world
    // units per second, a fiftieth of what reads as at rest) is the last one: the contacts have settled.
    float settledSpeedChange = 1.0e-2f;
    // Penetration the solver leaves in place, in world units: resting boxes sink this far into
    // each other, so their contact stays detected from step to step.
    float slop = 0.05f;
    // Penetration beyond the slop by less than this (world units) is not corrected: a resting stack
    // keeps such a remainder from step to step, and chasing it would cost a pass every step.
    float correctionTolerance = 2.0e-3f;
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
    std::size_t ContactCount() const { return foundCount; }

    // Resolves the collected contacts: the bodies' velocities change in this step, their positions
    // follow the changed velocities over the step plus the position correction, and each contact's
    // records receive the impulse it gave their entity. Static bodies and bodies without a positive
    // mass do not move. Bodies it moves get their bit in modelStale: their Transform's matrix and their
    // Renderer's transformChanged flag are left for the caller. Clears the contacts afterwards.
    void Solve(Coordinator& coordinator, float dt, std::vector<bool>& modelStale);
    // Room for ids below `idBound`.
    void FitIds(std::size_t idBound) {
        if (bodyOf.size() < idBound) bodyOf.resize(idBound, NoBody);
    }

private:
    // A contact as collected. a and b are ordered so that the normal from a to b points along +axis;
    // the impulses are those b receives, along +axis (normal) and along the other axis (tangent).
    struct Found {
        Entity a, b;
        std::uint32_t recordA, recordB;
        std::uint32_t axis; // 0: x, 1: y
        float separation;   // when the contact was found; negative while overlapping
        float restitution;
        float approach;      // relative normal velocity when solving starts; negative while closing
        float normalImpulse; // warm start: never negative
        float tangentImpulse;
    };

    // A contact as the passes see it. Velocities and shifts are stored as x, y pairs per body, so
    // a contact's normal component of body k sits at 2k + axis and its tangent component next to it
    // (index ^ 1).
    struct Row {
        std::uint32_t a, b; // 2 x body + axis
        float inverseMassA, inverseMassB;
        float mass; // 1 / (inverse mass of a + inverse mass of b)
        float friction;
        float allowedApproach; // closing speed let through, so that the boxes end the step at the slop
        float normalImpulse;   // accumulated, never negative
        float tangentImpulse;  // accumulated, within friction x normalImpulse either way
        float largestNormalImpulse;
        float separation;
        std::uint32_t source; // index into found
    };

    // A contact whose bodies were found, with its group (see OrderAndWarmStart).
    struct Link {
        std::uint32_t a, b; // as in Row
        std::uint32_t source;
        std::uint32_t group;
        std::uint32_t at; // where its row went
    };

    // One body of the step's contacts. Immovable bodies (static, or without a positive mass) get an
    // entry per contact: many contacts share one floor, and working on one shared entry would chain
    // every one of them to the one before.
    struct Body {
        Entity entity;
        Rigidbody2D* record;  // null for an immovable body
        AABBCollider2D* box;  // may be null
        float inverseMass;    // 0 for an immovable body
        float friction;
    };

    std::int32_t BodySlot(Entity entity, ComponentArray<Rigidbody2D>& records, ComponentArray<AABBCollider2D>& boxes);
    void Prepare(Coordinator& coordinator);
    void OrderAndWarmStart(float dt);
    // Returns the largest change of a contact's relative velocity the pass made.
    float SolveVelocities();
    void Restitute();
    // The shifts that follow the changed velocities, then the correction when a contact may overlap
    // deeper than the slop allows.
    void CorrectPositions(float dt, bool mayOverlap);
    // One pass of the position correction; whether it moved anything.
    bool CorrectPositionsOnce();
    void Apply(Coordinator& coordinator, std::vector<bool>& modelStale);
    void StoreImpulses();
    void GrowAndAdd(Entity a, Entity b, vec2 normal, float depth, float restitution, vec2 warmImpulse,
                    std::uint32_t recordA, std::uint32_t recordB);
    std::span<Row> Solving() { return {rows.data(), rowCount}; }

    std::vector<Found> found; // the first foundCount are the step's
    std::size_t foundCount = 0;
    // The arrays below only grow; the first rowCount rows and bodyCount bodies are the step's.
    std::size_t rowCount = 0, bodyCount = 0;
    std::vector<Link> links;                 // in the order found, before grouping
    std::vector<Row> rows;                   // grouped, as solved
    std::vector<std::uint32_t> bouncing;     // rows that may bounce, ascending
    bool deepContacts = false;               // a contact started deeper than slop and tolerance
    std::vector<Body> bodies;
    std::vector<float> velocity;           // x, y per body
    std::vector<float> startVelocity;      // x, y per body
    std::vector<float> shift;              // x, y per body: position change to apply at the end
    std::vector<std::uint32_t> colorsUsed; // per body, for the grouping
    static constexpr std::int32_t NoBody = -1;
    // Entity id to index into bodies during Solve for movable bodies; NoBody everywhere outside it.
    // As long as the ids in use need (grown by the step).
    std::vector<std::int32_t> bodyOf;
};

} // namespace vesk
