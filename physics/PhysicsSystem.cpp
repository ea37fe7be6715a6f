#include "physics/PhysicsSystem.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ecs/Coordinator.h"
#include "physics/ContactListener.h"
#include "physics/LayerTable.h"
#include "physics/PhysicsRecords.h"
#include "physics/Rigidbody.h"
#include "platform/Log.h"
#include "render/RenderRecords.h"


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
// From this many colliders on, a cell's pairs are found from a finer grid of its own instead of looking
// at every box before each one (measured on resting shelves: below about 128 boxes a cell, filing them
// costs more than the plain scan saves).
constexpr std::size_t CrowdedCellSize = 128;

float Dot(vec2 a, vec2 b) { return a.x * b.x + a.y * b.y; }

// The band indices of a box's bottom, top, left and right edge, truncated towards zero; values far
// outside the grid saturate instead of overflowing the conversion, and a value that is not a number
// (a grid centre at infinity) comes out negative. False for a box with a corner that is not a number.
[[gnu::always_inline]] inline bool BandsOf(vec2 min, vec2 max, const BroadPhaseGrid& g, std::int32_t bands[4]) {
    constexpr float limit = 1.0e9f;
    const float bottom = g.centerY - g.height / 2.0f;
    const float left = g.centerX - g.width / 2.0f;
#if defined(__SSE2__)
    const __m128 corners = _mm_setr_ps(min.y, max.y, min.x, max.x);
    if (_mm_movemask_ps(_mm_cmpunord_ps(corners, corners)) != 0) return false;
    const __m128 units = _mm_div_ps(_mm_sub_ps(corners, _mm_setr_ps(bottom, bottom, left, left)),
                                    _mm_setr_ps(g.cellHeight, g.cellHeight, g.cellWidth, g.cellWidth));
    // max and min hand back their second operand when either is not a number, which keeps it.
    const __m128 clamped = _mm_min_ps(_mm_set1_ps(limit), _mm_max_ps(_mm_set1_ps(-limit), units));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bands), _mm_cvttps_epi32(clamped));
#else
    if (std::isnan(min.x) || std::isnan(min.y) || std::isnan(max.x) || std::isnan(max.y)) return false;
    const float units[4] = {(min.y - bottom) / g.cellHeight, (max.y - bottom) / g.cellHeight,
                            (min.x - left) / g.cellWidth, (max.x - left) / g.cellWidth};
    for (int k = 0; k < 4; ++k)
        bands[k] = std::isnan(units[k]) ? -1 : static_cast<std::int32_t>(std::clamp(units[k], -limit, limit));
#endif
    return true;
}

struct Contact {
    vec2 point;
    vec2 normal;
    float depth;
    vec2 faceNormal; // the normal before a rising upper box turned it sideways
};

// Whether the boxes touch now or meet within dt, moving with vA and vB.
bool SweptTest(vec2 aMin, vec2 aMax, vec2 bMin, vec2 bMax, vec2 vA, vec2 vB, float dt) {
    if (bMin.x <= aMax.x && aMin.x <= bMax.x && bMin.y <= aMax.y && aMin.y <= bMax.y) return true;
    const vec2 vr = vB - vA;
    float tFirst = 0.0f;
    float tLast = dt;
    auto axis = [&](float aLow, float aHigh, float bLow, float bHigh, float v) {
        if (v < 0.0f) {
            if (aLow > bHigh) return false;
            if (aHigh < bLow) tFirst = std::max((aHigh - bLow) / v, tFirst);
            if (aLow < bHigh) tLast = std::min((aLow - bHigh) / v, tLast);
        } else if (v > 0.0f) {
            if (bHigh < aLow) tFirst = std::max((aLow - bHigh) / v, tFirst);
            if (bLow < aHigh) tLast = std::min((aHigh - bLow) / v, tLast);
            if (bLow > aHigh) return false;
        } else if (aHigh < bLow || aLow > bHigh) {
            return false;
        }
        return tFirst <= tLast;
    };
    return axis(aMin.x, aMax.x, bMin.x, bMax.x, vr.x) && axis(aMin.y, aMax.y, bMin.y, bMax.y, vr.y);
}

// Smallest overlap axis (x wins ties), the middle of the overlap, and the normal from A to B.
Contact ComputeContact(const AABBCollider2D& a, const AABBCollider2D& b, vec2 vA, vec2 vB) {
    Contact contact{{0, 0}, {0, 0}, std::numeric_limits<float>::max(), {0, 0}};
    // Candidates in this order, each taken only when strictly smaller: -x, +x, -y, +y.
    const float overlaps[4] = {b.max.x - a.min.x, a.max.x - b.min.x, b.max.y - a.min.y, a.max.y - b.min.y};
    int chosen = -1;
    for (int k = 0; k < 4; ++k)
        if (overlaps[k] < contact.depth) {
            contact.depth = overlaps[k];
            chosen = k;
        }
    static constexpr vec2 normals[4] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    if (chosen >= 0) contact.normal = normals[chosen];
    contact.point = {(std::min(a.max.x, b.max.x) + std::max(a.min.x, b.min.x)) / 2.0f,
                     (std::min(a.max.y, b.max.y) + std::max(a.min.y, b.min.y)) / 2.0f};
    // A body moving up through the top of another is not pushed back down: the contact turns sideways
    // (the normal from the upper box towards the lower one becomes (1, 0)).
    contact.faceNormal = contact.normal;
    const bool aOnTop = chosen == 2, bOnTop = chosen == 3;
    if ((aOnTop && a.min.y < b.max.y && vA.y > 0.0f) || (bOnTop && b.min.y < a.max.y && vB.y > 0.0f))
        contact.normal = vec2{aOnTop ? 1.0f : -1.0f, 0.0f};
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

// Ages the contact records from `from` on (no longer touched in this step, their timer advanced) until
// one ends; returns its index, or the count when none does.
std::size_t AgeFrom(std::vector<ContactRecord>& contacts, std::size_t from, float dt) {
    ContactRecord* const records = contacts.data();
    const std::size_t count = contacts.size();
    for (std::size_t i = from; i < count; ++i) {
        records[i].touched = false;
        records[i].timer += dt;
        if (!(records[i].timer < ContactLifetime)) return i;
    }
    return count;
}

void RaiseExit(ContactListener& listener, Entity self, const ContactRecord& record) {
    if (record.trigger) listener.OnTriggerExit(self, record.other);
    else listener.OnCollisionExit(self, InfoFrom(self, record));
}

// The entry for `other`, searched from `cursor` onwards (wrapping round); the cursor is left on the
// entry found. Pairs come in the same order step after step, so a body touching many others (a floor)
// finds each entry where the last search stopped instead of walking its whole list.
ContactRecord* FindContact(std::vector<ContactRecord>& contacts, Entity other, std::uint32_t& cursor) {
    const std::size_t count = contacts.size();
    std::size_t i = cursor < count ? cursor : 0;
    for (std::size_t seen = 0; seen < count; ++seen, i = i + 1 == count ? 0 : i + 1) {
        if (contacts[i].other == other) {
            cursor = static_cast<std::uint32_t>(i);
            return &contacts[i];
        }
    }
    return nullptr;
}


// Overwrites `existing` (the entry for the record's other entity, or null when there is none) or
// appends the record.
void StoreContact(std::vector<ContactRecord>& contacts, ContactRecord* existing, const ContactRecord& record,
                  std::uint32_t& cursor) {
    if (existing != nullptr) {
        *existing = record;
    } else {
        cursor = static_cast<std::uint32_t>(contacts.size());
        contacts.push_back(record);
    }
}

// The collision response changes velocities through a one-step force, applied in the next integration.
// A body without positive mass is never integrated, so its forces would only pile up.
[[gnu::always_inline]] inline void AddVelocityChange(Rigidbody2D& body, vec2 change, float dt) {
    if (dt <= 0.0f || !(body.mass > 0.0f)) return;
    AddForce(body, change / dt, body.mass, false, 0.0f, true);
}

std::string Describe(Coordinator& c, Entity entity) {
    std::string text = "Entity " + std::to_string(entity);
    if (const Name* name = c.Find<Name>(entity)) text += " (\"" + name->name + "\")";
    return text;
}
} // namespace

std::optional<PhysicsSolver> PhysicsSolverNamed(std::string_view name) {
    if (name == "Documented") return PhysicsSolver::Documented;
    if (name == "Stable") return PhysicsSolver::Stable;
    return std::nullopt;
}

PhysicsSystem::PhysicsSystem(Coordinator& coordinator, const LayerTable& layers)
    : coordinator(coordinator), layers(layers), bodyRecords(*coordinator.GetComponentArray<Rigidbody2D>()),
      boxRecords(*coordinator.GetComponentArray<AABBCollider2D>()),
      transformRecords(*coordinator.GetComponentArray<Transform>()),
      rendererRecords(*coordinator.GetComponentArray<Renderer>()) {}

// SetPosition within the step: the matrix and the renderer's flag follow once, at the step's end.
[[gnu::always_inline]] inline void PhysicsSystem::MoveBody(Entity entity, Rigidbody2D& body, AABBCollider2D& box, vec2 position) {
    body.prevPos = body.pos;
    body.pos = position;
    if (Transform* transform = transformRecords.TryGetData(entity).component) {
        transform->position.x = position.x;
        transform->position.y = position.y;
    }
    UpdateColliderBounds(body, box);
    modelStale[entity] = true;
    ++bodyMoves;
}

bool PhysicsSystem::KeyPressed(int key) { return keyPressedSource && keyPressedSource(key); }

bool PhysicsSystem::Interrupted() {
    if (!abandoned && stepInterrupted && stepInterrupted()) abandoned = true;
    return abandoned;
}

void PhysicsSystem::FitIdRecords() {
    const std::size_t bound = coordinator.IdBound();
    if (modelStale.size() >= bound) return;
    entered.resize(bound);
    massReported.resize(bound, false);
    contactCursor.resize(bound, 0);
    missCounted.resize(bound, false);
    modelStale.resize(bound, false);
    contactSolver.FitIds(bound);
}

void PhysicsSystem::Update(double dtSeconds) {
    const float dt = static_cast<float>(dtSeconds);
    FitIdRecords();

    const std::uint64_t callsAtStart = listenerCalls;
    if (KeyPressed(KeyToggleStepMode)) stepMode = !stepMode;
    if (!stepMode || KeyPressed(KeyRunStep)) {
        entities.BeginWalk();
        stepWalked = true;
        for (const Entity entity : StepEntities()) {
            Rigidbody2D* body = BodyOf(entity);
            AABBCollider2D* collider = BoxOf(entity);
            if (body == nullptr || collider == nullptr || body->kinematic) continue;
            if (!body->simulated) {
                // Taken out of the simulation since the last step: its contacts end now.
                if (!collider->contacts.empty()) EndContacts(entity);
                continue;
            }
            // Integration moves the body and brings the box up to date.
            if (EnterGrid(entity, *collider)) {
                entered[entity] = {body, collider};
                if (!body->isStatic) Integrate(entity, *body, *collider, dt);
            }
            if (Transform* transform = transformRecords.TryGetData(entity).component) {
                transform->position.x = body->pos.x;
                transform->position.y = body->pos.y;
            }
        }
        enteredValid = true;
        enteredCalls = listenerCalls;
        RecentreGrid();
        abandoned = false;
        FindAndHandlePairs(dt);
        if (solver == PhysicsSolver::Stable) {
            // After a scene change in the middle of the step the ids name other entities.
            if (abandoned) contactSolver.Clear();
            else contactSolver.Solve(coordinator, dt, modelStale);
        }
        ClearGrid();
        if (!abandoned) AgeContacts(dt);
    }
    if (!abandoned) {
        const auto bringUpToDate = [this](Entity entity) {
            if (const Rigidbody2D* body = BodyOf(entity))
                if (AABBCollider2D* box = BoxOf(entity)) UpdateColliderBounds(*body, *box);
        };
        // Without listener calls the system's entities are still the step's.
        const bool sameEntities = listenerCalls == callsAtStart && stepWalked && !StepEntities().empty();
        for (const Entity entity : StepEntities()) {
            // Each body moved in the step gets its matrix once, from where it ended. Its box was brought
            // up to date by its last move, and nothing has touched either since.
            if (modelStale[entity]) {
                if (Transform* transform = transformRecords.TryGetData(entity).component) RebuildModel(*transform);
                if (Renderer* renderer = rendererRecords.TryGetData(entity).component) renderer->transformChanged = true;
            } else if (sameEntities) {
                bringUpToDate(entity);
            }
        }
        if (!sameEntities)
            for (const Entity entity : entities) bringUpToDate(entity);
    }
    abandoned = false;
    enteredValid = false;
    std::fill(modelStale.begin(), modelStale.end(), false);
    if (stepWalked) entities.EndWalk();
    stepWalked = false;
}

void PhysicsSystem::Integrate(Entity entity, Rigidbody2D& body, AABBCollider2D& box, float dt) {
    if (!(body.mass > 0.0f)) {
        if (!massReported[entity]) {
            Log(LogLevel::Warning, "PhysicsSystem", Describe(coordinator, entity),
                " has a Rigidbody2D \"mass\" of 0 or less and is not simulated; give it a positive mass.");
            massReported[entity] = true;
        }
        return;
    }
    if (massReported[entity]) massReported[entity] = false;

    if (dt < LargeDt) {
        vec2 sum{0, 0}; // forceAccum, kept in a register while it grows
        // One pass applies, ages and expires the timed forces; an expired one frees its id.
        body.timedForces.KeepIf([&](std::pair<ForceID, Force>& record) {
            Force& force = record.second;
            if (!force.active) return true;
            sum += force.direction * force.magnitude;
            force.age += dt;
            if (force.age < force.duration) return true;
            if (force.forever) {
                force.active = false;
                force.age = 0.0f;
                return true;
            }
            body.freeForceIds.push_back(record.first);
            return false;
        });
        // Ascending ids: gravity (1) first, user forces next, drag (all bits set) last, so drag opposes
        // the velocity predicted from every other force of this step.
        for (auto& [id, force] : body.alwaysForces) {
            if (id == DragForceId) {
                const vec2 predicted = body.vel + (sum / body.mass) * dt;
                const float speed = std::sqrt(predicted.x * predicted.x + predicted.y * predicted.y);
                force.direction = speed > FloatEpsilon ? -predicted / speed : -predicted;
                force.magnitude = speed * 0.5f * body.drag;
            } else if (id == GravityForceId) {
                force.magnitude = body.gravity * gravityStrength * body.mass;
            }
            sum += force.direction * force.magnitude;
        }
        body.forceAccum = sum;
        body.vel += (sum / body.mass) * dt;
    }
    // The step writes the Transform position right after.
    body.prevPos = body.pos;
    body.pos += body.vel * dt;
    UpdateColliderBounds(body, box);
    if (entity >= modelStale.size()) FitIdRecords();
    modelStale[entity] = true;
}

bool PhysicsSystem::InsertIntoGrid(Entity entity, AABBCollider2D& collider) { return EnterGrid(entity, collider); }

[[gnu::always_inline]] inline bool PhysicsSystem::EnterGrid(Entity entity, AABBCollider2D& collider) {
    BroadPhaseGrid& g = grid;
    std::int32_t bands[4];
    if (!BandsOf(collider.min, collider.max, g, bands)) return false;
    std::int64_t rowMin = bands[0];
    if (rowMin < 0) rowMin = 0;
    if (rowMin >= g.rows) return false;
    std::int64_t rowMax = bands[1];
    if (rowMax < 0) return false;
    rowMax = std::min<std::int64_t>(rowMax, g.rows - 1);

    std::int64_t colMin = bands[2];
    if (colMin < 0) colMin = 0;
    if (colMin >= g.cols) return false;
    std::int64_t colMax = bands[3];
    if (colMax < 0) return false;
    colMax = std::min<std::int64_t>(colMax, g.cols - 1);

    // One past the highest index in use in every covered band: unique in each of them.
    const bool oneCell = rowMin == rowMax && colMin == colMax; // most boxes are much smaller than a cell
    std::size_t index = 0;
    if (oneCell) {
        index = std::max(g.rowTop[rowMin], g.colTop[colMin]);
    } else {
        for (std::int64_t r = rowMin; r <= rowMax; ++r) index = std::max(index, g.rowTop[r]);
        for (std::int64_t col = colMin; col <= colMax; ++col) index = std::max(index, g.colTop[col]);
    }

    collider.gridIndex = static_cast<std::int64_t>(index);
    collider.rowMin = rowMin;
    collider.rowMax = rowMax;
    collider.colMin = colMin;
    collider.colMax = colMax;
    collider.inGrid = true;
    if (oneCell) {
        g.rowTop[rowMin] = g.colTop[colMin] = index + 1;
        g.cells[rowMin * g.cols + colMin].push_back(entity);
        return true;
    }
    for (std::int64_t r = rowMin; r <= rowMax; ++r) {
        g.rowTop[r] = index + 1;
        for (std::int64_t col = colMin; col <= colMax; ++col) g.cells[r * g.cols + col].push_back(entity);
    }
    for (std::int64_t col = colMin; col <= colMax; ++col) g.colTop[col] = index + 1;
    return true;
}

void PhysicsSystem::RecentreGrid() {
    const vec2 centre = cameraSource ? cameraSource() : vec2{960.0f, 540.0f};
    grid.centerX = centre.x;
    grid.centerY = centre.y;
}

void PhysicsSystem::FindAndHandlePairs(float dt) {
    FitIdRecords(); // also when a caller runs the phases of a step one by one
    std::fill(missCounted.begin(), missCounted.end(), false);
    for (int r = 0; r < grid.rows; ++r) {
        for (int col = 0; col < grid.cols; ++col) {
            const std::vector<Entity>& cell = grid.Cell(r, col);
            if (cell.size() < 2) continue;
            // Room for MarkVisits to work in groups of four past the last candidate.
            if (candidates.size() < cell.size() + 4) {
                candidates.resize(cell.size() + 4);
                for (auto* values : {&cellMinX, &cellMinY, &cellMaxX, &cellMaxY}) values->resize(cell.size() + 4);
                cellSettled.resize(cell.size() + 4);
                visits.resize(2 * (cell.size() + 4)); // a swept cell's picks may name a box twice before merging
            }
            std::size_t count = 0;
            if (enteredValid && listenerCalls == enteredCalls) {
                // Nothing has run that could have moved a record since the bodies entered the grid.
                for (const Entity entity : cell) {
                    candidates[count].entity = entity;
                    Load(count, entered[entity].body, entered[entity].box);
                    ++count;
                }
            } else {
                // A collider a listener added in this step is not in the grid.
                for (const Entity entity : cell) {
                    AABBCollider2D* collider = BoxOf(entity);
                    if (collider == nullptr || !collider->inGrid) continue;
                    candidates[count].entity = entity;
                    Load(count, BodyOf(entity), collider);
                    ++count;
                }
            }
            if (count < 2) continue;
            for (std::size_t k = count; k < count + 4; ++k) {
                cellMinX[k] = cellMinY[k] = cellMaxX[k] = cellMaxY[k] = 0.0f;
                cellSettled[k] = 1;
            }
            candidateCount = count;
            if (Interrupted()) return;
            WalkCell(dt);
            if (abandoned) return;
        }
    }
}

// Every pair of the cell's candidates, j < i, in the order of i and then j. Pairs too far apart for
// the cell's speeds to meet in one step are misses, and each body's first miss as the pair's first
// body is all a miss can change: MarkVisits picks the pairs that need a look, with a margin, so that
// the response moving body i a little does not call for picking them again.
void PhysicsSystem::WalkCell(float dt) {
    constexpr float Margin = 1.0f; // world units
    const std::size_t count = candidateCount;
    std::uint64_t callsSeen = listenerCalls;
    std::uint64_t movesSeen = bodyMoves;
    float reach = CellReach(dt);
    fine.active = false;
    fine.unsettled.clear();
    fine.unsettledUpTo = 0;
    filedReach = reach + Margin;
    if (count >= CrowdedCellSize) FileCell(filedReach);
    for (std::size_t i = 1; i < count; ++i) {
        if (i % 64 == 0 && Interrupted()) return;
        std::size_t visitCount = PickVisits(i, 0, reach + Margin);
        float drift = 0.0f; // how far box i moved since its pairs were picked
        for (std::size_t v = 0; v < visitCount; ++v) {
            const std::size_t j = visits[v];
            Candidate& a = candidates[j];
            const Candidate& b = candidates[i];
            if (a.body == nullptr || b.body == nullptr) continue;
            const float gapX = std::max(cellMinX[j] - cellMaxX[i], cellMinX[i] - cellMaxX[j]);
            const float gapY = std::max(cellMinY[j] - cellMaxY[i], cellMinY[i] - cellMaxY[j]);
            const bool near = !(gapX > reach || gapY > reach);
            const vec2 minA{cellMinX[j], cellMinY[j]}, maxA{cellMaxX[j], cellMaxY[j]};
            const vec2 minB{cellMinX[i], cellMinY[i]}, maxB{cellMaxX[i], cellMaxY[i]};
            const bool hit = near && SweptTest(minA, maxA, minB, maxB, a.vel, b.vel, dt);
            if (!hit && cellSettled[j] != 0) continue;
            if (!LayersAllowCollision(layers, a.layer, b.layer)) continue;
            if (!hit) {
                NoteMiss(a.entity, *a.body, dt);
                cellSettled[j] = 1;
                continue;
            }
            HandleContact(a.entity, b.entity, a.body, b.body, a.box, b.box, a.vel, b.vel, dt);
            if (abandoned) return;
            if (listenerCalls != callsSeen) {
                // A listener may have changed anything: fetch every candidate and pick again.
                for (std::size_t k = 0; k < count; ++k) Load(k, BodyOf(candidates[k].entity), BoxOf(candidates[k].entity));
                if (fine.active) NoteReloaded();
                callsSeen = listenerCalls;
                reach = CellReach(dt);
                visitCount = PickVisits(i, j + 1, reach + Margin);
                v = static_cast<std::size_t>(-1); // the new picks start at visits[0]
                drift = 0.0f;
                continue;
            }
            // The response may have moved the two bodies of the pair (the stable solver moves them later).
            if (bodyMoves == movesSeen) continue;
            movesSeen = bodyMoves;
            const float oldMinX = cellMinX[i], oldMinY = cellMinY[i];
            Refresh(j);
            Refresh(i);
            if (fine.active) {
                NoteMoved(j);
                NoteMoved(i);
            }
            drift += std::fabs(cellMinX[i] - oldMinX) + std::fabs(cellMinY[i] - oldMinY);
            if (!(drift <= Margin)) {
                visitCount = PickVisits(i, j + 1, reach + Margin);
                v = static_cast<std::size_t>(-1);
                drift = 0.0f;
            }
        }
    }
}

std::size_t PhysicsSystem::PickVisits(std::size_t i, std::size_t from, float reach) {
    return fine.active ? FineVisits(i, from, reach) : MarkVisits(i, from, reach);
}

namespace {
// Room for rounding when a window is widened by sums of coordinates and extents.
float RoundingRoom(float value) { return 1.0e-4f + std::fabs(value) * 1.0e-5f; }
} // namespace

namespace {
// The band of a fine grid that holds `value`; values outside the grid go to its first or last band.
int FineBand(float value, float origin, float size, int bands) {
    const float at = (value - origin) / size;
    return at < 0.0f ? 0 : at >= static_cast<float>(bands - 1) ? bands - 1 : static_cast<int>(at);
}
} // namespace

// Files the running cell's candidates into the buckets of its fine grid their boxes cover; leaves the
// fine grid off when a corner is not finite.
void PhysicsSystem::FileCell(float reach) {
    FineGrid& f = fine;
    const std::size_t count = candidateCount;
    f.active = false;
    for (std::size_t k = 0; k < count; ++k)
        if (!std::isfinite(cellMinX[k] + cellMinY[k] + cellMaxX[k] + cellMaxY[k])) return;
    // The typical extent along an axis: the median of at most 64 boxes spread over the cell's list.
    const auto typical = [&](const std::vector<float>& low, const std::vector<float>& high) {
        const std::size_t stride = (count + 63) / 64;
        f.scratch.clear();
        for (std::size_t k = 0; k < count; k += stride) f.scratch.push_back(high[k] - low[k]);
        const auto middle = f.scratch.begin() + static_cast<std::ptrdiff_t>(f.scratch.size() / 2);
        std::nth_element(f.scratch.begin(), middle, f.scratch.end());
        return *middle;
    };
    const float typicalX = typical(cellMinX, cellMaxX), typicalY = typical(cellMinY, cellMaxY);
    float lowX = std::numeric_limits<float>::max(), lowY = lowX, highX = -lowX, highY = -lowX;
    for (std::size_t k = 0; k < count; ++k) {
        if (cellMaxX[k] - cellMinX[k] > 2.0f * typicalX || cellMaxY[k] - cellMinY[k] > 2.0f * typicalY) continue;
        lowX = std::min(lowX, cellMinX[k]);
        highX = std::max(highX, cellMaxX[k]);
        lowY = std::min(lowY, cellMinY[k]);
        highY = std::max(highY, cellMaxY[k]);
    }
    // Buckets about as large as a typical box and what it can reach, but no more of them than twice the
    // boxes.
    float width = std::max(typicalX + reach, 1.0e-3f), height = std::max(typicalY + reach, 1.0e-3f);
    const float spanX = std::max(highX - lowX, 0.0f), spanY = std::max(highY - lowY, 0.0f);
    const auto bands = [](float span, float size) { return std::clamp(static_cast<int>(span / size) + 1, 1, 1024); };
    while (static_cast<std::size_t>(bands(spanX, width)) * static_cast<std::size_t>(bands(spanY, height)) > 2 * count) {
        width *= 1.25f;
        height *= 1.25f;
    }
    f.originX = lowX;
    f.originY = lowY;
    f.bucketWidth = width;
    f.bucketHeight = height;
    f.columns = bands(spanX, width);
    f.rows = bands(spanY, height);
    const std::size_t buckets = static_cast<std::size_t>(f.columns) * static_cast<std::size_t>(f.rows);
    // A box covering more buckets than this is looked at by every box instead.
    const std::size_t wideCover = std::max<std::size_t>(16, buckets / 8);
    f.keys.resize(count);
    f.wide.clear();
    f.start.assign(buckets + 1, 0);
    // Counting sort by bucket, twice over the boxes: sizes, then places; each bucket stays ascending.
    const auto cover = [&](std::size_t k, auto&& visit) {
        const Footprint& key = f.keys[k];
        for (int r = key.row0; r <= key.row1; ++r)
            for (int c = key.column0; c <= key.column1; ++c)
                visit(static_cast<std::size_t>(r) * static_cast<std::size_t>(f.columns) + static_cast<std::size_t>(c));
    };
    for (std::size_t k = 0; k < count; ++k) {
        Footprint& key = f.keys[k];
        key.minX = cellMinX[k];
        key.minY = cellMinY[k];
        key.maxX = cellMaxX[k];
        key.maxY = cellMaxY[k];
        key.column0 = FineBand(key.minX, f.originX, width, f.columns);
        key.column1 = FineBand(key.maxX, f.originX, width, f.columns);
        key.row0 = FineBand(key.minY, f.originY, height, f.rows);
        key.row1 = FineBand(key.maxY, f.originY, height, f.rows);
        key.wide = static_cast<std::size_t>(key.column1 - key.column0 + 1) * static_cast<std::size_t>(key.row1 - key.row0 + 1) >
                   wideCover;
        if (key.wide) f.wide.push_back(static_cast<std::uint32_t>(k));
        else cover(k, [&](std::size_t b) { ++f.start[b + 1]; });
    }
    for (std::size_t b = 0; b < buckets; ++b) f.start[b + 1] += f.start[b];
    f.items.resize(f.start[buckets]);
    f.next.assign(f.start.begin(), f.start.end() - 1); // the next free place of each bucket
    for (std::size_t k = 0; k < count; ++k)
        if (!f.keys[k].wide) cover(k, [&](std::size_t b) { f.items[f.next[b]++] = static_cast<std::uint32_t>(k); });
    f.stamp.assign(count, 0u);
    f.stampNow = 0;
    f.drift = 0;
    f.active = true;
}

// Candidate k's box moved: the windows widen by how far its corners left where it was filed, and the
// cell is filed again once that is half a bucket. A corner that is no longer finite leaves a drift that
// is not finite either, and the filing then ends the fine grid of the cell; the walk goes on without it.
void PhysicsSystem::NoteMoved(std::size_t k) {
    FineGrid& f = fine;
    const Footprint& key = f.keys[k];
    f.drift = std::max({f.drift, std::fabs(cellMinX[k] - key.minX), std::fabs(cellMinY[k] - key.minY),
                        std::fabs(cellMaxX[k] - key.maxX), std::fabs(cellMaxY[k] - key.maxY)});
    if (!(f.drift <= 0.5f * std::min(f.bucketWidth, f.bucketHeight))) FileCell(filedReach);
}

// Every candidate was fetched again after a listener ran: any of them may have moved, changed size or
// gone, or become one a miss counts for again.
void PhysicsSystem::NoteReloaded() {
    FineGrid& f = fine;
    for (std::size_t k = 0; k < candidateCount && f.active; ++k) NoteMoved(k);
    if (!f.active) return;
    f.unsettled.clear();
    for (std::size_t k = 0; k < f.unsettledUpTo; ++k)
        if (cellSettled[k] == 0) f.unsettled.push_back(static_cast<std::uint32_t>(k));
}

// MarkVisits for a crowded cell: the same picks, or more (extra picks are misses the walk passes
// over), from the buckets box i can reach, the large boxes and the boxes a miss still counts for.
std::size_t PhysicsSystem::FineVisits(std::size_t i, std::size_t from, float reach) {
    FineGrid& f = fine;
    const float minX = cellMinX[i], minY = cellMinY[i], maxX = cellMaxX[i], maxY = cellMaxY[i];
    const float roomX = reach + f.drift + RoundingRoom(minX) + RoundingRoom(maxX);
    const float roomY = reach + f.drift + RoundingRoom(minY) + RoundingRoom(maxY);
    const int c0 = FineBand(minX - roomX, f.originX, f.bucketWidth, f.columns);
    const int c1 = FineBand(maxX + roomX, f.originX, f.bucketWidth, f.columns);
    const int r0 = FineBand(minY - roomY, f.originY, f.bucketHeight, f.rows);
    const int r1 = FineBand(maxY + roomY, f.originY, f.bucketHeight, f.rows);
    const auto near = [&](std::uint32_t k) {
        const float gapX = std::max(cellMinX[k] - maxX, minX - cellMaxX[k]);
        const float gapY = std::max(cellMinY[k] - maxY, minY - cellMaxY[k]);
        return !(gapX > reach) && !(gapY > reach);
    };
    std::vector<std::uint32_t>& picked = visits;
    std::size_t count = 0;
    // A box met in several buckets is looked at once: each call marks what it met with its own stamp.
    if (++f.stampNow == 0) {
        std::fill(f.stamp.begin(), f.stamp.end(), 0u);
        f.stampNow = 1;
    }
    const auto pick = [&](std::uint32_t k) {
        if (count == picked.size()) picked.resize(2 * count);
        picked[count++] = k;
    };
    const auto meet = [&](std::uint32_t k) {
        if (f.stamp[k] == f.stampNow) return;
        f.stamp[k] = f.stampNow;
        if (near(k)) pick(k);
    };
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c) {
            const std::size_t b = static_cast<std::size_t>(r) * static_cast<std::size_t>(f.columns) + static_cast<std::size_t>(c);
            for (std::uint32_t p = f.start[b]; p < f.start[b + 1]; ++p) {
                const std::uint32_t k = f.items[p];
                if (k >= i) break;
                if (k >= from) meet(k);
            }
        }
    for (const std::uint32_t k : f.wide) {
        if (k >= i) break;
        if (k >= from && near(k)) pick(k);
    }
    for (; f.unsettledUpTo < i; ++f.unsettledUpTo)
        if (cellSettled[f.unsettledUpTo] == 0) f.unsettled.push_back(static_cast<std::uint32_t>(f.unsettledUpTo));
    std::size_t kept = 0;
    for (const std::uint32_t k : f.unsettled) {
        if (cellSettled[k] != 0) continue; // settled for good (until a listener runs)
        f.unsettled[kept++] = k;
        if (k >= from && k < i) pick(k);
    }
    f.unsettled.resize(kept);
    // A handful of picks as a rule: sorted by insertion (an unsettled box met near is picked twice).
    std::size_t sorted = 0;
    for (std::size_t n = 0; n < count; ++n) {
        const std::uint32_t k = picked[n];
        std::size_t at = sorted;
        while (at > 0 && picked[at - 1] > k) --at;
        if (at > 0 && picked[at - 1] == k) continue;
        std::copy_backward(picked.begin() + static_cast<std::ptrdiff_t>(at), picked.begin() + static_cast<std::ptrdiff_t>(sorted),
                           picked.begin() + static_cast<std::ptrdiff_t>(sorted + 1));
        picked[at] = k;
        ++sorted;
    }
    return sorted;
}

// The j in [from, i) for which pair (j, i) needs a look (the boxes are within `reach`, or a miss would
// still count for j), ascending, into visits; returns how many.
std::size_t PhysicsSystem::MarkVisits(std::size_t i, std::size_t from, float reach) {
    const float minX = cellMinX[i], minY = cellMinY[i], maxX = cellMaxX[i], maxY = cellMaxY[i];
    const float* lowX = cellMinX.data();
    const float* lowY = cellMinY.data();
    const float* highX = cellMaxX.data();
    const float* highY = cellMaxY.data();
    const std::uint32_t* settled = cellSettled.data();
    std::uint32_t* picked = visits.data();
    std::size_t count = 0;
    // Groups of four (the arrays are padded past the last candidate); each group gives a mask of the
    // pairs that need a look, and most groups give none.
    const auto group = [&](std::size_t j) {
        unsigned mask = 0;
#if defined(__SSE2__)
        const __m128 gapX = _mm_max_ps(_mm_sub_ps(_mm_set1_ps(minX), _mm_loadu_ps(highX + j)),
                                       _mm_sub_ps(_mm_loadu_ps(lowX + j), _mm_set1_ps(maxX)));
        const __m128 gapY = _mm_max_ps(_mm_sub_ps(_mm_set1_ps(minY), _mm_loadu_ps(highY + j)),
                                       _mm_sub_ps(_mm_loadu_ps(lowY + j), _mm_set1_ps(maxY)));
        const __m128 limit = _mm_set1_ps(reach);
        // "Not greater than" holds for NaN too, as !(gap > reach) does.
        const __m128 near = _mm_and_ps(_mm_cmpngt_ps(gapX, limit), _mm_cmpngt_ps(gapY, limit));
        const __m128i unsettled =
            _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(settled + j)), _mm_setzero_si128());
        mask = static_cast<unsigned>(_mm_movemask_ps(_mm_or_ps(near, _mm_castsi128_ps(unsettled))));
#else
        for (std::size_t k = 0; k < 4; ++k) {
            const float gapX = std::max(lowX[j + k] - maxX, minX - highX[j + k]);
            const float gapY = std::max(lowY[j + k] - maxY, minY - highY[j + k]);
            const bool look = (!(gapX > reach) && !(gapY > reach)) || settled[j + k] == 0;
            mask |= static_cast<unsigned>(look) << k;
        }
#endif
        return mask;
    };
    const auto pick = [&](std::size_t j, unsigned mask) {
        for (; mask != 0; mask &= mask - 1u)
            picked[count++] = static_cast<std::uint32_t>(j + static_cast<std::size_t>(std::countr_zero(mask)));
    };
    std::size_t j = from;
    for (; j + 4 <= i; j += 4) pick(j, group(j));
    if (j < i) pick(j, group(j) & ((1u << (i - j)) - 1u)); // flags past i are never used
    return count;
}

// Fetches the records of candidate k again and copies what the pair walk reads.
[[gnu::always_inline]] inline void PhysicsSystem::Load(std::size_t k, Rigidbody2D* body, AABBCollider2D* box) {
    Candidate& candidate = candidates[k];
    candidate.body = body;
    candidate.box = box;
    if (candidate.body == nullptr || candidate.box == nullptr) {
        // Gone: every pair with it is skipped, and a miss of it changes nothing.
        candidate.body = nullptr;
        cellMinX[k] = cellMinY[k] = cellMaxX[k] = cellMaxY[k] = 0;
        candidate.vel = {0, 0};
        cellSettled[k] = 1;
        return;
    }
    cellMinX[k] = candidate.box->min.x;
    cellMinY[k] = candidate.box->min.y;
    cellMaxX[k] = candidate.box->max.x;
    cellMaxY[k] = candidate.box->max.y;
    candidate.isStatic = candidate.body->isStatic;
    candidate.vel = candidate.isStatic ? vec2{0, 0} : candidate.body->vel;
    candidate.layer = coordinator.GetLayer(candidate.entity);
    cellSettled[k] = candidate.isStatic || missCounted[candidate.entity] ? 1u : 0u;
}

// Copies candidate k's box again after the response moved it (the response changes no velocity, and
// its records are where they were, since no listener ran).
void PhysicsSystem::Refresh(std::size_t k) {
    const Candidate& candidate = candidates[k];
    cellMinX[k] = candidate.box->min.x;
    cellMinY[k] = candidate.box->min.y;
    cellMaxX[k] = candidate.box->max.x;
    cellMaxY[k] = candidate.box->max.y;
}

// Twice the largest speed along an axis among the cell's movable bodies, over one step, plus a margin.
float PhysicsSystem::CellReach(float dt) const {
    float fastest = 0.0f;
    for (std::size_t c = 0; c < candidateCount; ++c) {
        const Candidate& k = candidates[c];
        if (k.body != nullptr && !k.isStatic) fastest = std::max({fastest, std::fabs(k.vel.x), std::fabs(k.vel.y)});
    }
    return 2.0f * fastest * dt * 1.001f;
}

void PhysicsSystem::HandlePair(Entity a, Entity b, float dt) {
    if (a >= contactCursor.size() || b >= contactCursor.size()) FitIdRecords();
    Rigidbody2D* bodyA = BodyOf(a);
    Rigidbody2D* bodyB = BodyOf(b);
    AABBCollider2D* colA = BoxOf(a);
    AABBCollider2D* colB = BoxOf(b);
    if (bodyA == nullptr || bodyB == nullptr || colA == nullptr || colB == nullptr) return;
    const vec2 vA = bodyA->isStatic ? vec2{0, 0} : bodyA->vel;
    const vec2 vB = bodyB->isStatic ? vec2{0, 0} : bodyB->vel;
    if (SweptTest(colA->min, colA->max, colB->min, colB->max, vA, vB, dt)) HandleContact(a, b, bodyA, bodyB, colA, colB, vA, vB, dt);
    else NoteMiss(a, *bodyA, dt);
}

// Time without contact advances once per step, however many neighbours the body misses.
void PhysicsSystem::NoteMiss(Entity a, Rigidbody2D& bodyA, float dt) {
    if (bodyA.isStatic || missCounted[a]) return;
    missCounted[a] = true;
    bodyA.timeSinceContact += dt;
    if (bodyA.timeSinceContact >= bodyA.groundedTimeout) bodyA.grounded = false;
}

void PhysicsSystem::HandleContact(Entity a, Entity b, Rigidbody2D* bodyA, Rigidbody2D* bodyB, AABBCollider2D* colA,
                                  AABBCollider2D* colB, vec2 vA, vec2 vB, float dt) {
    // An entity destroyed earlier in the step meets nothing more; its contacts end after the step.
    if (coordinator.IsDying(a) || coordinator.IsDying(b)) return;
    const Contact contact = ComputeContact(*colA, *colB, vA, vB);
    const bool trigger = colA->isTrigger || colB->isTrigger;
    ContactRecord recA{b, 0.0f, true, trigger, contact.point, contact.normal, contact.depth, {0, 0}, {0, 0}};
    ContactRecord recB{a, 0.0f, true, trigger, contact.point, -contact.normal, contact.depth, {0, 0}, {0, 0}};
    std::uint32_t& cursorA = contactCursor[a];
    std::uint32_t& cursorB = contactCursor[b];
    ContactRecord* const inA = FindContact(colA->contacts, b, cursorA);
    ContactRecord* const inB = FindContact(colB->contacts, a, cursorB);
    const bool resolve = !trigger && !(inA != nullptr && inA->touched);
    if (solver == PhysicsSolver::Stable && !trigger) {
        // The velocities the pair met with, and the impulse the solver gave the contact in the step
        // before when it was found then (the solver starts from it).
        recA.relativeVelocity = vA - vB;
        recB.relativeVelocity = vB - vA;
        if (inA != nullptr && inA->timer < 1.5f * dt) {
            recA.impulse = inA->impulse;
            recB.impulse = -inA->impulse;
        }
    }

    if (ContactListener* listener = contactListener) {
        if (!StoreWithEvents(*listener, a, b, recA, recB, bodyA, bodyB, colA, colB, inA, inB)) return;
    } else {
        StoreContact(colA->contacts, inA, recA, contactCursor[a]);
        StoreContact(colB->contacts, inB, recB, contactCursor[b]);
    }
    if (!resolve || bodyA == nullptr || bodyB == nullptr) return;
    // The cursors now point at the pair's records.
    const Side sideA{a, *bodyA, *colA}, sideB{b, *bodyB, *colB};
    if (!bodyA->isStatic && !bodyB->isStatic) ResolveDynamic(sideA, sideB, recA, contact.faceNormal, cursorA, cursorB, dt);
    else if (!bodyA->isStatic) ResolveAgainstStatic(sideA, sideB, recA, contact.faceNormal, cursorA, cursorB, dt);
    else if (!bodyB->isStatic) ResolveAgainstStatic(sideB, sideA, recB, -contact.faceNormal, cursorB, cursorA, dt);
}

// Stores the pair's records with the enter and stay events around them. Listeners may add or remove
// components: the records are looked up again after every call. False when the step or the pair ends
// there.
bool PhysicsSystem::StoreWithEvents(ContactListener& listener, Entity a, Entity b, const ContactRecord& recA,
                                    const ContactRecord& recB, Rigidbody2D*& bodyA, Rigidbody2D*& bodyB,
                                    AABBCollider2D*& colA, AABBCollider2D*& colB, ContactRecord* inA,
                                    ContactRecord* inB) {
    std::uint32_t& cursorA = contactCursor[a];
    std::uint32_t& cursorB = contactCursor[b];
    const auto reload = [&] {
        ++listenerCalls;
        if (Interrupted()) return false;
        colA = BoxOf(a);
        colB = BoxOf(b);
        bodyA = BodyOf(a);
        bodyB = BodyOf(b);
        if (colA == nullptr || colB == nullptr) return false;
        inA = FindContact(colA->contacts, b, cursorA);
        inB = FindContact(colB->contacts, a, cursorB);
        return true;
    };
    if (inA == nullptr) {
        RaiseEnter(listener, a, recA);
        if (!reload()) return false;
    }
    if (inB == nullptr) {
        RaiseEnter(listener, b, recB);
        if (!reload()) return false;
    }
    StoreContact(colA->contacts, inA, recA, cursorA);
    RaiseStay(listener, a, recA);
    if (!reload()) return false;
    StoreContact(colB->contacts, inB, recB, cursorB);
    RaiseStay(listener, b, recB);
    return reload();
}

void PhysicsSystem::ResolveDynamic(Side sideA, Side sideB, const ContactRecord& recA, vec2 faceNormal,
                                   std::uint32_t recordA, std::uint32_t recordB, float dt) {
    const Entity a = sideA.entity, b = sideB.entity;
    Rigidbody2D& bodyA = sideA.body;
    Rigidbody2D& bodyB = sideB.body;
    AABBCollider2D& boxA = sideA.box;
    AABBCollider2D& boxB = sideB.box;
    const float mA = bodyA.mass;
    const float mB = bodyB.mass;
    // A body without a positive mass is not simulated; dividing by its mass would poison both bodies.
    if (!(mA > 0.0f) || !(mB > 0.0f)) return;
    const float e = (boxA.bounciness + boxB.bounciness) / 2.0f;
    const vec2 n = recA.normal;
    bodyA.timeSinceContact = 0.0f;
    bodyB.timeSinceContact = 0.0f;
    if (solver == PhysicsSolver::Stable) {
        contactSolver.Add(a, b, faceNormal, recA.depth, e, recA.impulse, recordA, recordB);
        return;
    }
    PushApart(sideA, sideB, n, recA.depth, e, dt);
}

// The documented response of two movable bodies: each takes its share of the correction and of the
// velocity change, by inverse mass.
void PhysicsSystem::PushApart(Side sideA, Side sideB, vec2 n, float depth, float e, float dt) {
    Rigidbody2D& bodyA = sideA.body;
    Rigidbody2D& bodyB = sideB.body;
    const float mA = bodyA.mass;
    const float mB = bodyB.mass;
    const float inverseSum = 1.0f / mA + 1.0f / mB;

    const float correction = std::max(depth - Slop, 0.0f) / inverseSum * DynamicCorrection;
    MoveBody(sideA.entity, bodyA, sideA.box, bodyA.pos - n * correction / mA);
    MoveBody(sideB.entity, bodyB, sideB.box, bodyB.pos + n * correction / mB);

    const float j = -(1.0f + e) * Dot(bodyB.vel - bodyA.vel, n) / inverseSum;
    AddVelocityChange(bodyA, -(n * j) / mA, dt);
    AddVelocityChange(bodyB, (n * j) / mB, dt);
}

void PhysicsSystem::ResolveAgainstStatic(Side moving, Side fixedSide, const ContactRecord& rec, vec2 faceNormal,
                                         std::uint32_t recordM, std::uint32_t recordS, float dt) {
    const Entity movable = moving.entity, fixed = fixedSide.entity;
    Rigidbody2D& body = moving.body;
    AABBCollider2D& box = moving.box;
    const AABBCollider2D& fixedBox = fixedSide.box;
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
            MoveBody(movable, body, box, {body.pos.x, body.pos.y + top - rec.point.y});
            return;
        }
        const float e = (box.bounciness + fixedBox.bounciness) / 2.0f;
        if (solver == PhysicsSolver::Stable) {
            contactSolver.Add(movable, fixed, faceNormal, rec.depth, e, rec.impulse, recordM, recordS);
        } else {
            const float correction = std::max(rec.depth - Slop, 0.0f) * StaticCorrection;
            const vec2 push = n * correction;
            if (correction != 0.0f) MoveBody(movable, body, box, body.pos - push); // n is a unit axis
            else MoveBody(movable, body, box, body.pos + n * std::fabs(rec.depth)); // closes a gap met within the step
            const float d = (1.0f + e) * Dot(body.vel, n);
            AddVelocityChange(body, -(n * d), dt);
        }
    }
    if (n.y < 0.0f && n.x == 0.0f) body.grounded = true;
    body.timeSinceContact = 0.0f;
}

void PhysicsSystem::ClearGrid() {
    std::fill(missCounted.begin(), missCounted.end(), false); // a step's record, like the grid itself
    grid.rowTop.fill(0);
    grid.colTop.fill(0);
    for (std::vector<Entity>& cell : grid.cells) cell.clear();
    for (const Entity entity : StepEntities()) {
        if (AABBCollider2D* collider = BoxOf(entity)) {
            collider->gridIndex = -1;
            collider->rowMin = collider->rowMax = collider->colMin = collider->colMax = 0;
            collider->inGrid = false;
        }
    }
}

void PhysicsSystem::EndContacts(Entity entity) {
    AABBCollider2D* box = BoxOf(entity);
    if (box == nullptr) return;
    std::vector<ContactRecord> ended;
    ended.swap(box->contacts);
    box->staticContacts.clear();
    for (const ContactRecord& record : ended) {
        if (AABBCollider2D* other = BoxOf(record.other)) {
            auto& theirs = other->contacts;
            const auto at = std::find_if(theirs.begin(), theirs.end(),
                                         [&](const ContactRecord& r) { return r.other == entity; });
            if (at != theirs.end()) {
                const ContactRecord partner = *at;
                theirs.erase(at);
                if (contactListener) RaiseExit(*contactListener, record.other, partner);
            }
        }
        if (contactListener) RaiseExit(*contactListener, entity, record);
        ++listenerCalls;
    }
}

void PhysicsSystem::AgeContacts(float dt) {
    // Contact listeners run here and may change the system's entities: the walk goes by index, and
    // takes the step's entities again after each listener call.
    std::span<const Entity> walked = StepEntities();
    for (std::size_t index = 0; index < walked.size(); ++index) {
        const Entity entity = walked[index];
        AABBCollider2D* collider = BoxOf(entity);
        if (collider == nullptr) continue;
        collider->staticContacts.clear();
        // Record i has aged and ended.
        for (std::size_t i = AgeFrom(collider->contacts, 0, dt); i < collider->contacts.size();
             i = AgeFrom(collider->contacts, i, dt)) {
            const ContactRecord ended = collider->contacts[i];
            collider->contacts.erase(collider->contacts.begin() + static_cast<std::ptrdiff_t>(i));
            if (ContactListener* listener = contactListener) {
                RaiseExit(*listener, entity, ended);
                ++listenerCalls;
                walked = StepEntities();
                if (Interrupted()) return;
                collider = BoxOf(entity);
                if (collider == nullptr) break;
            }
        }
    }
}

} // namespace vesk
