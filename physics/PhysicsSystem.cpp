#include "physics/PhysicsSystem.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <iostream>
#include <limits>

#include "ecs/Coordinator.h"
#include "physics/ContactListener.h"
#include "physics/LayerTable.h"
#include "physics/Rigidbody.h"


namespace vesk {

namespace {
constexpr int KeyToggleStepMode = 77; // M
constexpr int KeyRunStep = 78;        // N
constexpr float FloatEpsilon = 1.1920929e-7f;
constexpr float LargeDt = 0.2f;          // at or above this no force is summed in a step
constexpr float ContactLifetime = 0.07f; // an undetected contact ends after this long
constexpr float Slop = 0.01f;            // penetration left uncorrected
constexpr float DynamicCorrection = 0.2f;
constexpr float StaticCorrection = 0.75f;
constexpr float StepUpHeight = 5.0f; // a side contact with less than this half-overlap is stepped over

float Dot(vec2 a, vec2 b) { return a.x * b.x + a.y * b.y; }

// Float to band index, truncated towards zero; values far outside the grid saturate instead of
// overflowing the conversion.
std::int64_t BandIndex(float v) {
    constexpr float limit = 1.0e9f;
    if (v >= limit) return static_cast<std::int64_t>(limit);
    if (v <= -limit) return -static_cast<std::int64_t>(limit);
    return static_cast<std::int64_t>(v);
}

struct Contact {
    vec2 point;
    vec2 normal;
    float depth;
};

// Whether the boxes touch now or meet within dt, moving with vA and vB.
bool SweptTest(const AABBCollider2D& a, const AABBCollider2D& b, vec2 vA, vec2 vB, float dt) {
    if (b.min.x <= a.max.x && a.min.x <= b.max.x && b.min.y <= a.max.y && a.min.y <= b.max.y) return true;
    const vec2 vr = vB - vA;
    float tFirst = 0.0f;
    float tLast = dt;
    auto axis = [&](float aMin, float aMax, float bMin, float bMax, float v) {
        if (v < 0.0f) {
            if (aMin > bMax) return false;
            if (aMax < bMin) tFirst = std::max((aMax - bMin) / v, tFirst);
            if (aMin < bMax) tLast = std::min((aMin - bMax) / v, tLast);
        } else if (v > 0.0f) {
            if (bMax < aMin) tFirst = std::max((aMin - bMax) / v, tFirst);
            if (bMin < aMax) tLast = std::min((aMax - bMin) / v, tLast);
            if (bMin > aMax) return false;
        } else if (aMax < bMin || aMin > bMax) {
            return false;
        }
        return tFirst <= tLast;
    };
    return axis(a.min.x, a.max.x, b.min.x, b.max.x, vr.x) && axis(a.min.y, a.max.y, b.min.y, b.max.y, vr.y);
}

// Smallest overlap axis (x wins ties), the middle of the overlap, and the normal from A to B.
Contact ComputeContact(const AABBCollider2D& a, const AABBCollider2D& b, vec2 vA, vec2 vB) {
    Contact contact{{0, 0}, {0, 0}, std::numeric_limits<float>::max()};
    const auto consider = [&](float overlap, vec2 normal) {
        if (overlap < contact.depth) {
            contact.depth = overlap;
            contact.normal = normal;
        }
    };
    consider(b.max.x - a.min.x, {-1, 0});
    consider(a.max.x - b.min.x, {1, 0});
    consider(b.max.y - a.min.y, {0, -1});
    consider(a.max.y - b.min.y, {0, 1});
    contact.point = {(std::min(a.max.x, b.max.x) + std::max(a.min.x, b.min.x)) / 2.0f,
                     (std::min(a.max.y, b.max.y) + std::max(a.min.y, b.min.y)) / 2.0f};
    // A body moving up through the top of another is not pushed back down: the contact turns sideways.
    const vec2 n = contact.normal;
    if ((n == vec2{0, -1} && a.min.y < b.max.y && vA.y > 0.0f) || (n == vec2{0, 1} && b.min.y < a.max.y && vB.y > 0.0f))
        contact.normal = vec2{-n.y, 0.0f};
    return contact;
}

CollisionInfo InfoFrom(Entity self, const ContactRecord& record) {
    return CollisionInfo{self,
                         record.other,
                         record.impulse.x,
                         record.impulse.y,
                         record.relativeVelocity.x,
                         record.relativeVelocity.y,
                         record.point.x,
                         record.point.y,
                         record.normal.x,
                         record.normal.y,
                         record.depth};
}

void RaiseEnter(ContactListener& listener, Entity self, const ContactRecord& record) {
    if (record.trigger) listener.OnTriggerEnter(self, record.other);
    else listener.OnCollisionEnter(self, InfoFrom(self, record));
}

void RaiseStay(ContactListener& listener, Entity self, const ContactRecord& record) {
    if (record.trigger) listener.OnTriggerStay(self, record.other);
    else listener.OnCollisionStay(self, InfoFrom(self, record));
}

void RaiseExit(ContactListener& listener, Entity self, const ContactRecord& record) {
    if (record.trigger) listener.OnTriggerExit(self, record.other);
    else listener.OnCollisionExit(self, InfoFrom(self, record));
}

ContactRecord* FindContact(std::vector<ContactRecord>& contacts, Entity other) {
    for (ContactRecord& record : contacts)
        if (record.other == other) return &record;
    return nullptr;
}

void StoreContact(std::vector<ContactRecord>& contacts, const ContactRecord& record) {
    if (ContactRecord* existing = FindContact(contacts, record.other)) *existing = record;
    else contacts.push_back(record);
}

// The collision response changes velocities through a one-step force, applied in the next integration.
// A body without positive mass is never integrated, so its forces would only pile up.
void AddVelocityChange(Rigidbody2D& body, vec2 change, float dt) {
    if (dt <= 0.0f || !(body.mass > 0.0f)) return;
    AddForce(body, change / dt, body.mass, false, 0.0f, true);
}

std::string Describe(Coordinator& c, Entity entity) {
    std::string text = "Entity " + std::to_string(entity);
    if (const Name* name = c.Find<Name>(entity)) text += " (\"" + name->name + "\")";
    return text;
}
} // namespace

bool PhysicsSystem::KeyPressed(int key) { return keyPressedSource && keyPressedSource(key); }

bool PhysicsSystem::Interrupted() {
    if (!abandoned && stepInterrupted && stepInterrupted()) abandoned = true;
    return abandoned;
}

void PhysicsSystem::Update(double dtSeconds) {
    const float dt = static_cast<float>(dtSeconds);
    Coordinator& c = coordinator;

    if (KeyPressed(KeyToggleStepMode)) stepMode = !stepMode;
    if (!stepMode || KeyPressed(KeyRunStep)) {
        stepEntities.assign(entities.begin(), entities.end());
        for (const Entity entity : stepEntities) {
            Rigidbody2D* body = c.Find<Rigidbody2D>(entity);
            AABBCollider2D* collider = c.Find<AABBCollider2D>(entity);
            if (body == nullptr || collider == nullptr || body->kinematic) continue;
            // Integration ends in SetPosition, which brings the box up to date.
            if (InsertIntoGrid(entity, *collider) && !body->isStatic) Integrate(c, entity, *body, dt);
            if (Transform* transform = c.Find<Transform>(entity)) {
                transform->position.x = body->pos.x;
                transform->position.y = body->pos.y;
            }
        }
        RecentreGrid();
        abandoned = false;
        FindAndHandlePairs(dt);
        ClearGrid();
        if (!abandoned) AgeContacts(dt);
    }
    if (!abandoned)
        for (const Entity entity : entities) UpdateColliderBounds(c, entity);
    abandoned = false;
    stepEntities.clear();
}

void PhysicsSystem::Integrate(Coordinator& c, Entity entity, Rigidbody2D& body, float dt) {
    if (!(body.mass > 0.0f)) {
        if (!massReported.test(entity)) {
            std::cerr << "[PhysicsSystem] warning: " << Describe(c, entity)
                      << " has a Rigidbody2D \"mass\" of 0 or less and is not simulated; give it a positive mass.\n";
            massReported.set(entity);
        }
        return;
    }
    massReported.reset(entity);

    if (dt < LargeDt) {
        body.forceAccum = {0, 0};
        for (auto it = body.timedForces.begin(); it != body.timedForces.end();) {
            Force& force = it->second;
            if (!force.active) {
                ++it;
                continue;
            }
            body.forceAccum += force.direction * force.magnitude;
            force.age += dt;
            if (force.age < force.duration) {
                ++it;
            } else if (force.forever) {
                force.active = false;
                force.age = 0.0f;
                ++it;
            } else {
                it = ExpireTimedForce(body, it);
            }
        }
        // Ascending ids: gravity (1) first, user forces next, drag (all bits set) last, so drag opposes
        // the velocity predicted from every other force of this step.
        for (auto& [id, force] : body.alwaysForces) {
            if (id == DragForceId) {
                const vec2 predicted = body.vel + (body.forceAccum / body.mass) * dt;
                const float speed = std::sqrt(predicted.x * predicted.x + predicted.y * predicted.y);
                force.direction = speed > FloatEpsilon ? -predicted / speed : -predicted;
                force.magnitude = speed * 0.5f * body.drag;
            } else if (id == GravityForceId) {
                force.magnitude = body.gravity * gravityStrength * body.mass;
            }
            body.forceAccum += force.direction * force.magnitude;
        }
        body.vel += (body.forceAccum / body.mass) * dt;
    }
    SetPosition(c, entity, body.pos + body.vel * dt);
}

bool PhysicsSystem::InsertIntoGrid(Entity entity, AABBCollider2D& collider) {
    if (std::isnan(collider.min.x) || std::isnan(collider.min.y) || std::isnan(collider.max.x) ||
        std::isnan(collider.max.y))
        return false;
    BroadPhaseGrid& g = grid;
    const float bottom = g.centerY - g.height / 2.0f;
    std::int64_t rowMin = BandIndex((collider.min.y - bottom) / g.cellHeight);
    if (rowMin < 0) rowMin = 0;
    if (rowMin >= g.rows) return false;
    std::int64_t rowMax = BandIndex((collider.max.y - bottom) / g.cellHeight);
    if (rowMax < 0) return false;
    rowMax = std::min<std::int64_t>(rowMax, g.rows - 1);

    const float left = g.centerX - g.width / 2.0f;
    std::int64_t colMin = BandIndex((collider.min.x - left) / g.cellWidth);
    if (colMin < 0) colMin = 0;
    if (colMin >= g.cols) return false;
    std::int64_t colMax = BandIndex((collider.max.x - left) / g.cellWidth);
    if (colMax < 0) return false;
    colMax = std::min<std::int64_t>(colMax, g.cols - 1);

    // One past the highest index in use in every covered band: unique in each of them.
    std::size_t index = 0;
    for (std::int64_t r = rowMin; r <= rowMax; ++r)
        if (g.rowCount[r] < g.bitCount) index = std::max(index, g.rowTop[r]);
    for (std::int64_t col = colMin; col <= colMax; ++col)
        if (g.colCount[col] < g.bitCount) index = std::max(index, g.colTop[col]);
    if (index >= g.bitCount) return false; // more colliders than entities can exist; never reached

    collider.gridIndex = static_cast<std::int64_t>(index);
    collider.rowMin = rowMin;
    collider.rowMax = rowMax;
    collider.colMin = colMin;
    collider.colMax = colMax;
    collider.inGrid = true;
    const std::uint64_t bit = std::uint64_t{1} << (index % 64);
    for (std::int64_t r = rowMin; r <= rowMax; ++r) {
        g.rowBits[r][index / 64] |= bit;
        g.rowTop[r] = std::max(g.rowTop[r], index + 1);
        ++g.rowCount[r];
        g.rowOwner[r][index] = entity;
    }
    for (std::int64_t col = colMin; col <= colMax; ++col) {
        g.colBits[col][index / 64] |= bit;
        g.colTop[col] = std::max(g.colTop[col], index + 1);
        ++g.colCount[col];
    }
    return true;
}

void PhysicsSystem::RecentreGrid() {
    const vec2 centre = cameraSource ? cameraSource() : vec2{960.0f, 540.0f};
    grid.centerX = centre.x;
    grid.centerY = centre.y;
}

void PhysicsSystem::FindAndHandlePairs(float dt) {
    Coordinator& c = coordinator;
    missCounted.reset();
    for (int r = 0; r < grid.rows; ++r) {
        for (int col = 0; col < grid.cols; ++col) {
            // Within a row indices grow with insertion, which is ascending entity id, so walking the
            // cell's bits upwards lists its colliders in ascending id.
            candidates.clear();
            for (std::size_t w = 0; w < grid.wordCount; ++w) {
                std::uint64_t bits = grid.rowBits[r][w] & grid.colBits[col][w];
                while (bits != 0) {
                    const std::size_t index = w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
                    bits &= bits - 1;
                    const Entity entity = grid.rowOwner[r][index];
                    AABBCollider2D* collider = c.Find<AABBCollider2D>(entity);
                    // The same index may belong to another collider in this column: check the ranges.
                    if (collider != nullptr && collider->inGrid &&
                        collider->gridIndex == static_cast<std::int64_t>(index) && collider->rowMin <= r &&
                        r <= collider->rowMax && collider->colMin <= col && col <= collider->colMax)
                        candidates.push_back({entity, c.Find<Rigidbody2D>(entity), collider});
                }
            }
            if (candidates.size() < 2) continue;
            // Boxes further apart than the cell's fastest pair can close in one step cannot meet; that
            // settles most pairs without the full swept test (with a margin for rounding).
            std::uint64_t callsSeen = listenerCalls;
            float reach = CellReach(dt);
            for (std::size_t i = 1; i < candidates.size(); ++i) {
                for (std::size_t j = 0; j < i; ++j) {
                    if (listenerCalls != callsSeen) {
                        for (Candidate& k : candidates) {
                            k.body = c.Find<Rigidbody2D>(k.entity);
                            k.box = c.Find<AABBCollider2D>(k.entity);
                        }
                        callsSeen = listenerCalls;
                        reach = CellReach(dt);
                    }
                    const Candidate& a = candidates[j];
                    const Candidate& b = candidates[i];
                    if (a.body == nullptr || a.box == nullptr || b.body == nullptr || b.box == nullptr) continue;
                    const AABBCollider2D& boxA = *a.box;
                    const AABBCollider2D& boxB = *b.box;
                    const float gapX = std::max(boxA.min.x - boxB.max.x, boxB.min.x - boxA.max.x);
                    const float gapY = std::max(boxA.min.y - boxB.max.y, boxB.min.y - boxA.max.y);
                    const vec2 vA = a.body->isStatic ? vec2{0, 0} : a.body->vel;
                    const vec2 vB = b.body->isStatic ? vec2{0, 0} : b.body->vel;
                    const bool hit = !(gapX > reach || gapY > reach) && SweptTest(boxA, boxB, vA, vB, dt);
                    // Most pairs miss, and a miss changes nothing once the first body's time without
                    // contact has advanced in this step: skip the layer lookup for those.
                    if (!hit && (a.body->isStatic || missCounted.test(a.entity))) continue;
                    if (!LayersAllowCollision(layers, c, a.entity, b.entity)) continue;
                    if (!hit) {
                        NoteMiss(a.entity, *a.body, dt);
                        continue;
                    }
                    HandleContact(a.entity, b.entity, a.body, b.body, a.box, b.box, vA, vB, dt);
                    if (abandoned) return;
                }
            }
        }
    }
}

// Twice the largest speed along an axis among the cell's movable bodies, over one step, plus a margin.
float PhysicsSystem::CellReach(float dt) const {
    float fastest = 0.0f;
    for (const Candidate& k : candidates)
        if (k.body != nullptr && !k.body->isStatic)
            fastest = std::max({fastest, std::fabs(k.body->vel.x), std::fabs(k.body->vel.y)});
    return 2.0f * fastest * dt * 1.001f;
}

void PhysicsSystem::HandlePair(Entity a, Entity b, float dt) {
    Coordinator& c = coordinator;
    Rigidbody2D* bodyA = c.Find<Rigidbody2D>(a);
    Rigidbody2D* bodyB = c.Find<Rigidbody2D>(b);
    AABBCollider2D* colA = c.Find<AABBCollider2D>(a);
    AABBCollider2D* colB = c.Find<AABBCollider2D>(b);
    if (bodyA == nullptr || bodyB == nullptr || colA == nullptr || colB == nullptr) return;
    const vec2 vA = bodyA->isStatic ? vec2{0, 0} : bodyA->vel;
    const vec2 vB = bodyB->isStatic ? vec2{0, 0} : bodyB->vel;
    if (SweptTest(*colA, *colB, vA, vB, dt)) HandleContact(a, b, bodyA, bodyB, colA, colB, vA, vB, dt);
    else NoteMiss(a, *bodyA, dt);
}

// Time without contact advances once per step, however many neighbours the body misses.
void PhysicsSystem::NoteMiss(Entity a, Rigidbody2D& bodyA, float dt) {
    if (bodyA.isStatic || missCounted.test(a)) return;
    missCounted.set(a);
    bodyA.timeSinceContact += dt;
    if (bodyA.timeSinceContact >= bodyA.groundedTimeout) bodyA.grounded = false;
}

void PhysicsSystem::HandleContact(Entity a, Entity b, Rigidbody2D* bodyA, Rigidbody2D* bodyB, AABBCollider2D* colA,
                                  AABBCollider2D* colB, vec2 vA, vec2 vB, float dt) {
    Coordinator& c = coordinator;
    const Contact contact = ComputeContact(*colA, *colB, vA, vB);
    const bool trigger = colA->isTrigger || colB->isTrigger;
    const ContactRecord recA{b, 0.0f, true, trigger, contact.point, contact.normal, contact.depth, {0, 0}, {0, 0}};
    const ContactRecord recB{a, 0.0f, true, trigger, contact.point, -contact.normal, contact.depth, {0, 0}, {0, 0}};
    const ContactRecord* previous = FindContact(colA->contacts, b);
    const bool resolve = !trigger && !(previous != nullptr && previous->touched);

    // Listeners may add or remove components: look the records up again after every call.
    ContactListener* listener = GetContactListener();
    const auto reload = [&] {
        ++listenerCalls;
        if (Interrupted()) return false;
        colA = c.Find<AABBCollider2D>(a);
        colB = c.Find<AABBCollider2D>(b);
        return colA != nullptr && colB != nullptr;
    };
    const bool newForA = FindContact(colA->contacts, b) == nullptr;
    if (newForA && listener != nullptr) {
        RaiseEnter(*listener, a, recA);
        if (!reload()) return;
    }
    if (FindContact(colB->contacts, a) == nullptr && listener != nullptr) {
        RaiseEnter(*listener, b, recB);
        if (!reload()) return;
    }
    StoreContact(colA->contacts, recA);
    if (listener != nullptr) {
        RaiseStay(*listener, a, recA);
        if (!reload()) return;
    }
    StoreContact(colB->contacts, recB);
    if (listener != nullptr) {
        RaiseStay(*listener, b, recB);
        if (!reload()) return;
    }
    if (!resolve) return;

    bodyA = c.Find<Rigidbody2D>(a);
    bodyB = c.Find<Rigidbody2D>(b);
    if (bodyA == nullptr || bodyB == nullptr) return;
    if (!bodyA->isStatic && !bodyB->isStatic) ResolveDynamic(c, a, b, recA, dt);
    else if (!bodyA->isStatic) ResolveAgainstStatic(c, a, b, recA, dt);
    else if (!bodyB->isStatic) ResolveAgainstStatic(c, b, a, recB, dt);
}

void PhysicsSystem::ResolveDynamic(Coordinator& c, Entity a, Entity b, const ContactRecord& recA, float dt) {
    Rigidbody2D& bodyA = c.GetComponent<Rigidbody2D>(a);
    Rigidbody2D& bodyB = c.GetComponent<Rigidbody2D>(b);
    const float mA = bodyA.mass;
    const float mB = bodyB.mass;
    // A body without a positive mass is not simulated; dividing by its mass would poison both bodies.
    if (!(mA > 0.0f) || !(mB > 0.0f)) return;
    const float e = (c.GetComponent<AABBCollider2D>(a).bounciness + c.GetComponent<AABBCollider2D>(b).bounciness) / 2.0f;
    const vec2 n = recA.normal;
    const float inverseSum = 1.0f / mA + 1.0f / mB;

    const float correction = std::max(recA.depth - Slop, 0.0f) / inverseSum * DynamicCorrection;
    SetPosition(c, a, bodyA.pos - n * correction / mA);
    SetPosition(c, b, bodyB.pos + n * correction / mB);

    const float j = -(1.0f + e) * Dot(bodyB.vel - bodyA.vel, n) / inverseSum;
    AddVelocityChange(bodyA, -(n * j) / mA, dt);
    AddVelocityChange(bodyB, (n * j) / mB, dt);
    bodyA.timeSinceContact = 0.0f;
    bodyB.timeSinceContact = 0.0f;
}

void PhysicsSystem::ResolveAgainstStatic(Coordinator& c, Entity movable, Entity fixed, const ContactRecord& rec,
                                         float dt) {
    Rigidbody2D& body = c.GetComponent<Rigidbody2D>(movable);
    AABBCollider2D& box = c.GetComponent<AABBCollider2D>(movable);
    const AABBCollider2D& fixedBox = c.GetComponent<AABBCollider2D>(fixed);
    const vec2 n = rec.normal;

    // Of several static boxes met with the same normal in one step (a floor of tiles) only the first
    // is resolved; a contact with another normal (a wall) still is.
    bool respond = box.staticContacts.empty();
    if (!respond)
        respond = std::any_of(box.staticContacts.begin(), box.staticContacts.end(), [&](const ContactRecord& seen) {
            return seen.other == rec.other || !(seen.normal == rec.normal);
        });
    if (respond) {
        box.staticContacts.push_back(rec);
        const float top = std::min(box.max.y, fixedBox.max.y);
        if (n.x != 0.0f && top - rec.point.y < StepUpHeight) {
            // A low ledge met from the side: lift the body by half the vertical overlap and do no more.
            SetPosition(c, movable, {body.pos.x, body.pos.y + top - rec.point.y});
            return;
        }
        const float correction = std::max(rec.depth - Slop, 0.0f) * StaticCorrection;
        const vec2 push = n * correction;
        if (!(push == vec2{0, 0})) SetPosition(c, movable, body.pos - push);
        else SetPosition(c, movable, body.pos + n * std::fabs(rec.depth)); // closes a gap met within the step
        const float e = (box.bounciness + fixedBox.bounciness) / 2.0f;
        const float d = (1.0f + e) * Dot(body.vel, n);
        AddVelocityChange(body, -(n * d), dt);
    }
    if (n.y < 0.0f && n.x == 0.0f) body.grounded = true;
    body.timeSinceContact = 0.0f;
}

void PhysicsSystem::ClearGrid() {
    missCounted.reset(); // a step's record, like the grid itself
    for (auto& bits : grid.rowBits) bits.fill(0);
    for (auto& bits : grid.colBits) bits.fill(0);
    grid.rowTop.fill(0);
    grid.colTop.fill(0);
    grid.rowCount.fill(0);
    grid.colCount.fill(0);
    Coordinator& c = coordinator;
    for (const Entity entity : stepEntities) {
        if (AABBCollider2D* collider = c.Find<AABBCollider2D>(entity)) {
            collider->gridIndex = -1;
            collider->rowMin = collider->rowMax = collider->colMin = collider->colMax = 0;
            collider->inGrid = false;
        }
    }
}

void PhysicsSystem::AgeContacts(float dt) {
    Coordinator& c = coordinator;
    for (const Entity entity : stepEntities) {
        AABBCollider2D* collider = c.Find<AABBCollider2D>(entity);
        if (collider == nullptr) continue;
        collider->staticContacts.clear();
        for (std::size_t i = 0; i < collider->contacts.size();) {
            ContactRecord& record = collider->contacts[i];
            record.touched = false;
            record.timer += dt;
            if (record.timer < ContactLifetime) {
                ++i;
                continue;
            }
            const ContactRecord ended = record;
            collider->contacts.erase(collider->contacts.begin() + static_cast<std::ptrdiff_t>(i));
            if (ContactListener* listener = GetContactListener()) {
                RaiseExit(*listener, entity, ended);
                if (Interrupted()) return;
                collider = c.Find<AABBCollider2D>(entity);
                if (collider == nullptr) break;
            }
        }
    }
}

} // namespace vesk
