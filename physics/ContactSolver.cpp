#include "physics/ContactSolver.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "ecs/Coordinator.h"
#include "physics/Rigidbody.h"

namespace vesk {

namespace {
// An immovable body has inverse mass 0, so pushing it leaves it at rest.
inline void Push(ContactSolver::Body& a, ContactSolver::Body& b, int axis, float impulse) {
    a.velocity[axis] -= impulse * a.inverseMass;
    b.velocity[axis] += impulse * b.inverseMass;
}

inline void Shift(ContactSolver::Body& a, ContactSolver::Body& b, int axis, float move) {
    a.shift[axis] -= move * a.inverseMass;
    b.shift[axis] += move * b.inverseMass;
}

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

void ContactSolver::Clear() { contacts.clear(); }

void ContactSolver::Add(Entity a, Entity b, vec2 normal, float depth, float restitution, vec2 warmImpulse,
                        std::uint32_t recordA, std::uint32_t recordB) {
    Contact& contact = contacts.emplace_back(); // value-initialised, filled in place
    contact.entityA = a;
    contact.entityB = b;
    contact.recordA = recordA;
    contact.recordB = recordB;
    // Box normals lie along an axis; the tangent is the normal turned a quarter anticlockwise.
    const bool alongX = std::fabs(normal.x) >= std::fabs(normal.y);
    contact.normalAxis = alongX ? 0 : 1;
    contact.normalSign = (alongX ? normal.x : normal.y) < 0.0f ? -1.0f : 1.0f;
    contact.tangentSign = alongX ? contact.normalSign : -contact.normalSign;
    contact.restitution = restitution;
    contact.separation = -depth;
    // What a received was -(normal impulse x n + tangent impulse x t).
    const float warmAlongNormal = alongX ? warmImpulse.x : warmImpulse.y;
    const float warmAlongTangent = alongX ? warmImpulse.y : warmImpulse.x;
    contact.normalImpulse = std::max(-warmAlongNormal * contact.normalSign, 0.0f);
    contact.tangentImpulse = -warmAlongTangent * contact.tangentSign;
}

[[gnu::always_inline]] inline std::int32_t ContactSolver::BodyIndex(Entity entity, const Rigidbody2D& body) {
    // Static bodies and bodies that are not simulated (no positive mass) are immovable and still.
    // Each of their contacts gets an entry of its own: many contacts share one floor, and working on
    // one shared entry would chain every one of them to the one before.
    const bool movable = !body.isStatic && body.mass > 0.0f;
    if (!movable) {
        bodies.push_back({entity, 0.0f, std::max(body.friction, 0.0f), {0, 0}, {0, 0}, {0, 0}});
        return static_cast<std::int32_t>(bodies.size() - 1);
    }
    std::int32_t& index = bodyOf[entity];
    if (index != NoBody) return index;
    index = static_cast<std::int32_t>(bodies.size());
    bodies.push_back({entity, 1.0f / body.mass, std::max(body.friction, 0.0f), {body.vel.x, body.vel.y},
                      {body.vel.x, body.vel.y}, {0, 0}});
    return index;
}

void ContactSolver::Solve(Coordinator& coordinator, float dt, std::bitset<MaxEntities>& modelStale) {
    if (dt > 0.0f && !contacts.empty()) {
        Prepare(*coordinator.GetComponentArray<Rigidbody2D>(), dt);
        Order();
        WarmStart();
        for (int i = 0; i < settings.velocityIterations; ++i)
            if (SolveVelocities() < settings.settledSpeedChange) break;
        Restitute();
        CorrectPositions(dt);
        Apply(coordinator, modelStale);
        StoreImpulses(coordinator);
    }
    for (const Body& body : bodies)
        if (body.inverseMass > 0.0f) bodyOf[body.entity] = NoBody;
    bodies.clear();
    contacts.clear();
}

void ContactSolver::Prepare(ComponentArray<Rigidbody2D>& records, float dt) {
    std::size_t kept = 0;
    for (Contact& contact : contacts) {
        // A contact listener may have taken a body away during the step.
        const Rigidbody2D* bodyA = records.TryGetData(contact.entityA).component;
        const Rigidbody2D* bodyB = records.TryGetData(contact.entityB).component;
        if (bodyA == nullptr || bodyB == nullptr) continue;
        contact.a = BodyIndex(contact.entityA, *bodyA);
        contact.b = BodyIndex(contact.entityB, *bodyB);
        const Body& a = bodies[static_cast<std::size_t>(contact.a)];
        const Body& b = bodies[static_cast<std::size_t>(contact.b)];
        const float inverseMassSum = a.inverseMass + b.inverseMass;
        if (!(inverseMassSum > 0.0f)) continue;
        contact.mass = 1.0f / inverseMassSum;
        contact.friction = std::sqrt(a.friction * b.friction);
        const float limit = contact.friction * contact.normalImpulse;
        contact.tangentImpulse = std::clamp(contact.tangentImpulse, -limit, limit);
        const int n = contact.normalAxis;
        contact.approach = contact.normalSign * (b.velocity[n] - a.velocity[n]);
        // The boxes were found after moving a whole step with these velocities; the separation at the
        // step's start tells how much closing the step may keep.
        const float startSeparation = contact.separation - contact.approach * dt;
        contact.allowedApproach = std::min(-(startSeparation + settings.slop) / dt, 0.0f);
        contact.largestNormalImpulse = 0.0f;
        if (&contacts[kept] != &contact) contacts[kept] = contact;
        ++kept;
    }
    contacts.resize(kept);
}

// Contacts grouped so that no two of a group move the same body (a greedy colouring): within a group
// each contact's work is independent of the one before, which the processor can overlap. Within a
// group they keep the order in which they were found.
void ContactSolver::Order() {
    constexpr int Groups = 33; // 32 colours, and one for contacts that find none free
    colorsUsed.assign(bodies.size(), 0u);
    std::array<std::uint32_t, Groups + 1> start{};
    std::vector<std::uint8_t>& group = contactGroup;
    group.resize(contacts.size());
    for (std::size_t k = 0; k < contacts.size(); ++k) {
        const Contact& c = contacts[k];
        std::uint32_t& usedA = colorsUsed[static_cast<std::size_t>(c.a)];
        std::uint32_t& usedB = colorsUsed[static_cast<std::size_t>(c.b)];
        const int color = std::countr_one(usedA | usedB); // 32 when every colour is taken
        group[k] = static_cast<std::uint8_t>(color);
        if (color < 32) {
            usedA |= 1u << color;
            usedB |= 1u << color;
        }
        ++start[static_cast<std::size_t>(color) + 1];
    }
    for (int g = 0; g < Groups; ++g) start[static_cast<std::size_t>(g) + 1] += start[static_cast<std::size_t>(g)];
    ordered.resize(contacts.size());
    for (std::size_t k = 0; k < contacts.size(); ++k) ordered[start[group[k]]++] = contacts[k];
    contacts.swap(ordered);
}

void ContactSolver::WarmStart() {
    for (const Contact& c : contacts) {
        Body& a = bodies[static_cast<std::size_t>(c.a)];
        Body& b = bodies[static_cast<std::size_t>(c.b)];
        Push(a, b, c.normalAxis, c.normalSign * c.normalImpulse);
        Push(a, b, 1 - c.normalAxis, c.tangentSign * c.tangentImpulse);
    }
}

float ContactSolver::SolveVelocities() {
    float largest = 0.0f; // impulse change over the contact's mass: the relative velocity it changed
    for (Contact& c : contacts) {
        Body& a = bodies[static_cast<std::size_t>(c.a)];
        Body& b = bodies[static_cast<std::size_t>(c.b)];
        const int n = c.normalAxis;
        const int t = 1 - n;

        // Friction first, bounded by the normal impulse of the previous pass.
        const float limit = c.friction * c.normalImpulse;
        const float tangentVelocity = c.tangentSign * (b.velocity[t] - a.velocity[t]);
        const float tangentTotal = std::clamp(c.tangentImpulse - c.mass * tangentVelocity, -limit, limit);
        Push(a, b, t, c.tangentSign * (tangentTotal - c.tangentImpulse));
        float change = std::fabs(tangentTotal - c.tangentImpulse);
        c.tangentImpulse = tangentTotal;

        // The boxes may not close faster than allowedApproach; the total never pulls them together.
        const float normalVelocity = c.normalSign * (b.velocity[n] - a.velocity[n]);
        const float normalTotal = std::max(c.normalImpulse - c.mass * (normalVelocity - c.allowedApproach), 0.0f);
        Push(a, b, n, c.normalSign * (normalTotal - c.normalImpulse));
        change = std::max(change, std::fabs(normalTotal - c.normalImpulse));
        c.normalImpulse = normalTotal;
        c.largestNormalImpulse = std::max(c.largestNormalImpulse, normalTotal);
        largest = std::max(largest, change / c.mass);
    }
    // Not a number (a body without a finite velocity) never counts as settled.
    return std::isnan(largest) ? settings.settledSpeedChange : largest;
}

// Contacts that closed fast and really pushed leave at their bounciness times the approach speed.
void ContactSolver::Restitute() {
    for (Contact& c : contacts) {
        if (c.restitution <= 0.0f || c.approach > -settings.restitutionThreshold || c.largestNormalImpulse <= 0.0f)
            continue;
        Body& a = bodies[static_cast<std::size_t>(c.a)];
        Body& b = bodies[static_cast<std::size_t>(c.b)];
        const int n = c.normalAxis;
        const float normalVelocity = c.normalSign * (b.velocity[n] - a.velocity[n]);
        const float normalTotal =
            std::max(c.normalImpulse - c.mass * (normalVelocity + c.restitution * c.approach), 0.0f);
        Push(a, b, n, c.normalSign * (normalTotal - c.normalImpulse));
        c.normalImpulse = normalTotal;
    }
}

// The bodies moved a whole step before the contacts were found: they now move by what the solver
// changed in their velocity over that step, then overlaps deeper than the slop are reduced by moving
// the bodies directly, which gives them no velocity.
void ContactSolver::CorrectPositions(float dt) {
    for (Body& body : bodies) {
        body.shift[0] = (body.velocity[0] - body.startVelocity[0]) * dt;
        body.shift[1] = (body.velocity[1] - body.startVelocity[1]) * dt;
    }
    for (int i = 0; i < settings.positionIterations; ++i)
        if (!CorrectPositionsOnce()) break;
}

bool ContactSolver::CorrectPositionsOnce() {
    bool moved = false;
    for (const Contact& c : contacts) {
        Body& a = bodies[static_cast<std::size_t>(c.a)];
        Body& b = bodies[static_cast<std::size_t>(c.b)];
        const int n = c.normalAxis;
        const float separation = c.separation + c.normalSign * (b.shift[n] - a.shift[n]);
        const float excess = separation + settings.slop;
        if (excess >= 0.0f) continue;
        const float correction = std::min(-excess * settings.correctionFactor, settings.maxCorrection);
        Shift(a, b, n, c.normalSign * correction * c.mass);
        moved = true;
    }
    return moved;
}

void ContactSolver::Apply(Coordinator& coordinator, std::bitset<MaxEntities>& modelStale) {
    ComponentArray<Rigidbody2D>& records = *coordinator.GetComponentArray<Rigidbody2D>();
    ComponentArray<Transform>& transforms = *coordinator.GetComponentArray<Transform>();
    ComponentArray<Renderer>& renderers = *coordinator.GetComponentArray<Renderer>();
    ComponentArray<AABBCollider2D>& boxes = *coordinator.GetComponentArray<AABBCollider2D>();
    for (const Body& body : bodies) {
        if (body.inverseMass == 0.0f) continue;
        Rigidbody2D& record = *records.TryGetData(body.entity).component;
        record.vel = {body.velocity[0], body.velocity[1]};
        if (body.shift[0] != 0.0f || body.shift[1] != 0.0f) {
            MoveRecords(record, transforms.TryGetData(body.entity).component,
                        renderers.TryGetData(body.entity).component, boxes.TryGetData(body.entity).component,
                        record.pos + vec2{body.shift[0], body.shift[1]});
            modelStale[body.entity] = true;
        }
    }
}

// Each side's record carries the impulse its own entity received in this step.
void ContactSolver::StoreImpulses(Coordinator& coordinator) {
    ComponentArray<AABBCollider2D>& boxes = *coordinator.GetComponentArray<AABBCollider2D>();
    for (const Contact& c : contacts) {
        vec2 onB{0, 0};
        const float alongNormal = c.normalSign * c.normalImpulse;
        const float alongTangent = c.tangentSign * c.tangentImpulse;
        if (c.normalAxis == 0) onB = {alongNormal, alongTangent};
        else onB = {alongTangent, alongNormal};
        if (ContactRecord* record = RecordFor(boxes.TryGetData(c.entityA).component, c.recordA, c.entityB))
            record->impulse = -onB;
        if (ContactRecord* record = RecordFor(boxes.TryGetData(c.entityB).component, c.recordB, c.entityA))
            record->impulse = onB;
    }
}

} // namespace vesk
