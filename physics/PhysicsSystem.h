#pragma once
#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "ecs/ComponentArray.h"
#include "ecs/Components.h"
#include "physics/PhysicsRecords.h"
#include "platform/Math.h"
#include "ecs/System.h"
#include "physics/ContactSolver.h"
#include "render/RenderRecords.h"

namespace vesk {

class Coordinator;
class ContactListener;
struct LayerTable;

// The coarse broad-phase grid that follows the camera. Each cell lists the colliders covering it in
// the order they were entered (ascending entity id); each collider also gets a grid index, one past
// the highest index among the colliders already in any band (row or column) it covers, so the index
// is unique within each of its bands.
struct BroadPhaseGrid {
    static constexpr int rows = 10;
    static constexpr int cols = 10;

    float cellWidth = 250.0f;
    float cellHeight = 250.0f;
    float width = cols * 250.0f;
    float height = rows * 250.0f;
    float centerX = 960.0f;
    float centerY = 540.0f;

    // One past the highest grid index in each band during the current step.
    std::array<std::size_t, rows> rowTop{};
    std::array<std::size_t, cols> colTop{};
    // The colliders of each cell (row-major: cell = row x cols + column) during the current step.
    std::array<std::vector<Entity>, rows * cols> cells;
    const std::vector<Entity>& Cell(int row, int col) const { return cells[static_cast<std::size_t>(row * cols + col)]; }
};

// How a step resolves the contacts it finds (the game's "Physics Solver" setting).
enum class PhysicsSolver {
    // Each pair as it is met: a position correction and a velocity change applied as a one-step
    // force in the next step.
    Documented,
    // Every contact of the step together: sequential impulses with friction, warm-started from the
    // previous step, applied to the velocities in the same step (ContactSolver).
    Stable,
};
// The solver a setting's text names exactly ("Documented", "Stable"); nothing for any other text.
std::optional<PhysicsSolver> PhysicsSolverNamed(std::string_view name);

// Fixed-step rigid bodies on axis-aligned boxes: forces, integration, collisions, contact events.
class PhysicsSystem : public System {
public:
    PhysicsSystem(Coordinator& coordinator, const LayerTable& layers);

    // One simulation step of dt seconds (the fixed step).
    void Update(double dt);

    // The phases of a step, in the order Update runs them.
    bool InsertIntoGrid(Entity entity, AABBCollider2D& collider);
    void RecentreGrid();
    void FindAndHandlePairs(float dt);
    void HandlePair(Entity a, Entity b, float dt);
    void ClearGrid();
    void AgeContacts(float dt);
    // Every contact of the entity ends now, both sides told (OnCollisionExit / OnTriggerExit): it is
    // being destroyed or was taken out of the simulation. Not during a step.
    void EndContacts(Entity entity);

    void SetSolver(PhysicsSolver chosen) { solver = chosen; }
    PhysicsSolver Solver() const { return solver; }
    // The iteration counts and tolerances of the stable solver.
    ContactSolverSettings& StableSettings() { return contactSolver.settings; }

    float gravityStrength = 900.0f;
    bool stepMode = false; // debug stepping: M toggles it, N runs the step while it is on
    BroadPhaseGrid grid;

    // Where the grid centre comes from (the main camera position); unset means the default camera
    // position (960, 540).
    std::function<vec2()> cameraSource;
    // "Was this key pressed this frame" (the input manager's test); unset means never.
    std::function<bool(int)> keyPressedSource;
    // Told of the step's contact events (the game gives it the scripts' listener); null means nobody
    // listens. Not owned.
    ContactListener* contactListener = nullptr;
    // Asked after every contact listener call, before each cell's pairs and every 64 boxes of a cell;
    // true ends the step there (the entities it works on are gone, or the game is closing in the
    // middle of a step too heavy to finish quickly). Unset means never.
    std::function<bool()> stepInterrupted;

private:
    Coordinator& coordinator;
    const LayerTable& layers;
    // The records the step works on, looked up directly in their arrays.
    ComponentArray<Rigidbody2D>& bodyRecords;
    ComponentArray<AABBCollider2D>& boxRecords;
    ComponentArray<Transform>& transformRecords;
    ComponentArray<Renderer>& rendererRecords;
    Rigidbody2D* BodyOf(Entity entity) { return bodyRecords.TryGetData(entity).component; }
    AABBCollider2D* BoxOf(Entity entity) { return boxRecords.TryGetData(entity).component; }
    void MoveBody(Entity entity, Rigidbody2D& body, AABBCollider2D& box, vec2 position);
    PhysicsSolver solver = PhysicsSolver::Documented;
    ContactSolver contactSolver; // the contacts of the running step, in the stable mode
    bool KeyPressed(int key);
    bool Interrupted();
    bool EnterGrid(Entity entity, AABBCollider2D& collider); // InsertIntoGrid, inline in the step
    void Integrate(Entity entity, Rigidbody2D& body, AABBCollider2D& box, float dt);
    float CellReach(float dt) const;
    void NoteMiss(Entity a, Rigidbody2D& bodyA, float dt);
    void HandleContact(Entity a, Entity b, Rigidbody2D* bodyA, Rigidbody2D* bodyB, AABBCollider2D* colA,
                       AABBCollider2D* colB, vec2 vA, vec2 vB, float dt);
    [[gnu::noinline]] bool StoreWithEvents(ContactListener& listener, Entity a, Entity b, const ContactRecord& recA,
                                           const ContactRecord& recB, Rigidbody2D*& bodyA, Rigidbody2D*& bodyB,
                                           AABBCollider2D*& colA, AABBCollider2D*& colB, ContactRecord* inA,
                                           ContactRecord* inB);
    // faceNormal: the record's normal before a rising upper box turned it sideways (what the stable
    // solver resolves; a rising box separates by itself there). The record arguments: where the pair's
    // records are in the two contact lists.
    // One body of a pair with its records.
    struct Side {
        Entity entity;
        Rigidbody2D& body;
        AABBCollider2D& box;
    };
    void ResolveDynamic(Side a, Side b, const ContactRecord& recA, vec2 faceNormal, std::uint32_t recordA,
                        std::uint32_t recordB, float dt);
    [[gnu::noinline]] void PushApart(Side a, Side b, vec2 n, float depth, float e, float dt);
    void ResolveAgainstStatic(Side movable, Side fixed, const ContactRecord& rec, vec2 faceNormal,
                              std::uint32_t recordM, std::uint32_t recordS, float dt);

    // The entities of the running step in ascending id; records are looked up by id whenever used,
    // since contact listeners may add or remove components in the middle of a step.
    // The walk keeps them as the step began when a listener changes the set.
    std::span<const Entity> StepEntities() const { return stepWalked ? entities.Walked() : std::span<const Entity>{}; }
    bool stepWalked = false;
    // The colliders of one cell with their records and copies of what the pair walk reads (the boxes'
    // corners apart, for MarkVisits); fetched again after a listener ran or the response moved them.
    struct Candidate {
        Entity entity;
        Rigidbody2D* body = nullptr; // null when the entity lost a record in the middle of the step
        AABBCollider2D* box = nullptr;
        vec2 vel{0, 0}; // zero for a static body
        bool isStatic = false;
        std::uint8_t layer = 16;
    };
    std::vector<float> cellMinX, cellMinY, cellMaxX, cellMaxY;
    // 32-bit flags, so that MarkVisits runs on whole vectors of them.
    std::vector<std::uint32_t> cellSettled; // static, or its time without contact advanced in this step
    std::vector<std::uint32_t> visits; // the pairs of the running row that need a look
    void WalkCell(float dt);
    std::size_t PickVisits(std::size_t i, std::size_t from, float reach);
    std::size_t MarkVisits(std::size_t i, std::size_t from, float reach);
    // A crowded cell's candidates in the buckets of a finer grid of their own, by their low corner, so
    // that the pairs of one box are found in the few buckets that can reach it instead of among every
    // box before it. Boxes much larger than most (a floor) are kept apart and always looked at.
    // Where a candidate's box was when it was filed, and the buckets it covers.
    struct Footprint {
        float minX, minY, maxX, maxY;
        int column0, column1, row0, row1;
        bool wide; // covers too many buckets: kept apart and looked at by every box
    };
    struct FineGrid {
        bool active = false; // the running cell's pairs are picked from it
        float originX = 0, originY = 0, bucketWidth = 1, bucketHeight = 1;
        int columns = 1, rows = 1;
        std::vector<std::uint32_t> start; // per bucket (row-major), where its candidates begin in items
        std::vector<std::uint32_t> items; // the candidates covering each bucket, ascending
        std::vector<std::uint32_t> wide;  // the candidates covering too many buckets, ascending
        std::vector<Footprint> keys;      // per candidate
        float drift = 0;                  // the furthest any corner moved since filing
        // The candidates below unsettledUpTo that a miss still counts for, ascending.
        std::vector<std::uint32_t> unsettled;
        std::size_t unsettledUpTo = 0;
        std::vector<float> scratch;
        std::vector<std::uint32_t> next;
        std::vector<std::uint32_t> stamp; // per candidate, the last FineVisits call that met it
        std::uint32_t stampNow = 0;
    };
    FineGrid fine;
    float filedReach = 0; // the reach the running cell's fine grid was sized for
    void FileCell(float reach);
    void NoteMoved(std::size_t k);
    void NoteReloaded();
    std::size_t FineVisits(std::size_t i, std::size_t from, float reach);
    void Load(std::size_t k, Rigidbody2D* body, AABBCollider2D* box);
    // The records of the bodies the running step entered into the grid, as they were then; they hold
    // while no listener has run (listenerCalls == enteredCalls).
    struct Entered {
        Rigidbody2D* body = nullptr;
        AABBCollider2D* box = nullptr;
    };
    std::vector<Entered> entered;
    bool enteredValid = false;
    std::uint64_t enteredCalls = 0;
    void Refresh(std::size_t k);
    std::vector<Candidate> candidates; // the first candidateCount hold the running cell's
    std::size_t candidateCount = 0;
    std::uint64_t listenerCalls = 0;
    std::uint64_t bodyMoves = 0; // MoveBody calls, so the pair walk knows when a response moved a box
    bool abandoned = false; // the running step was interrupted
    // Bodies whose non-positive mass was reported, so the message is written once per body.
    std::vector<bool> massReported;
    // Per entity, where the last search of its contact list stopped.
    std::vector<std::uint32_t> contactCursor;
    // Bodies whose time without contact already advanced in this step.
    std::vector<bool> missCounted;
    // Bodies the step moved, whose Transform matrix is rebuilt at its end.
    std::vector<bool> modelStale;
    // The per-id records above as long as the ids in use need.
    void FitIdRecords();
};

} // namespace vesk
