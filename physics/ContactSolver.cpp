#include "physics/ContactSolver.h"

#include <algorithm>
#include <cmath>

#include "ecs/Coordinator.h"
#include "physics/Rigidbody.h"

namespace vesk {

namespace {
float Dot(vec2 a, vec2 b) { return a.x * b.x + a.y * b.y; }
// The tangent of a contact: the normal turned a quarter anticlockwise.
vec2 Tangent(vec2 n) { return {-n.y, n.x}; }

// Immovable bodies are left unwritten: many contacts share one floor, and writing it would chain
// every one of them to the one before.
void Push(ContactSolver::Body& a, ContactSolver::Body& b, vec2 impulse) {
    if (a.inverseMass > 0.0f) a.velocity -= impulse * a.inverseMass;
    if (b.inverseMass > 0.0f) b.velocity += impulse * b.inverseMass;
}

ContactRecord* RecordFor(AABBCollider2D* collider, Entity other) {
    if (collider == nullptr) return nullptr;
    for (ContactRecord& record : collider->contacts)
        if (record.other == other) return &record;
    return nullptr;
}
} // namespace

void ContactSolver::Clear() { contacts.clear(); }

void ContactSolver::Add(Entity a, Entity b, vec2 normal, float depth, float restitution, vec2 warmImpulse) {
    Contact contact{};
    contact.entityA = a;
    contact.entityB = b;
    contact.normal = normal;
    contact.restitution = restitution;
    contact.separation = -depth;
    // What a received was -(normal impulse x n + tangent impulse x t).
    contact.normalImpulse = std::max(-Dot(warmImpulse, normal), 0.0f);
    contact.tangentImpulse = -Dot(warmImpulse, Tangent(normal));
    contacts.push_back(contact);
}

std::int32_t ContactSolver::BodyIndex(Entity entity, const Rigidbody2D& body) {
    std::int32_t& index = bodyOf[entity];
    if (index != NoBody) return index;
    index = static_cast<std::int32_t>(bodies.size());
    // Static bodies and bodies that are not simulated (no positive mass) are immovable and still.
    const bool movable = !body.isStatic && body.mass > 0.0f;
    const vec2 velocity = movable ? body.vel : vec2{0, 0};
    bodies.push_back({entity, movable ? 1.0f / body.mass : 0.0f, std::max(body.friction, 0.0f), velocity, velocity,
                      {0, 0}});
    return index;
}

void ContactSolver::Solve(Coordinator& coordinator, float dt) {
    if (dt > 0.0f && !contacts.empty()) {
        Prepare(coordinator, dt);
        WarmStart();
        for (int i = 0; i < settings.velocityIterations; ++i) SolveVelocities();
        Restitute();
        CorrectPositions(dt);
        Apply(coordinator);
        StoreImpulses(coordinator);
    }
    for (const Body& body : bodies) bodyOf[body.entity] = NoBody;
    bodies.clear();
    contacts.clear();
}

void ContactSolver::Prepare(Coordinator& coordinator, float dt) {
    std::size_t kept = 0;
    for (Contact& contact : contacts) {
        // A contact listener may have taken a body away during the step.
        const Rigidbody2D* bodyA = coordinator.Find<Rigidbody2D>(contact.entityA);
        const Rigidbody2D* bodyB = coordinator.Find<Rigidbody2D>(contact.entityB);
        if (bodyA == nullptr || bodyB == nullptr) continue;
        contact.a = BodyIndex(contact.entityA, *bodyA);
        contact.b = BodyIndex(contact.entityB, *bodyB);
        const Body& a = bodies[static_cast<std::size_t>(contact.a)];
        const Body& b = bodies[static_cast<std::size_t>(contact.b)];
        const float inverseMassSum = a.inverseMass + b.inverseMass;
        if (!(inverseMassSum > 0.0f)) continue;
        contact.mass = 1.0f / inverseMassSum;
        contact.friction = std::sqrt(a.friction * b.friction);
        contact.tangentImpulse = std::clamp(contact.tangentImpulse, -contact.friction * contact.normalImpulse,
                                            contact.friction * contact.normalImpulse);
        contact.approach = Dot(b.velocity - a.velocity, contact.normal);
        // The boxes were found after moving a whole step with these velocities; the separation at the
        // step's start tells how much closing the step may keep.
        const float startSeparation = contact.separation - contact.approach * dt;
        contact.allowedApproach = std::min(-(startSeparation + settings.slop) / dt, 0.0f);
        contact.largestNormalImpulse = 0.0f;
        contacts[kept++] = contact;
    }
    contacts.resize(kept);
}

void ContactSolver::WarmStart() {
    for (const Contact& c : contacts) {
        Push(bodies[static_cast<std::size_t>(c.a)], bodies[static_cast<std::size_t>(c.b)],
             c.normal * c.normalImpulse + Tangent(c.normal) * c.tangentImpulse);
    }
}

void ContactSolver::SolveVelocities() {
    for (Contact& c : contacts) {
        Body& a = bodies[static_cast<std::size_t>(c.a)];
        Body& b = bodies[static_cast<std::size_t>(c.b)];
        const vec2 t = Tangent(c.normal);

        // Friction first, bounded by the normal impulse of the previous pass.
        const float limit = c.friction * c.normalImpulse;
        const float tangentTotal =
            std::clamp(c.tangentImpulse - c.mass * Dot(b.velocity - a.velocity, t), -limit, limit);
        const vec2 friction = t * (tangentTotal - c.tangentImpulse);
        c.tangentImpulse = tangentTotal;
        Push(a, b, friction);

        // The boxes may not close faster than allowedApproach; the total never pulls them together.
        const float normalVelocity = Dot(b.velocity - a.velocity, c.normal);
        const float normalTotal = std::max(c.normalImpulse - c.mass * (normalVelocity - c.allowedApproach), 0.0f);
        const vec2 push = c.normal * (normalTotal - c.normalImpulse);
        c.normalImpulse = normalTotal;
        c.largestNormalImpulse = std::max(c.largestNormalImpulse, normalTotal);
        Push(a, b, push);
    }
}

// Contacts that closed fast and really pushed leave at their bounciness times the approach speed.
void ContactSolver::Restitute() {
    for (Contact& c : contacts) {
        if (c.restitution <= 0.0f || c.approach > -settings.restitutionThreshold || c.largestNormalImpulse <= 0.0f)
            continue;
        Body& a = bodies[static_cast<std::size_t>(c.a)];
        Body& b = bodies[static_cast<std::size_t>(c.b)];
        const float normalVelocity = Dot(b.velocity - a.velocity, c.normal);
        const float normalTotal =
            std::max(c.normalImpulse - c.mass * (normalVelocity + c.restitution * c.approach), 0.0f);
        const vec2 push = c.normal * (normalTotal - c.normalImpulse);
        c.normalImpulse = normalTotal;
        Push(a, b, push);
    }
}

// The bodies moved a whole step before the contacts were found: they now move by what the solver
// changed in their velocity over that step, then overlaps deeper than the slop are reduced by moving
// the bodies directly, which gives them no velocity.
void ContactSolver::CorrectPositions(float dt) {
    for (Body& body : bodies) body.shift = (body.velocity - body.startVelocity) * dt;
    for (int i = 0; i < settings.positionIterations; ++i) {
        for (const Contact& c : contacts) {
            Body& a = bodies[static_cast<std::size_t>(c.a)];
            Body& b = bodies[static_cast<std::size_t>(c.b)];
            const float separation = c.separation + Dot(b.shift - a.shift, c.normal);
            const float excess = separation + settings.slop;
            if (excess >= 0.0f) continue;
            const float correction = std::min(-excess * settings.correctionFactor, settings.maxCorrection);
            const vec2 move = c.normal * (correction * c.mass);
            if (a.inverseMass > 0.0f) a.shift -= move * a.inverseMass;
            if (b.inverseMass > 0.0f) b.shift += move * b.inverseMass;
        }
    }
}

void ContactSolver::Apply(Coordinator& coordinator) {
    for (const Body& body : bodies) {
        if (body.inverseMass == 0.0f) continue;
        Rigidbody2D& record = coordinator.GetComponent<Rigidbody2D>(body.entity);
        record.vel = body.velocity;
        if (!(body.shift == vec2{0, 0})) SetPosition(coordinator, body.entity, record.pos + body.shift);
    }
}

// Each side's record carries the impulse its own entity received in this step.
void ContactSolver::StoreImpulses(Coordinator& coordinator) {
    for (const Contact& c : contacts) {
        const vec2 onB = c.normal * c.normalImpulse + Tangent(c.normal) * c.tangentImpulse;
        if (ContactRecord* record = RecordFor(coordinator.Find<AABBCollider2D>(c.entityA), c.entityB))
            record->impulse = -onB;
        if (ContactRecord* record = RecordFor(coordinator.Find<AABBCollider2D>(c.entityB), c.entityA))
            record->impulse = onB;
    }
}

} // namespace vesk
