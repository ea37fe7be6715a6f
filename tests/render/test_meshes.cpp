// Meshes and batches of the graphics manager: shapes, merging, order, marks, outlines and messages.
#include <cstdint>
#include <type_traits>
#include <vector>

#include "tests/render/RenderTestWorld.h"
#include "physics/PhysicsRecords.h"
#include "render/RenderRecords.h"
#include "scene/SceneManager.h"
#include "tests/support/RunningGame.h"

using namespace vesk;

// A mesh id and a batch id never stand in for each other, nor does a record's plain number become
// either without being named; a batch id still reads as an index and an int (a layer) makes one.
static_assert(!std::is_convertible_v<MeshId, BatchId> && !std::is_convertible_v<BatchId, MeshId>);
// Records keep mesh ids as plain numbers, so code must write MeshId{number}. That makes each
// crossing from number to id visible where it happens.
static_assert(!std::is_convertible_v<std::uint64_t, MeshId>);
static_assert(!std::is_convertible_v<std::uint64_t, BatchId>);
// Calling a lookup with the wrong kind of id has to fail at compile time, since both ids wrap
// numbers and a mix-up would otherwise find some unrelated record.
static_assert(!std::is_invocable_v<decltype(&GraphicsManager::FindMesh), GraphicsManager&, BatchId>);
static_assert(!std::is_invocable_v<decltype(&GraphicsManager::FindBatch), GraphicsManager&, MeshId>);
// The same call with its two arguments swapped must not compile; the batch comes first.
static_assert(
    !std::is_invocable_v<decltype(&GraphicsManager::AddMeshToBatch), GraphicsManager&, MeshId, BatchId>);
// Batches are the looser side on purpose of use: a sorting layer can be passed as it is, and a
// batch id can index the batch list.
static_assert(std::is_convertible_v<int, BatchId> && std::is_convertible_v<BatchId, std::size_t>);
static_assert(MeshNumber(MeshId{7}) == 7 && BatchId{std::uint64_t{34}} == UIBatch);


namespace {

// Builds a caller's vertex list in which x counts up, so every position is distinct and can't be
// mistaken for a default shape. All share one z, which lets a test choose the sorting depth of a
// mesh.
std::vector<Vertex> Vertices(std::size_t count, float z) {
    std::vector<Vertex> v(count);
    for (std::size_t i = 0; i < count; ++i) v[i].position = {static_cast<float>(i), 1.0f, z};
    return v;
}

std::vector<vec3> Positions(const Mesh& mesh) {
    std::vector<vec3> p;
    for (const Vertex& v : mesh.vertices) p.push_back(v.position);
    return p;
}

using Meshes = RenderTestWorld;

// A vertex list of the wrong length is replaced as a whole by the shape's default, and one of the
// right length is kept. Indices follow the shape in both cases, so they fit the vertices.
TEST_F(Meshes, WrongVertexCountsTakeTheDefaultShape) {
    StartScene(); // an empty scene: 36 empty batches
    struct Case {
        const char* what;
        // The shape number passed to CreateMesh. In the table 1 is a triangle, 2 a line, 3 a quad,
        // 5 a glyph, 6 a UI quad and 7 a video quad.
        std::int32_t kind;
        std::size_t given;
        std::vector<vec3> expected; // empty: the caller's vertices are kept
        std::size_t indexCount;
        // Where the mesh must end up. Every case asks for batch 4, but glyphs, UI quads and video
        // quads go to batches of their own whatever was asked.
        BatchId batch;
    };
    const std::vector<Case> cases = {
        {"quad from 3", 3, 3, {{-0.25f, 0.25f, 0}, {0.25f, 0.25f, 0}, {0.25f, -0.25f, 0}, {-0.25f, -0.25f, 0}}, 6, 4},
        {"triangle from 4", 1, 4, {{0.25f, 0.25f, 0.5f}, {0.25f, -0.25f, 0.5f}, {-0.25f, -0.25f, 0.5f}}, 3, 4},
        {"line from 3", 2, 3, {{0.5f, 0, 0.5f}, {-0.5f, 0, 0.5f}}, 2, 4},
        {"glyph from 2", 5, 2, {{-0.1f, 0.1f, 0.8f}, {0.1f, 0.1f, 0.8f}, {0.1f, -0.1f, 0.8f}, {-0.1f, -0.1f, 0.8f}}, 6,
         TextBatch},
        {"quad from 4", 3, 4, {}, 6, 4},
        {"triangle from 3", 1, 3, {}, 3, 4},
        {"ui quad", 6, 4, {}, 6, UIBatch},
        {"video quad", 7, 4, {}, 6, VideoBatch},
    };
    for (const Case& c : cases) {
        const std::vector<Vertex> given = Vertices(c.given, 0.3f);
        const MeshIds ids = graphics.CreateMesh(c.kind, 4, given);
        const Mesh* mesh = graphics.FindMesh(ids.meshId);
        ASSERT_NE(mesh, nullptr) << c.what;
        std::vector<vec3> expected = c.expected;
        // Rows with no expected shape are those with a fitting count, so the caller's own
        // positions become the expectation.
        if (expected.empty())
            for (const Vertex& v : given) expected.push_back(v.position);
        EXPECT_EQ(Positions(*mesh), expected) << c.what;
        // The local positions start out equal to the vertex positions, for replaced shapes as well
        // as for kept ones.
        EXPECT_EQ(mesh->localPositions, expected) << c.what;
        EXPECT_EQ(mesh->indices.size(), c.indexCount) << c.what;
        EXPECT_EQ(mesh->batchId, c.batch) << c.what;
        // Every kind in the table gets a collider outline except the glyph, whose outline id must
        // be the invalid one.
        EXPECT_EQ(ids.colliderMeshId == InvalidMeshId, c.kind == 5) << c.what;
    }
    // Three vertices are too few for a quad, so the default is used, and here its other attributes
    // are checked: corner colours, texture coordinates, slot -1 for no image, and visible.
    const Mesh& defaultQuad = *graphics.FindMesh(graphics.CreateQuad(2, Vertices(3, 0)));
    EXPECT_EQ(defaultQuad.vertices[0].colour, vec4(1, 0, 0, 1));
    EXPECT_EQ(defaultQuad.vertices[2].colour, vec4(0, 0, 1, 1));
    EXPECT_EQ(defaultQuad.vertices[1].uv, vec2(1, 1));
    EXPECT_EQ(defaultQuad.vertices[3].arraySlot, -1);
    EXPECT_EQ(defaultQuad.vertices[3].visible, 1);
}

TEST_F(Meshes, CircleFanNeedsAllItsVertices) {
    StartScene(); // an empty scene: 36 empty batches
    // A short caller list would leave the fan's indices pointing past the vertices.
    for (std::size_t given : {0u, 10u, 316u}) {
        const Mesh& circle = *graphics.FindMesh(graphics.CreateCircle(3, Vertices(given, 0)));
        // One centre and 315 rim vertices. The 314 triangles use three indices each, 942 in all,
        // and the last index is 315, so a shorter vertex list would be read past its end.
        ASSERT_EQ(circle.vertices.size(), 316u);
        EXPECT_EQ(circle.indices.size(), 314u * 3);
        EXPECT_EQ(circle.indices.back(), 315u);
        // The exact count is the one case that keeps the caller's list; vertex 5 then has x 5 from
        // the helper. The other two counts must give the default circle.
        if (given == 316) {
            EXPECT_EQ(circle.vertices[5].position, vec3(5, 1, 0));
        } else {
            EXPECT_EQ(circle.vertices[0].position, vec3(0, 0, 0.5f));
            EXPECT_EQ(circle.vertices[0].colour, vec4(1, 1, 1, 1));
            EXPECT_NEAR(circle.vertices[1].position.x, 0.25f, 1e-6f);
            // The rim starts at x 0.25 and its last vertex comes back there, which closes the
            // circle without an index that returns to vertex 1.
            EXPECT_NEAR(circle.vertices[315].position.x, 0.25f, 1e-5f);
        }
    }
}

// The farther mesh is created first, so creation order and sorted order differ and the two steps
// can be told apart.
TEST_F(Meshes, BatchMergesRebasedAndSortsByFirstZ) {
    StartScene(); // an empty scene: 36 empty batches
    const MeshId far = graphics.CreateQuad(6, Vertices(4, 0.7f));
    const MeshId near = graphics.CreateQuad(6, Vertices(4, 0.3f));
    graphics.RebuildBatch(6);
    const Batch& batch = graphics.batches[6];
    EXPECT_EQ(batch.vertices.size(), 8u);
    // Each mesh numbers its vertices from 0, so merging adds the count of vertices already in the
    // batch. The second quad's 0 1 2 2 3 0 becomes 4 5 6 6 7 4.
    EXPECT_EQ(batch.indices, (std::vector<std::uint32_t>{0, 1, 2, 2, 3, 0, 4, 5, 6, 6, 7, 4}));
    EXPECT_TRUE(batch.isBuilt);
    // Building does not sort. The two flags are separate, and a batch can be built in the wrong
    // order.
    EXPECT_FALSE(batch.isSorted);

    // Sorting goes by the z of each mesh's first vertex, smallest first, so 0.3 comes before 0.7.
    // It reorders the mesh list, and the rebuild after it brings the merged vertices into that
    // order.
    graphics.SortBatch(6);
    EXPECT_EQ(batch.meshIds, (std::vector<MeshId>{near, far}));
    graphics.RebuildBatch(6);
    EXPECT_EQ(batch.vertices[0].position.z, 0.3f);
    EXPECT_EQ(batch.vertices[4].position.z, 0.7f);
}

TEST_F(Meshes, AddingAMeshTwiceKeepsOneEntry) {
    StartScene(); // an empty scene: 36 empty batches
    const MeshId id = graphics.CreateQuad(7);
    // Creating the quad has already put it in batch 7, so this is the second attempt. It must be
    // refused with a message, or the mesh would be merged and drawn twice.
    std::string output = LogOf([&] { EXPECT_FALSE(graphics.AddMeshToBatch(7, id)); });
    EXPECT_NE(output.find("[GraphicsManager] "), std::string::npos);
    EXPECT_EQ(graphics.batches[7].meshIds.size(), 1u);
    // BatchCount is one past the last valid batch, the nearest id that has to be refused.
    output = LogOf([&] { EXPECT_FALSE(graphics.AddMeshToBatch(BatchCount, id)); });
    EXPECT_NE(output.find("[GraphicsManager] "), std::string::npos);

    // An older member is still found behind newer ones, and another batch still takes the mesh.
    const MeshId newer = graphics.CreateQuad(7);
    // The older mesh is no longer the last entry, so a check against the newest member alone would
    // let it in again.
    LogOf([&] { EXPECT_FALSE(graphics.AddMeshToBatch(7, id)); });
    LogOf([&] { EXPECT_FALSE(graphics.AddMeshToBatch(7, newer)); });
    EXPECT_EQ(graphics.batches[7].meshIds, (std::vector<MeshId>{id, newer}));
    // Membership is counted per batch: being in 7 does not keep a mesh out of 8. The list keeps
    // the order of adding, here the newer mesh first.
    EXPECT_TRUE(graphics.AddMeshToBatch(8, newer));
    EXPECT_TRUE(graphics.AddMeshToBatch(8, id));
    LogOf([&] { EXPECT_FALSE(graphics.AddMeshToBatch(8, newer)); });
    EXPECT_EQ(graphics.batches[8].meshIds, (std::vector<MeshId>{newer, id}));
}

TEST_F(Meshes, FailuresAreReportedWithTheirMessages) {
    StartScene(); // an empty scene: 36 empty batches
    const std::size_t before = graphics.meshes.size();
    // The batches run from 0 to 35, so 36 is the first invalid one. The whole text is compared,
    // including the line end.
    std::string output = LogOf([&] { EXPECT_EQ(graphics.CreateQuad(36), InvalidMeshId); });
    EXPECT_EQ(output, "[GraphicsManager] Invalid batch ID: 36\n");
    output = LogOf([&] { EXPECT_EQ(graphics.CreateMesh(4, 400).meshId, InvalidMeshId); });
    EXPECT_EQ(output, "[GraphicsManager] Invalid batch ID: 400\n");
    // The batch is checked before anything is stored, so a refused creation leaves no mesh behind
    // that belongs to no batch.
    EXPECT_EQ(graphics.meshes.size(), before);

    // The mesh count serves as an id that names no mesh.
    output = LogOf([&] { graphics.SetMeshVisible(MeshId{graphics.meshes.size()}, false); });
    EXPECT_EQ(output, "Invalid mesh ID\n");
    output = LogOf([&] { EXPECT_EQ(graphics.CreateColliderOutline(MeshId{graphics.meshes.size()}), InvalidMeshId); });
    EXPECT_EQ(output, "ERROR: Invalid mesh for creating collision box\n");
}

// One renderer leads to two meshes, the shape in its sorting layer and an outline in the lines
// batch. The circle shows that the layer is respected for another shape as well.
TEST_F(Meshes, RendererGetsItsMeshInItsSortingLayerAndAnOutline) {
    const Entity sprite = Sprite({0, 0, 0}, 1, 5, "", 3);
    const Entity circle = Sprite({0, 0, 0}, 1, 9, "", 4);
    StartScene();
    Frame();
    const Renderer& renderer = coordinator.GetComponent<Renderer>(sprite);
    EXPECT_TRUE(renderer.meshCreated);
    const Mesh& quad = *graphics.FindMesh(MeshId{renderer.meshId});
    EXPECT_EQ(quad.batchId, 5u);
    EXPECT_EQ(graphics.batches[5].meshIds, std::vector<MeshId>{MeshId{renderer.meshId}});
    const Mesh& outline = *graphics.FindMesh(MeshId{renderer.colliderMeshId});
    EXPECT_EQ(outline.batchId, LinesBatch);
    // The outline takes over the quad's four corners, as the entity has no collider to give it a
    // box.
    EXPECT_EQ(Positions(outline),
              (std::vector<vec3>{{-0.25f, 0.25f, 0.5f}, {0.25f, 0.25f, 0.5f}, {0.25f, -0.25f, 0.5f},
                                 {-0.25f, -0.25f, 0.5f}}));
    // Lines are drawn from pairs of indices, so four corners need eight, and the last pair, 3 0,
    // closes the box.
    EXPECT_EQ(outline.indices, (std::vector<std::uint32_t>{0, 1, 1, 2, 2, 3, 3, 0}));
    EXPECT_EQ(outline.vertices[0].colour, vec4(0, 1, 0, 1));
    // Untextured, drawn in its id colour in the picking images.
    EXPECT_EQ(quad.vertices[0].arraySlot, -1);
    EXPECT_EQ(quad.vertices[0].colour, EntityIdColour(sprite));
    EXPECT_EQ(graphics.FindMesh(MeshId{coordinator.GetComponent<Renderer>(circle).meshId})->batchId, 9u);
}

// A world shape that asks for layer 33 is reported and put in 31, so it can't mix with the special
// batches above. A UI quad ignores its layer 3 and goes to the UI batch.
TEST_F(Meshes, WorldShapesStayInWorldLayers) {
    const Entity textLayer = Sprite({0, 0, 0}, 1, 33, "", 3);
    const Entity ui = Sprite({0, 0, 0}, 1, 3, "", 6);
    const std::string output = LogOf([&] { StartScene(); });
    EXPECT_NE(output.find("[RenderSystem] Entity " + std::to_string(textLayer) + ": sorting layer 33"),
              std::string::npos);
    EXPECT_EQ(graphics.FindMesh(MeshId{coordinator.GetComponent<Renderer>(textLayer).meshId})->batchId, 31u);
    EXPECT_EQ(graphics.FindMesh(MeshId{coordinator.GetComponent<Renderer>(ui).meshId})->batchId, UIBatch);
}

// A renderer of kind 0 has nothing to draw. Its ids must be the invalid ones, because a default
// such as 0 would name a real mesh and every edit through it would change that mesh.
TEST_F(Meshes, NoneKindRendererOwnsNoMeshAndItsEditsReachNoOtherMesh) {
    const Entity shown = Sprite({0, 0, 0}, 1, 1, RedImage, 3);
    const Entity empty = Sprite({0, 0, 0}, 1, 1, RedImage, 0);
    const std::size_t before = graphics.meshes.size();
    StartScene();
    EXPECT_EQ(graphics.meshes.size(), before + 2); // the quad and its outline only
    const Renderer& none = coordinator.GetComponent<Renderer>(empty);
    // The renderer counts as handled although it has no mesh, so this flag alone does not prove
    // that the mesh id is usable.
    EXPECT_TRUE(none.meshCreated);
    EXPECT_EQ(MeshId{none.meshId}, InvalidMeshId);
    EXPECT_EQ(MeshId{none.colliderMeshId}, InvalidMeshId);

    const MeshId shownMesh = MeshId{coordinator.GetComponent<Renderer>(shown).meshId};
    const std::vector<Vertex> saved = graphics.FindMesh(shownMesh)->vertices;
    // Mesh 0 is the one a zeroed id would hit, so its state is saved along with that of the
    // visible neighbour.
    const std::vector<Vertex> first = graphics.meshes[MeshId{0}].vertices;
    // With outlines shown, the frame below also runs the outline update past a renderer that has
    // no outline.
    graphics.showColliders = true;
    // Goes through the ways of editing a renderer in turn: visibility, image, colour and active
    // flag, then a frame. Messages are caught and not checked.
    LogOf([&] {
        RunningGame().systems.renderSystem->SetVisibility(empty, false);
        RunningGame().systems.renderSystem->SetTextureToEntity(empty, BlueImage);
        graphics.SetMeshColor(empty, {0, 0, 0, 0});
        coordinator.SetActive(empty, false);
        RunningGame().systems.renderSystem->RefreshVisibility();
        Frame();
    });
    const std::vector<Vertex>& after = graphics.FindMesh(shownMesh)->vertices;
    ASSERT_EQ(after.size(), saved.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].visible, 1);
        EXPECT_EQ(after[i].arraySlot, saved[i].arraySlot);
        EXPECT_EQ(after[i].colour, saved[i].colour);
    }
    ASSERT_EQ(graphics.meshes[MeshId{0}].vertices.size(), first.size());
    for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(graphics.meshes[MeshId{0}].vertices[i].colour, first[i].colour);
}

TEST_F(Meshes, EditsOfARendererWhoseMeshIsNotMadeYetWaitForIt) {
    const Entity shown = Sprite({0, 0, 0}, 1, 1, RedImage, 3);
    StartScene();
    Frame();
    const MeshId shownMesh = MeshId{coordinator.GetComponent<Renderer>(shown).meshId};
    const std::vector<Vertex> saved = graphics.FindMesh(shownMesh)->vertices;
    // A renderer added during the scene: no mesh yet, and its mesh id still names another mesh.
    const Entity late = Sprite({0, 0, 0}, 1, 1, RedImage, 3);
    // Gives the unfinished renderer the id of a mesh that belongs to another entity. Edits
    // therefore have to look at meshCreated before they trust the id, or they would hide and
    // recolour the shown sprite.
    coordinator.GetComponent<Renderer>(late).meshId = MeshNumber(shownMesh);
    RunningGame().systems.renderSystem->SetVisibility(late, false);
    // This succeeds without a mesh, because the file name is kept in the renderer, as the check on
    // textureFile shows.
    EXPECT_TRUE(RunningGame().systems.renderSystem->SetTextureToEntity(late, BlueImage));
    graphics.SetMeshColor(late, {0, 0, 0, 0});
    EXPECT_EQ(coordinator.GetComponent<Renderer>(late).textureFile, BlueImage);
    const std::vector<Vertex>& after = graphics.FindMesh(shownMesh)->vertices;
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].visible, 1);
        EXPECT_EQ(after[i].arraySlot, saved[i].arraySlot);
        EXPECT_EQ(after[i].layer, saved[i].layer);
        EXPECT_EQ(after[i].colour, saved[i].colour);
    }
}

TEST_F(Meshes, ColliderOutlinesFollowTheBoxWhileShown) {
    const Entity boxed = Sprite({0, 0, 0}, 1, 2, "", 3);
    const Entity bare = Sprite({0, 0, 0}, 1, 2, "", 3);
    AABBCollider2D box;
    box.min = {-5, -6};
    box.max = {7, 8};
    coordinator.AddComponent(boxed, box);
    StartScene();
    Frame();
    const MeshId boxedOutline = MeshId{coordinator.GetComponent<Renderer>(boxed).colliderMeshId};
    const MeshId bareOutline = MeshId{coordinator.GetComponent<Renderer>(bare).colliderMeshId};
    // While outlines are not shown they are not updated, so this one still has the default quad's
    // corners and not the box's.
    EXPECT_EQ(graphics.FindMesh(boxedOutline)->vertices[0].position, vec3(-0.25f, 0.25f, 0.5f)); // not yet shown

    graphics.showColliders = true;
    Frame();
    // The corners go round from the top left: min x with max y, both max, max x with min y, both
    // min. For the box -5, -6 to 7, 8 that gives (-5, 8), (7, 8), (7, -6), (-5, -6).
    EXPECT_EQ(Positions(*graphics.FindMesh(boxedOutline)),
              (std::vector<vec3>{{-5, 8, 0.5f}, {7, 8, 0.5f}, {7, -6, 0.5f}, {-5, -6, 0.5f}}));
    EXPECT_EQ(graphics.FindMesh(boxedOutline)->vertices[0].visible, 1);
    // An entity without a collider keeps its outline mesh, but hidden, so the default square is
    // not taken for a collider.
    EXPECT_EQ(graphics.FindMesh(bareOutline)->vertices[0].visible, 0);
    EXPECT_TRUE(graphics.batches[LinesBatch].isBuilt);
    // Two outlines of four vertices each: the hidden one is still merged, and its visible flag
    // keeps it from being drawn.
    EXPECT_EQ(graphics.batches[LinesBatch].vertices.size(), 8u);

    // A box switched off (a collected pickup) loses its outline, and gets it back when switched on.
    coordinator.SetActive(boxed, false);
    // No RefreshVisibility is needed here; the frame itself reads the active flag for outlines
    // while they are shown.
    Frame();
    EXPECT_EQ(graphics.FindMesh(boxedOutline)->vertices[0].visible, 0);
    coordinator.SetActive(boxed, true);
    Frame();
    EXPECT_EQ(graphics.FindMesh(boxedOutline)->vertices[0].visible, 1);

    const MeshId boxedMesh = MeshId{coordinator.GetComponent<Renderer>(boxed).meshId};
    // Both mesh arguments name the sprite's own quad, so no outline is given. The call has to
    // report this and not overwrite the sprite's corners with the box.
    const std::string output = LogOf([&] { graphics.UpdateColliderOutline(boxedMesh, boxedMesh, boxed); });
    EXPECT_NE(output.find("[GraphicsManager] "), std::string::npos);
}

TEST_F(Meshes, MeshIdsKeepGrowingAcrossScenesAndOldMeshesGo) {
    const Entity first = Sprite({0, 0, 0}, 1, 3);
    StartScene();
    const MeshId firstMesh = MeshId{coordinator.GetComponent<Renderer>(first).meshId};
    EXPECT_FALSE(graphics.FindMesh(firstMesh)->vertices.empty());
    EndScene();
    EXPECT_TRUE(graphics.batches.empty());
    // Ids of a finished scene find nothing, so code that holds on to one gets a null pointer and
    // must check for it.
    EXPECT_EQ(graphics.FindMesh(firstMesh), nullptr) << "the finished scene's meshes are gone";
    const std::string output = LogOf([&] { graphics.SetMeshVisible(firstMesh, false); });
    EXPECT_NE(output.find("Invalid mesh ID"), std::string::npos); // no mesh of the running scene

    const Entity second = Sprite({0, 0, 0}, 1, 3);
    StartScene();
    const MeshId secondMesh = MeshId{coordinator.GetComponent<Renderer>(second).meshId};
    // Ids go on counting instead of starting again. If they were reused, an id kept from the first
    // scene would silently name a mesh of the second.
    EXPECT_GT(secondMesh, firstMesh);
    EXPECT_EQ(graphics.batches[3].meshIds, std::vector<MeshId>{secondMesh});
}

TEST_F(Meshes, BatchMarksDriveTheNextUpdate) {
    const Entity sprite = Sprite({0, 0, 0.5f}, 1, 8);
    StartScene();
    Frame();
    const MeshId mesh = MeshId{coordinator.GetComponent<Renderer>(sprite).meshId};
    // Empty batches have to be marked as well, so a finished frame leaves no batch with work
    // pending.
    for (const Batch& batch : graphics.batches) {
        EXPECT_TRUE(batch.isSorted);
        EXPECT_TRUE(batch.isBuilt);
    }
    // Takes the mesh and finds the batch through it, so the caller need not know the layer.
    graphics.MarkMeshBatchUnsorted(mesh);
    EXPECT_FALSE(graphics.batches[8].isSorted);
    graphics.MarkAllBatchesForRebuild();
    // The condition is false just when both flags are cleared, so this asks for unsorted and not
    // built together.
    for (const Batch& batch : graphics.batches) EXPECT_FALSE(batch.isSorted || batch.isBuilt);
    Frame();
    for (const Batch& batch : graphics.batches) EXPECT_TRUE(batch.isSorted && batch.isBuilt);

    // Visibility, colour and texture edits rebuild only the mesh's batch.
    graphics.SetMeshVisible(mesh, false);
    // Only the merged copy is out of date after such an edit. Leaving batch 7 built shows that the
    // cost stays with the layer that changed.
    EXPECT_FALSE(graphics.batches[8].isBuilt);
    EXPECT_TRUE(graphics.batches[7].isBuilt);
    Frame();
    // The hidden mesh remains in the merged vertices with visible 0; it is not taken out of the
    // batch.
    EXPECT_EQ(graphics.batches[8].vertices[0].visible, 0);
}

} // namespace

namespace {

// One quad (two triangles, last vertex of each at index 2 and 0 of the quad) of an image slot, or
// untextured with -1; `shown` is how many of its four vertices are shown (the last ones hidden).
struct QuadShape {
    std::int32_t slot;
    // Counted from vertex 0, so 2 shows vertices 0 and 1 and hides 2 and 3. With 0 the whole quad
    // is hidden.
    int shown = 4;
};

void AppendQuad(std::vector<Vertex>& vertices, std::vector<std::uint32_t>& indices, QuadShape quad) {
    // Taken before the four vertices are added, so it is the index of this quad's first one: 0 for
    // the first quad, 4 for the second.
    const auto base = static_cast<std::uint32_t>(vertices.size());
    for (int i = 0; i < 4; ++i) {
        Vertex v;
        v.arraySlot = quad.slot;
        v.layer = quad.slot < 0 ? -1 : 0;
        v.visible = i < quad.shown ? 1 : 0;
        vertices.push_back(v);
    }
    // The quad's own order: 0 1 2, 2 3 0 (the last vertices are 2 and 0).
    for (std::uint32_t index : {0u, 1u, 2u, 2u, 3u, 0u}) indices.push_back(base + index);
}

} // namespace

TEST(TextureRuns, RunsFollowTheSlotsInDrawOrderAndOnlyShownTexturedOnesArePlain) {
    struct Run {
        // Both are counted in indices and not in quads or vertices. With six indices a quad, the
        // third quad of a list starts at 12.
        std::uint32_t first, count;
        std::int32_t slot;
        bool plain;
    };
    struct Case {
        const char* what;
        std::vector<QuadShape> quads;
        std::vector<Run> expected;
    };
    // Draw order must hold, so a slot that returns starts a new run: slots 3, 3, 5, 3 give 0 to
    // 11, 12 to 17 and 18 to 23. An untextured quad makes its run general, and a following image
    // may join it and give it its slot, as in 3, -1, 3.
    const std::vector<Case> cases = {
        {"nothing", {}, {}},
        {"one slot", {{3}, {3}}, {{0, 12, 3, true}}},
        {"slot changes", {{3}, {3}, {5}, {3}}, {{0, 12, 3, true}, {12, 6, 5, true}, {18, 6, 3, true}}},
        {"a hidden quad of another slot joins the run", {{3}, {5, 0}, {3}}, {{0, 18, 3, true}}},
        {"untextured only", {{-1}, {-1}}, {{0, 12, -1, false}}},
        {"untextured first, then images of one slot", {{-1}, {3}, {3}}, {{0, 18, 3, false}}},
        {"an untextured quad after images starts a general run", {{3}, {-1}, {3}}, {{0, 6, 3, true}, {6, 12, 3, false}}},
        {"a slot past the table is untextured", {{40}}, {{0, 6, -1, false}}},
        // Vertices 0 and 1 shown: the first triangle's last vertex (2) is hidden, so only the general
        // program knows to draw nothing of it; the second (last vertex 0, shown) joins that run.
        {"a partly hidden quad needs the general program", {{3}, {5, 2}}, {{0, 6, 3, true}, {6, 6, 5, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Vertex> vertices;
        std::vector<std::uint32_t> indices;
        for (const QuadShape& quad : c.quads) AppendQuad(vertices, indices, quad);
        std::vector<TextureRun> runs;
        FindTextureRuns(vertices, indices, 3, runs);
        // Stops the case when the counts differ, because the loop below uses the same index for
        // both lists.
        ASSERT_EQ(runs.size(), c.expected.size());
        for (std::size_t i = 0; i < runs.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(runs[i].firstIndex, c.expected[i].first);
            EXPECT_EQ(runs[i].indexCount, c.expected[i].count);
            EXPECT_EQ(runs[i].slot, c.expected[i].slot);
            EXPECT_EQ(runs[i].plain, c.expected[i].plain);
        }
    }
}
