#include "physics/ContactSolver.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <span>

#include "ecs/Coordinator.h"
#include "physics/PhysicsRecords.h"
#include "physics/Rigidbody.h"

namespace vesk {

namespace {
// The record for `other` in the collider's list: at `index` when it is still there.
ContactRecord* RecordFor(AABBCollider2D* collider, std::uint32_t index, Entity other) {
    if (collider == nullptr) return nullptr;
    std::vector<ContactRecord>& contacts = collider->contacts;
    if (index < contacts.size() && contacts[index].other == other) return &contacts[index];
    for (ContactRecord& record : contacts)
        if (record.other == other) return &record;
    return nullptr;
}
} // namespace

void ContactSolver::Clear() { foundCount = 0; }

// Out of line, and reached by a jump: Add is called for every contact, and the rare growth would
// otherwise weigh on each call.
[[gnu::noinline]] void ContactSolver::GrowAndAdd(Entity a, Entity b, vec2 normal, float depth, float restitution,
                                                 vec2 warmImpulse, std::uint32_t recordA, std::uint32_t recordB) {
    found.resize(std::max<std::size_t>(64, 2 * foundCount));
    Add(a, b, normal, depth, restitution, warmImpulse, recordA, recordB);
}

void ContactSolver::Add(Entity a, Entity b, vec2 normal, float depth, float restitution, vec2 warmImpulse,
                        std::uint32_t recordA, std::uint32_t recordB) {
    if (foundCount == found.size()) [[unlikely]]
        return GrowAndAdd(a, b, normal, depth, restitution, warmImpulse, recordA, recordB);
    // Box normals lie along an axis. A normal along -axis becomes one along +axis from b to a.
    const bool alongX = std::fabs(normal.x) >= std::fabs(normal.y);
    const std::uint32_t axis = alongX ? 0 : 1;
    const bool flipped = (alongX ? normal.x : normal.y) < 0.0f;
    // warmImpulse is what a received; the second body, once ordered, received its opposite or itself.
    const vec2 onB = flipped ? warmImpulse : -warmImpulse;
    const float warmNormal = alongX ? onB.x : onB.y;
    const float warmTangent = alongX ? onB.y : onB.x;
    Found& contact = found[foundCount++];
    contact.a = flipped ? b : a;
    contact.b = flipped ? a : b;
    contact.recordA = flipped ? recordB : recordA;
    contact.recordB = flipped ? recordA : recordB;
    contact.axis = axis;
    contact.separation = -depth;
    contact.restitution = restitution;
    contact.normalImpulse = std::max(warmNormal, 0.0f);
    contact.tangentImpulse = warmTangent;
}

// The body's entry, made on its first contact of the step; NoBody when the entity has no body any more.
[[gnu::always_inline]] inline std::int32_t ContactSolver::BodySlot(Entity entity, ComponentArray<Rigidbody2D>& records,
                                                                   ComponentArray<AABBCollider2D>& boxes) {
    std::int32_t& known = bodyOf[entity];
    if (known != NoBody) return known;
    Rigidbody2D* body = records.TryGetData(entity).component;
    if (body == nullptr) return NoBody;
    // Static bodies and bodies that are not simulated (no positive mass) are immovable and still.
    const bool movable = !body->isStatic && body->mass > 0.0f;
    const std::size_t slot = bodyCount++;
    bodies[slot] = {entity, movable ? body : nullptr, boxes.TryGetData(entity).component,
                    movable ? 1.0f / body->mass : 0.0f, std::max(body->friction, 0.0f)};
    velocity[2 * slot] = movable ? body->vel.x : 0.0f;
    velocity[2 * slot + 1] = movable ? body->vel.y : 0.0f;
    colorsUsed[slot] = 0u;
    if (movable) known = static_cast<std::int32_t>(slot);
    return static_cast<std::int32_t>(slot);
}

void ContactSolver::Solve(Coordinator& coordinator, float dt, std::vector<bool>& modelStale) {
    if (dt > 0.0f && foundCount != 0) {
        Prepare(coordinator);
        OrderAndWarmStart(dt);
        bool settled = false;
        for (int i = 0; i < settings.velocityIterations && !settled; ++i)
            settled = SolveVelocities() < settings.settledSpeedChange;
        Restitute();
        // Settled velocities end every contact that started within the slop (and the tolerance) at the
        // slop or shallower, so only a deeper start or unsettled velocities call for the correction.
        CorrectPositions(dt, deepContacts || !settled);
        Apply(coordinator, modelStale);
        StoreImpulses();
    }
    for (std::size_t k = 0; k < bodyCount; ++k)
        if (bodies[k].record != nullptr) bodyOf[bodies[k].entity] = NoBody;
    bodyCount = 0;
    rowCount = 0;
    foundCount = 0;
}

// Finds each contact's bodies and what the passes need of them, and picks each contact's group: contacts
// grouped so that no two of a group move the same body (a greedy colouring), so that within a group each
// contact's work is independent of the one before, which the processor can overlap.
void ContactSolver::Prepare(Coordinator& coordinator) {
    ComponentArray<Rigidbody2D>& records = *coordinator.GetComponentArray<Rigidbody2D>();
    ComponentArray<AABBCollider2D>& boxes = *coordinator.GetComponentArray<AABBCollider2D>();
    // Room for two bodies per contact; the arrays only grow, so a steady scene allocates nothing.
    if (links.size() < foundCount) {
        links.resize(foundCount);
        rows.resize(foundCount);
    }
    if (bodies.size() < 2 * foundCount) {
        bodies.resize(2 * foundCount);
        colorsUsed.resize(2 * foundCount);
        velocity.resize(4 * foundCount);
        startVelocity.resize(4 * foundCount);
        shift.resize(4 * foundCount);
    }
    std::size_t kept = 0;
    for (std::size_t k = 0; k < foundCount; ++k) {
        const Found& contact = found[k];
        // A contact listener may have taken a body away during the step.
        const std::int32_t a = BodySlot(contact.a, records, boxes);
        if (a == NoBody) continue;
        const std::int32_t b = BodySlot(contact.b, records, boxes);
        if (b == NoBody) continue;
        if (!(bodies[static_cast<std::size_t>(a)].inverseMass + bodies[static_cast<std::size_t>(b)].inverseMass > 0.0f))
            continue;
        std::uint32_t& usedA = colorsUsed[static_cast<std::size_t>(a)];
        std::uint32_t& usedB = colorsUsed[static_cast<std::size_t>(b)];
        const int color = std::countr_one(usedA | usedB); // 32 when every colour is taken
        if (color < 32) {
            usedA |= 1u << color;
            usedB |= 1u << color;
        }
        links[kept++] = {2 * static_cast<std::uint32_t>(a) + contact.axis, 2 * static_cast<std::uint32_t>(b) + contact.axis,
                         static_cast<std::uint32_t>(k), static_cast<std::uint32_t>(color), 0u};
    }
    rowCount = kept;
    std::copy_n(velocity.begin(), 2 * bodyCount, startVelocity.begin());
}

// The rows by group (32 colours, and one for contacts that find none free); within a group they keep
// the order in which they were found. Each row's impulse from the step before is applied on the way.
void ContactSolver::OrderAndWarmStart(float dt) {
    constexpr int Groups = 33;
    std::array<std::uint32_t, Groups + 1> start{};
    for (std::size_t k = 0; k < rowCount; ++k) ++start[links[k].group + 1];
    for (int g = 0; g < Groups; ++g) start[static_cast<std::size_t>(g) + 1] += start[static_cast<std::size_t>(g)];
    bouncing.clear();
    // The arrays' starts in locals: the writes below could, as far as the compiler knows, change them.
    float* v = velocity.data();
    const float* v0 = startVelocity.data();
    Link* linked = links.data();
    Found* contacts = found.data();
    const Body* slots = bodies.data();
    Row* grouped = rows.data();
    const float slop = settings.slop, deepest = -(settings.slop + settings.correctionTolerance);
    const float inverseDt = 1.0f / dt, bounceSpeed = -settings.restitutionThreshold;
    bool deep = false;
    for (std::size_t k = 0; k < rowCount; ++k) {
        const Link link = linked[k];
        Found& contact = contacts[link.source];
        const Body& bodyA = slots[link.a / 2];
        const Body& bodyB = slots[link.b / 2];
        const float wa = bodyA.inverseMass, wb = bodyB.inverseMass;
        const float friction = std::sqrt(bodyA.friction * bodyB.friction);
        const float normalImpulse = contact.normalImpulse;
        const float limit = friction * normalImpulse;
        const float tangentImpulse = std::clamp(contact.tangentImpulse, -limit, limit);
        contact.approach = v0[link.b] - v0[link.a];
        // The boxes were found after moving a whole step with these velocities; the separation at the
        // step's start tells how much closing the step may keep.
        const float startSeparation = contact.separation - contact.approach * dt;
        deep = deep || startSeparation < deepest;
        const std::uint32_t at = start[link.group]++;
        linked[k].at = at;
        grouped[at] = {link.a,   link.b,         wa,   wb, 1.0f / (wa + wb), friction,
                    std::min(-(startSeparation + slop) * inverseDt, 0.0f), normalImpulse, tangentImpulse,
                    0.0f,     contact.separation, link.source};
        v[link.a] -= normalImpulse * wa;
        v[link.b] += normalImpulse * wb;
        v[link.a ^ 1] -= tangentImpulse * wa;
        v[link.b ^ 1] += tangentImpulse * wb;
        if (contact.restitution > 0.0f && !(contact.approach > bounceSpeed)) bouncing.push_back(at);
    }
    deepContacts = deep;
    std::sort(bouncing.begin(), bouncing.end());
}

// The passes copy a row's fields before writing velocities: a velocity written through the array could,
// as far as the compiler knows, be one of them, and would force it to be read again.
float ContactSolver::SolveVelocities() {
    float* v = velocity.data();
    float largest = 0.0f; // impulse change over the contact's mass: the relative velocity it changed
    for (Row& r : Solving()) {
        const std::uint32_t a = r.a, b = r.b;
        const float wa = r.inverseMassA, wb = r.inverseMassB, mass = r.mass;
        const float normalImpulse = r.normalImpulse, tangentImpulse = r.tangentImpulse;
        const float allowedApproach = r.allowedApproach;

        // Friction first, bounded by the normal impulse of the previous pass.
        const float limit = r.friction * normalImpulse;
        const float tangentVelocity = v[b ^ 1] - v[a ^ 1];
        const float tangentTotal = std::clamp(tangentImpulse - mass * tangentVelocity, -limit, limit);
        const float tangentChange = tangentTotal - tangentImpulse;
        v[a ^ 1] -= tangentChange * wa;
        v[b ^ 1] += tangentChange * wb;

        // The boxes may not close faster than allowedApproach; the total never pulls them together.
        const float normalVelocity = v[b] - v[a];
        const float normalTotal = std::max(normalImpulse - mass * (normalVelocity - allowedApproach), 0.0f);
        const float normalChange = normalTotal - normalImpulse;
        v[a] -= normalChange * wa;
        v[b] += normalChange * wb;

        r.tangentImpulse = tangentTotal;
        r.normalImpulse = normalTotal;
        r.largestNormalImpulse = std::max(r.largestNormalImpulse, normalTotal);
        largest = std::max(largest, std::max(std::fabs(tangentChange), std::fabs(normalChange)) / mass);
    }
    // Not a number (a body without a finite velocity) never counts as settled.
    return std::isnan(largest) ? settings.settledSpeedChange : largest;
}

// Contacts that closed fast and really pushed leave at their bounciness times the approach speed.
void ContactSolver::Restitute() {
    float* v = velocity.data();
    for (const std::uint32_t at : bouncing) {
        Row& r = rows[at];
        if (r.largestNormalImpulse <= 0.0f) continue;
        const Found& contact = found[r.source];
        const float normalVelocity = v[r.b] - v[r.a];
        const float normalTotal =
            std::max(r.normalImpulse - r.mass * (normalVelocity + contact.restitution * contact.approach), 0.0f);
        const float normalChange = normalTotal - r.normalImpulse;
        v[r.a] -= normalChange * r.inverseMassA;
        v[r.b] += normalChange * r.inverseMassB;
        r.normalImpulse = normalTotal;
    }
}

// The bodies moved a whole step before the contacts were found: they now move by what the solver
// changed in their velocity over that step, then overlaps deeper than the slop are reduced by moving
// the bodies directly, which gives them no velocity.
void ContactSolver::CorrectPositions(float dt, bool mayOverlap) {
    for (std::size_t i = 0; i < 2 * bodyCount; ++i) shift[i] = (velocity[i] - startVelocity[i]) * dt;
    if (!mayOverlap) return;
    for (int i = 0; i < settings.positionIterations; ++i)
        if (!CorrectPositionsOnce()) break;
}

bool ContactSolver::CorrectPositionsOnce() {
    float* s = shift.data();
    const float slop = settings.slop, factor = settings.correctionFactor, most = settings.maxCorrection;
    const float tolerance = -settings.correctionTolerance;
    bool moved = false;
    for (const Row& r : Solving()) {
        const std::uint32_t a = r.a, b = r.b;
        const float wa = r.inverseMassA, wb = r.inverseMassB, mass = r.mass;
        const float excess = r.separation + (s[b] - s[a]) + slop;
        if (excess >= tolerance) continue;
        const float move = std::min(-excess * factor, most) * mass;
        s[a] -= move * wa;
        s[b] += move * wb;
        moved = true;
    }
    return moved;
}

void ContactSolver::Apply(Coordinator& coordinator, std::vector<bool>& modelStale) {
    ComponentArray<Transform>& transforms = *coordinator.GetComponentArray<Transform>();
    for (std::size_t k = 0; k < bodyCount; ++k) {
        const Body& body = bodies[k];
        if (body.record == nullptr) continue;
        Rigidbody2D& record = *body.record;
        record.vel = {velocity[2 * k], velocity[2 * k + 1]};
        const vec2 move{shift[2 * k], shift[2 * k + 1]};
        if (move.x != 0.0f || move.y != 0.0f) {
            MoveRecords(record, transforms.TryGetData(body.entity).component, nullptr, body.box, record.pos + move);
            modelStale[body.entity] = true;
        }
    }
}

// Each side's record carries the impulse its own entity received in this step.
// In the order the contacts were found, which is close to the order of their records in memory.
void ContactSolver::StoreImpulses() {
    for (std::size_t k = 0; k < rowCount; ++k) {
        const Row& r = rows[links[k].at];
        const Found& contact = found[r.source];
        const vec2 onB = contact.axis == 0 ? vec2{r.normalImpulse, r.tangentImpulse}
                                           : vec2{r.tangentImpulse, r.normalImpulse};
        if (ContactRecord* record = RecordFor(bodies[r.a / 2].box, contact.recordA, contact.b)) record->impulse = -onB;
        if (ContactRecord* record = RecordFor(bodies[r.b / 2].box, contact.recordB, contact.a)) record->impulse = onB;
    }
}

} // namespace vesk
