/*
 * Turns the shapes of entities into merged vertex lists on the GPU and draws them with few calls.
 * A Create call makes a mesh and joins it to a batch; later edits change the mesh and clear the
 * batch's isBuilt mark; RebuildBatch then merges the members, uploads them and finds the runs that
 * share a texture array, which DrawBatchInto draws one by one. Init must come before any shape,
 * because it creates the batches. Picking images may be owed, that is drawn only when read, so
 * code that changes a batch they show settles them first.
 */
#include "render/GraphicsManager.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "assets/AssetManager.h"
#include "assets/Shader.h"
#include "assets/Texture.h"
#include "assets/TextureArrays.h"
#include "ecs/Coordinator.h"
#include "platform/Log.h"
#include "platform/Window.h"
#include "render/CameraSystem.h"
#include "render/GLLimits.h"
#include "render/RenderRecords.h"
#include "render/RenderTargets.h"

namespace vesk {

namespace {

constexpr vec4 Red{1, 0, 0, 1};
constexpr vec4 Green{0, 1, 0, 1};
constexpr vec4 Blue{0, 0, 1, 1};
constexpr vec4 White{1, 1, 1, 1};

constexpr std::size_t CircleRimSegments = 314;
// The centre, 314 rim points and one more rim point that repeats the first to close the circle:
// 316 vertices.
constexpr std::size_t CircleVertexCount = CircleRimSegments + 2;

Vertex MakeVertex(vec3 position, vec4 colour, vec2 uv) {
    Vertex v;
    v.position = position;
    v.colour = colour;
    v.uv = uv;
    return v;
}

// Corners run clockwise from the top left: top left, top right, bottom right, bottom left.
// QuadIndices depends on this order, and so must any four vertices a caller passes instead.
std::vector<Vertex> DefaultQuad(float half, float z) {
    return {MakeVertex({-half, half, z}, Red, {0, 1}), MakeVertex({half, half, z}, Green, {1, 1}),
            MakeVertex({half, -half, z}, Blue, {1, 0}), MakeVertex({-half, -half, z}, Red, {0, 0})};
}

std::vector<Vertex> DefaultTriangle() {
    return {MakeVertex({0.25f, 0.25f, 0.5f}, Red, {0, 0}), MakeVertex({0.25f, -0.25f, 0.5f}, Green, {0, 0}),
            MakeVertex({-0.25f, -0.25f, 0.5f}, Blue, {0, 0})};
}

std::vector<Vertex> DefaultLine() {
    return {MakeVertex({0.5f, 0, 0.5f}, Red, {0, 0}), MakeVertex({-0.5f, 0, 0.5f}, Green, {0, 0})};
}

std::vector<Vertex> DefaultCircle() {
    std::vector<Vertex> v;
    v.reserve(CircleVertexCount);
    v.push_back(MakeVertex({0, 0, 0.5f}, White, {0, 0}));
    // The bound is inclusive, which gives 315 rim points; the last lies a full turn on, at the
    // place of the first up to rounding.
    for (std::size_t j = 0; j <= CircleRimSegments; ++j) {
        const float theta = static_cast<float>(j) * 6.283185f / static_cast<float>(CircleRimSegments);
        v.push_back(MakeVertex({0.25f * std::cos(theta), 0.25f * std::sin(theta), 0.5f}, Red, {0, 0}));
    }
    return v;
}

std::vector<std::uint32_t> QuadIndices() { return {0, 1, 2, 2, 3, 0}; }

std::vector<std::uint32_t> CircleIndices() {
    std::vector<std::uint32_t> indices;
    indices.reserve(CircleRimSegments * 3);
    // Each triangle joins the centre to two neighbouring rim points, from {0, 1, 2} to {0, 314,
    // 315}: 942 indices in all.
    for (std::uint32_t i = 1; i <= CircleRimSegments; ++i) indices.insert(indices.end(), {0, i, i + 1});
    return indices;
}

// Only a list of exactly the expected length is taken, since the fixed indices of the shape refer
// to that many vertices. An empty list is therefore the way to ask for the default shape.
std::vector<Vertex> TakeOrDefault(const std::vector<Vertex>& given, std::size_t count, std::vector<Vertex> fallback) {
    return given.size() == count ? given : fallback;
}

// The outline must already hold four vertices. Only positions are written, so colour and
// visibility survive an update.
void SetOutlineCorners(std::vector<Vertex>& outline, vec2 min, vec2 max) {
    outline[0].position = {min.x, max.y, 0.5f};
    outline[1].position = {max.x, max.y, 0.5f};
    outline[2].position = {max.x, min.y, 0.5f};
    outline[3].position = {min.x, min.y, 0.5f};
}


// Records the layout of Vertex in the bound vertex array, reading from the buffer bound to
// GL_ARRAY_BUFFER at this moment, so both must be bound before the call. The locations 0 to 6 must
// agree with the inputs of every program that draws a batch.
void DeclareVertexAttributes() {
    const GLsizei stride = sizeof(Vertex);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(Vertex, position)));
    glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(Vertex, colour)));
    glVertexAttribPointer(2, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(Vertex, spare)));
    glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(Vertex, uv)));
    glVertexAttribIPointer(4, 1, GL_INT, stride, reinterpret_cast<void*>(offsetof(Vertex, arraySlot)));
    glVertexAttribIPointer(5, 1, GL_INT, stride, reinterpret_cast<void*>(offsetof(Vertex, layer)));
    glVertexAttribIPointer(6, 1, GL_INT, stride, reinterpret_cast<void*>(offsetof(Vertex, visible)));
    for (GLuint attribute = 0; attribute <= 6; ++attribute) glEnableVertexAttribArray(attribute);
}

// Replaces the whole store of the buffer bound to the target, so the buffer grows and shrinks with
// the list.
template <typename T> void UploadWhole(GLenum target, const std::vector<T>& data) {
    glBufferData(target, static_cast<GLsizeiptr>(data.size() * sizeof(T)), data.empty() ? nullptr : data.data(),
                 GL_STATIC_DRAW);
}

} // namespace

GraphicsManager::GraphicsManager(Coordinator& coordinator, AssetRegistry& assets)
    : coordinator(coordinator), assets(assets) {
    defaultCamera.projection = CameraProjection(defaultCamera.width, defaultCamera.height, defaultCamera.zoom);
    // The registry points at arrays that live in this object, which is why the destructor takes
    // the pointer back.
    assets.textureArrays = &textureArrays;
}

// Does the setup that outlives a scene, and only once, although Init calls it for every scene. The
// GL context must be current.
void GraphicsManager::Start() {
    if (started) return;
    started = true;
    AssetManager::EnsureGraphicsMetaFiles("../Assets");
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Every program has its place from the start; Program builds it there when first asked for.
    shaders.assign(ShaderCount, nullptr);
    programTried.assign(ShaderCount, false);
    framePrograms.assign(FrameProgramCount, nullptr);
    frameProgramTried.assign(FrameProgramCount, false);
    // While bound to a texture unit, a sampler object overrides the texture's own filter and wrap
    // settings, so the same texture can be read unfiltered without changing it.
    glGenSamplers(1, &nearestSampler);
    glSamplerParameteri(nearestSampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glSamplerParameteri(nearestSampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glSamplerParameteri(nearestSampler, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glSamplerParameteri(nearestSampler, GL_TEXTURE_WRAP_T, GL_REPEAT);
    MakeRenderTargets(assets, renderTargets);
    textureArrays.limits = ArrayLimits(QueryGLLimits());
}

// Builds a program the first time it is asked for. The result is null for an index outside the
// list, which includes every index before Start and after Shutdown. It can also be a shader whose
// program is 0, so a caller has to test both.
const Shader* GraphicsManager::Program(std::size_t shaderIndex) {
    if (shaderIndex >= shaders.size()) return nullptr;
    if (!programTried[shaderIndex]) {
        // Marked before the build, so a program that fails is tried and reported once and not
        // again on every frame.
        programTried[shaderIndex] = true;
        // A program that fails keeps its place (as an empty handle) so every pass still finds the others.
        shaders[shaderIndex] = AssetManager::GetShader(assets, ShaderBasePaths[shaderIndex]);
        if (!shaders[shaderIndex] || !shaders[shaderIndex]->program)
            Log(LogLevel::Error, "GraphicsManager", "Program ", ShaderBasePaths[shaderIndex],
                " did not build: what it draws stays empty");
    }
    return shaders[shaderIndex].get();
}

// Works like Program, on a list of its own. DrawBatchInto asks for the sprite program here and
// falls back to the batch's own program when it did not build.
const Shader* GraphicsManager::FrameProgram(std::size_t frameProgram) {
    if (frameProgram >= framePrograms.size()) return nullptr;
    if (!frameProgramTried[frameProgram]) {
        frameProgramTried[frameProgram] = true;
        framePrograms[frameProgram] = AssetManager::GetShader(assets, FrameProgramPaths[frameProgram]);
        if (!framePrograms[frameProgram] || !framePrograms[frameProgram]->program)
            Log(LogLevel::Error, "GraphicsManager", "Program ", FrameProgramPaths[frameProgram], " did not build: ",
                (frameProgram == SpriteProgram ? "world sprites are drawn with Shaders/default instead"
                                               : "the picture on the screen stays incomplete"));
    }
    return framePrograms[frameProgram].get();
}

// The callers here compare the index with the size of renderTargets first.
RenderTarget& GraphicsManager::Target(std::size_t targetIndex) {
    return EnsureRenderTarget(renderTargets, targetIndex);
}

GraphicsManager::~GraphicsManager() {
    // Cleared only while it still points here, so arrays that another owner has registered since
    // are left in place.
    if (assets.textureArrays == &textureArrays) assets.textureArrays = nullptr;
}

void GraphicsManager::Init() {
    Start();
    // The owed images show the batches as they are now, so they are drawn before those batches go.
    SettleOwedPicking();
    // A second Init without a scene exit starts the batches afresh (the meshes keep their vertices).
    for (Batch& batch : batches) DeleteBatchBuffers(batch);
    batches.clear();
    batches.resize(BatchCount);
    for (BatchId id = 0; id < BatchCount; ++id) {
        Batch& batch = batches[id];
        // A batch's id equals its place in the list; FindBatch and the upload during a draw rely
        // on that.
        batch.id = id;
        batch.primitive = id == LinesBatch ? GL_LINES : GL_TRIANGLES;
        batch.polygonMode = GL_FILL;
        batch.vertices.reserve(BatchReserve);
        batch.indices.reserve(BatchReserve);
    }
    BuildRenderTargets(renderTargets);
    for (BatchId id = 0; id < BatchCount; ++id) CreateBatchBuffers(id);
}

// Names are set to 0 after deletion, so a second call does nothing and a draw sees from the vao
// that there is nothing to draw.
void GraphicsManager::DeleteBatchBuffers(Batch& batch) {
    if (batch.vao) glDeleteVertexArrays(1, &batch.vao);
    if (batch.vbo) glDeleteBuffers(1, &batch.vbo);
    if (batch.ebo) glDeleteBuffers(1, &batch.ebo);
    batch.vao = batch.vbo = batch.ebo = 0;
}

void GraphicsManager::ReleaseBatches() {
    // Has to come before the buffers are deleted, as an owed image is drawn from them.
    SettleOwedPicking();
    for (Batch& batch : batches) {
        batch.isSorted = false;
        batch.isBuilt = false;
        DeleteBatchBuffers(batch);
    }
    batches.clear();
    // The finished scene's meshes are in no batch and never drawn again: they go. Their ids stay
    // taken, so the next scene's meshes get new ones.
    meshes.DropAll();
}

void GraphicsManager::Shutdown() {
    // Comes before ReleaseBatches, which would otherwise draw the owed images just to throw them
    // away.
    DropOwedPickingImages(); // nothing reads them any more
    ReleaseBatches();
    for (RenderTarget& target : renderTargets) DestroyRenderTarget(target);
    renderTargets.clear();
    for (auto& shader : shaders)
        if (shader) shader->Release();
    shaders.clear();
    programTried.clear();
    for (auto& shader : framePrograms)
        if (shader) shader->Release();
    framePrograms.clear();
    frameProgramTried.clear();
    // The uniform locations are kept by program name, and the GL may give a deleted program's name
    // to a new one, so they must go with the programs.
    batchUniforms.clear();
    if (nearestSampler) glDeleteSamplers(1, &nearestSampler);
    nearestSampler = 0;
    ResetTextureArrays(textureArrays);
}

// The common end of all Create calls. The indices count from 0 within the shape; LayOut shifts
// them when the mesh is merged. The vertices as given are kept a second time as localPositions,
// which must be copied before the list is moved away.
MeshId GraphicsManager::AddShape(BatchId batch, std::vector<Vertex> vertices, std::vector<std::uint32_t> indices) {
    Mesh mesh;
    mesh.id = meshes.NextId();
    mesh.localPositions.reserve(vertices.size());
    for (const Vertex& v : vertices) mesh.localPositions.push_back(v.position);
    mesh.vertices = std::move(vertices);
    mesh.indices = std::move(indices);
    mesh.batchId = batch;
    const MeshId id = mesh.id;
    // The mesh has to be in the table first, because AddMeshToBatch refuses an id it cannot find
    // there.
    meshes.Put(std::move(mesh));
    AddMeshToBatch(batch, id);
    return id;
}

namespace {
// Answers true when the id is bad, so callers leave at once. They ask before making the mesh,
// which keeps meshes without a batch out of the table. Before Init there are no batches and every
// id is bad.
bool ReportInvalidBatch(BatchId batch, std::size_t batchCount) {
    if (batch < batchCount) return false;
    LogRaw(LogLevel::Error, "[GraphicsManager] Invalid batch ID: ", batch);
    return true;
}
} // namespace

MeshId GraphicsManager::CreateTriangle(BatchId batch, const std::vector<Vertex>& vertices) {
    if (ReportInvalidBatch(batch, batches.size())) return InvalidMeshId;
    return AddShape(batch, TakeOrDefault(vertices, 3, DefaultTriangle()), {0, 1, 2});
}

MeshId GraphicsManager::CreateLine(BatchId batch, const std::vector<Vertex>& vertices) {
    if (ReportInvalidBatch(batch, batches.size())) return InvalidMeshId;
    return AddShape(batch, TakeOrDefault(vertices, 2, DefaultLine()), {0, 1});
}

MeshId GraphicsManager::CreateQuad(BatchId batch, const std::vector<Vertex>& vertices) {
    if (ReportInvalidBatch(batch, batches.size())) return InvalidMeshId;
    return AddShape(batch, TakeOrDefault(vertices, 4, DefaultQuad(0.25f, 0)), QuadIndices());
}

MeshId GraphicsManager::CreateCircle(BatchId batch, const std::vector<Vertex>& vertices) {
    if (ReportInvalidBatch(batch, batches.size())) return InvalidMeshId;
    // The fan always indexes 316 vertices, so a caller's list of any other length would be read past its end.
    return AddShape(batch, TakeOrDefault(vertices, CircleVertexCount, DefaultCircle()), CircleIndices());
}

MeshId GraphicsManager::CreateGlyphQuad(const std::vector<Vertex>& vertices) {
    if (ReportInvalidBatch(TextBatch, batches.size())) return InvalidMeshId;
    return AddShape(TextBatch, TakeOrDefault(vertices, 4, DefaultQuad(0.1f, 0.8f)), QuadIndices());
}

// Makes the mesh for a kind and, except for glyphs, a collider outline to go with it. The UI and
// video kinds go to their own batches whatever batch is passed. Ids that were not made keep the
// default value of MeshIds.
MeshIds GraphicsManager::CreateMesh(std::int32_t kind, BatchId batch, const std::vector<Vertex>& vertices) {
    MeshIds ids;
    switch (static_cast<MeshKind>(kind)) {
    case MeshKind::None:
        // No geometry: the renderer owns no mesh, so no edit made through it can reach another entity's mesh.
        return ids;
    case MeshKind::Triangle: ids.meshId = CreateTriangle(batch, vertices); break;
    case MeshKind::Line: ids.meshId = CreateLine(batch, vertices); break;
    case MeshKind::Quad: ids.meshId = CreateQuad(batch, vertices); break;
    case MeshKind::Circle: ids.meshId = CreateCircle(batch, vertices); break;
    case MeshKind::Glyph: ids.meshId = CreateGlyphQuad(vertices); return ids;
    case MeshKind::UIQuad: ids.meshId = CreateQuad(UIBatch, vertices); break;
    case MeshKind::VideoQuad: ids.meshId = CreateQuad(VideoBatch, vertices); break;
    default:
        LogRaw(LogLevel::Error, "[GraphicsManager] Unknown mesh kind ", kind, ": no mesh created");
        return ids;
    }
    // A shape that was refused gets no outline, as there are no vertices to measure.
    if (ids.meshId != InvalidMeshId) ids.colliderMeshId = CreateColliderOutline(ids.meshId);
    return ids;
}

MeshId GraphicsManager::CreateColliderOutline(MeshId meshId) {
    if (!meshes.Contains(meshId) || meshes[meshId].vertices.empty()) {
        LogRaw(LogLevel::Error, "ERROR: Invalid mesh for creating collision box");
        return InvalidMeshId;
    }
    if (ReportInvalidBatch(LinesBatch, batches.size())) return InvalidMeshId;
    const std::vector<Vertex>& source = meshes[meshId].vertices;
    // Starting from the first vertex and not from zero keeps the origin out of the box: vertices
    // with x from 2 to 5 give 2 to 5, not 0 to 5.
    vec2 min{source[0].position.x, source[0].position.y}, max = min;
    for (const Vertex& v : source) {
        min.x = std::min(min.x, v.position.x);
        min.y = std::min(min.y, v.position.y);
        max.x = std::max(max.x, v.position.x);
        max.y = std::max(max.y, v.position.y);
    }
    std::vector<Vertex> outline(4, MakeVertex({0, 0, 0.5f}, Green, {0, 0}));
    SetOutlineCorners(outline, min, max);
    // Eight indices make four separate line segments, each corner being the end of one and the
    // start of the next.
    return AddShape(LinesBatch, std::move(outline), {0, 1, 1, 2, 2, 3, 3, 0});
}

bool GraphicsManager::AddMeshToBatch(BatchId batchId, MeshId meshId) {
    if (batchId >= batches.size() || !meshes.Contains(meshId)) {
        LogRaw(LogLevel::Error, "[GraphicsManager] Cannot add mesh ", meshId, " to batch ", batchId,
               ": no such mesh or batch");
        return false;
    }
    Batch& batch = batches[batchId];
    // Mesh ids only grow, so a new mesh is past every member and needs no search: a scene's load
    // adds thousands of glyphs to one batch.
    const bool mayBeMember = !batch.meshIds.empty() && meshId <= batch.largestMember;
    // With members 3 and 7, mesh 9 is added without a search, while mesh 5 is looked for first.
    if (mayBeMember && std::find(batch.meshIds.begin(), batch.meshIds.end(), meshId) != batch.meshIds.end()) {
        LogRaw(LogLevel::Warning, "[GraphicsManager] Mesh ", meshId, " is already in batch ", batchId);
        return false;
    }
    // An empty batch starts again from the new id. Releasing a mesh does not lower the value; one
    // that is too high costs a search but lets no duplicate in.
    batch.largestMember = batch.meshIds.empty() ? meshId : std::max(batch.largestMember, meshId);
    batch.meshIds.push_back(meshId);
    meshes[meshId].batchId = batchId;
    batch.isSorted = false;
    batch.isBuilt = false;
    return true;
}

// Takes the mesh out of its batch first and out of the table last, because sorting and merging
// look up every member id in the table. An unknown id is ignored.
void GraphicsManager::ReleaseMesh(MeshId meshId) {
    Mesh* mesh = FindMesh(meshId);
    if (!mesh) return;
    if (Batch* batch = FindBatch(mesh->batchId)) {
        // The owed picture still includes this mesh, so it is drawn while the mesh exists.
        SettleOwedPicking(mesh->batchId);
        auto& members = batch->meshIds;
        if (auto at = std::find(members.begin(), members.end(), meshId); at != members.end()) {
            members.erase(at); // the draw order of the others stays
            batch->isBuilt = false;
        }
    }
    meshes.Release(meshId);
}

Mesh* GraphicsManager::FindMesh(MeshId meshId) { return meshes.Contains(meshId) ? &meshes[meshId] : nullptr; }

Batch* GraphicsManager::FindBatch(BatchId batchId) { return batchId < batches.size() ? &batches[batchId] : nullptr; }

// The mesh when it exists and sits in a live batch (whose build mark is then cleared); null otherwise.
Mesh* GraphicsManager::MeshForEdit(MeshId meshId) {
    Mesh* mesh = FindMesh(meshId);
    if (!mesh) return nullptr;
    if (mesh->batchId >= batches.size()) {
        LogRaw(LogLevel::Warning, "[GraphicsManager] Mesh ", meshId, " is in no batch (batch ", mesh->batchId,
               "): edit ignored");
        return nullptr;
    }
    // Only the build mark is cleared: the edits made through this method change texture, colour,
    // visibility or an outline's corners at fixed z, none of which alters the sort order.
    batches[mesh->batchId].isBuilt = false;
    return mesh;
}

void GraphicsManager::SetMeshTexture(MeshId meshId, const std::string& textureUuid) {
    Mesh* mesh = MeshForEdit(meshId);
    if (!mesh) return;
    // A slot of -1 means untextured, and DrawBatchInto binds no array for it. It stays so for an
    // empty uuid and for a texture that cannot be had.
    std::int32_t slot = -1, layer = -1;
    if (!textureUuid.empty()) {
        if (auto texture = AssetManager::GetTexture(assets, textureUuid)) {
            slot = static_cast<std::int32_t>(texture->arrayIndex);
            layer = static_cast<std::int32_t>(texture->layer);
        }
    }
    for (Vertex& v : mesh->vertices) {
        v.arraySlot = slot;
        v.layer = layer;
    }
}

// Recolours the whole mesh of the entity. Without a Renderer or a finished mesh the call has no
// effect and logs nothing.
void GraphicsManager::SetMeshColor(Entity entity, vec4 colour) {
    const Renderer* renderer = coordinator.Find<Renderer>(entity);
    // Before its mesh is made a renderer's meshId (0) names another entity's mesh.
    if (!renderer || !renderer->meshCreated || !meshes.Contains(MeshId{renderer->meshId})) return;
    Mesh* mesh = MeshForEdit(MeshId{renderer->meshId});
    if (!mesh) return;
    for (Vertex& v : mesh->vertices) v.colour = colour;
}

void GraphicsManager::SetMeshVisible(MeshId meshId, bool visible) {
    if (!meshes.Contains(meshId)) {
        LogRaw(LogLevel::Error, "Invalid mesh ID");
        return;
    }
    Mesh* mesh = MeshForEdit(meshId);
    if (!mesh) return;
    // A hidden mesh keeps its vertices and indices in the batch, so the merged layout still fits
    // and showing it again needs no new index upload. The texture runs do depend on the flag and
    // are found anew.
    for (Vertex& v : mesh->vertices) v.visible = visible ? 1 : 0;
}

void GraphicsManager::UpdateColliderOutline(MeshId meshId, MeshId colliderMeshId, Entity entity) {
    Mesh* outline = FindMesh(colliderMeshId);
    const Mesh* mesh = FindMesh(meshId);
    // All checks come before MeshForEdit, so a refused call does not cause a rebuild. Equal ids
    // are refused because the box would overwrite the shape itself.
    if (!outline || outline->vertices.size() != 4 || !mesh || mesh->vertices.empty() || meshId == colliderMeshId) {
        LogRaw(LogLevel::Error, "[GraphicsManager] Cannot update the collider outline ", colliderMeshId,
               " of mesh ", meshId, " (entity ", entity, ")");
        return;
    }
    outline = MeshForEdit(colliderMeshId);
    if (!outline) return;
    // An inactive entity takes no part in collisions, so its box is not shown either.
    vec2 min{0, 0}, max{0, 0};
    // colliderBox may be unset, hence the test before the call. When there is no box the outline
    // is hidden and not removed, so its id stays valid for the next update.
    if (coordinator.IsActive(entity) && colliderBox && colliderBox(entity, min, max)) {
        SetOutlineCorners(outline->vertices, min, max);
        for (Vertex& v : outline->vertices) v.visible = 1;
    } else {
        for (Vertex& v : outline->vertices) v.visible = 0;
    }
}

void GraphicsManager::MarkAllBatchesForRebuild() {
    for (Batch& batch : batches) {
        batch.isSorted = false;
        batch.isBuilt = false;
    }
}

// For a change of z: only the order is in doubt, and the build mark is left to
// MarkMeshBatchNotBuilt.
void GraphicsManager::MarkMeshBatchUnsorted(MeshId meshId) {
    if (const Mesh* mesh = FindMesh(meshId))
        if (Batch* batch = FindBatch(mesh->batchId)) batch->isSorted = false;
}

void GraphicsManager::MarkMeshBatchNotBuilt(MeshId meshId) {
    if (const Mesh* mesh = FindMesh(meshId)) MarkBatchNotBuilt(mesh->batchId);
}

void GraphicsManager::MarkBatchNotBuilt(BatchId batchId) {
    if (Batch* batch = FindBatch(batchId)) batch->isBuilt = false;
}

// Orders the members by the z of their first vertex, lowest first. The camera looks down from z =
// 1, so far meshes are drawn before near ones, as blending needs. If the order changes, the next
// rebuild finds other ids in its record and lays the batch out again.
void GraphicsManager::SortBatch(BatchId batchId) {
    Batch* batch = FindBatch(batchId);
    if (!batch) return;
    auto firstZ = [this](MeshId id) {
        const Mesh& mesh = meshes[id];
        return mesh.vertices.empty() ? 0.0f : mesh.vertices[0].position.z;
    };
    // Stable, so meshes of equal z keep their creation order from frame to frame.
    std::stable_sort(batch->meshIds.begin(), batch->meshIds.end(),
              [&](MeshId a, MeshId b) { return firstZ(a) < firstZ(b); });
}

namespace {

// True when an image slot or a shown flag differs between a mesh's vertices and the merged copy
// they are about to replace: the only vertex fields the texture runs depend on.
bool RunFieldsDiffer(const Vertex* mesh, const Vertex* merged, std::size_t count) {
    // Differences are gathered with exclusive or and no early exit: slots 2 and 2 add 0, slots 2
    // and 3 add 1. The layer is left out because a run binds a whole array and every vertex
    // carries its own layer.
    std::int32_t differ = 0;
    for (std::size_t i = 0; i < count; ++i)
        differ |= (mesh[i].arraySlot ^ merged[i].arraySlot) | (mesh[i].visible ^ merged[i].visible);
    return differ != 0;
}

// The members' vertices copied over a merge of the same members (same meshes, same order, same
// sizes), whose indices therefore stay; false, with the runs no longer current, when the members
// differ and the batch must be laid out again. One pass over the meshes.
bool CopyIntoSameLayout(Batch& batch, const MeshTable& meshes) {
    const std::vector<Batch::MergedMember>& members = batch.mergedMembers;
    // A different member count settles it before any mesh is looked at.
    if (members.size() != batch.meshIds.size()) return false;
    std::size_t vertexCount = 0, indexCount = 0;
    for (const Batch::MergedMember& member : members) {
        vertexCount += member.vertexCount;
        indexCount += member.indexCount;
    }
    // Lists emptied or cut since the last merge are laid out again.
    if (batch.vertices.size() != vertexCount || batch.indices.size() != indexCount) return false;
    Vertex* out = batch.vertices.data();
    bool runsChanged = false;
    for (std::size_t i = 0; i < members.size(); ++i) {
        const Mesh& mesh = meshes[batch.meshIds[i]];
        if (members[i].id != batch.meshIds[i] || members[i].vertexCount != mesh.vertices.size() ||
            members[i].indexCount != mesh.indices.size()) {
            // Meshes before this one are already copied over the old merge, so the runs can no
            // longer be relied on; LayOut then writes the whole list again.
            batch.runsCurrent = false;
            return false;
        }
        const Vertex* from = mesh.vertices.data();
        // Compared before the copy below overwrites the old values, and skipped when the runs have
        // to be found again anyway.
        if (batch.runsCurrent) runsChanged |= RunFieldsDiffer(from, out, mesh.vertices.size());
        out = std::copy(from, from + mesh.vertices.size(), out);
    }
    if (runsChanged) batch.runsCurrent = false;
    return true;
}

// Merges the members from scratch: vertices, rebased indices and the member record.
void LayOut(Batch& batch, const MeshTable& meshes) {
    std::size_t vertexCount = 0, indexCount = 0;
    for (MeshId id : batch.meshIds) {
        vertexCount += meshes[id].vertices.size();
        indexCount += meshes[id].indices.size();
    }
    // Sized in full first, because the copies below write through raw pointers.
    batch.vertices.resize(vertexCount);
    batch.indices.resize(indexCount);
    batch.mergedMembers.resize(batch.meshIds.size());
    Vertex* vertexOut = batch.vertices.data();
    std::uint32_t* indexOut = batch.indices.data();
    std::uint32_t base = 0;
    for (std::size_t i = 0; i < batch.meshIds.size(); ++i) {
        const Mesh& mesh = meshes[batch.meshIds[i]];
        vertexOut = std::copy(mesh.vertices.begin(), mesh.vertices.end(), vertexOut);
        // Shifts the indices to where the mesh starts in the merged list: after one quad the base
        // is 4, so {0, 1, 2, 2, 3, 0} becomes {4, 5, 6, 6, 7, 4}.
        for (std::uint32_t index : mesh.indices) *indexOut++ = index + base;
        base += static_cast<std::uint32_t>(mesh.vertices.size());
        // The record that lets CopyIntoSameLayout recognise the same members at the next rebuild.
        batch.mergedMembers[i] = {batch.meshIds[i], mesh.vertices.size(), mesh.indices.size()};
    }
    batch.indicesUploaded = false;
    batch.runsCurrent = false;
}

} // namespace

// Brings the merged list and the GPU up to date with the meshes. The members are taken in their
// present order, so a batch that needs sorting must be sorted first.
void GraphicsManager::RebuildBatch(BatchId batchId) {
    Batch* batch = FindBatch(batchId);
    if (!batch) return;
    // An owed picking image is to show the geometry from before this change, so it is drawn before
    // the merged list is overwritten.
    SettleOwedPicking(batchId);
    if (!CopyIntoSameLayout(*batch, meshes)) LayOut(*batch, meshes);
    batch->isBuilt = true;
    UploadBatch(batchId);
}

// Sends the vertices every time, but the indices only after a new layout. Without buffers it does
// nothing. Called from RebuildBatch it finds the picking already settled; the call below matters
// when a draw uploads a batch directly.
void GraphicsManager::UploadBatch(BatchId batchId) {
    Batch* batch = FindBatch(batchId);
    if (!batch || !batch->vbo) return;
    SettleOwedPicking(batchId);
    glBindBuffer(GL_ARRAY_BUFFER, batch->vbo);
    UploadWhole(GL_ARRAY_BUFFER, batch->vertices);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    if (!batch->indicesUploaded) {
        // The element buffer is bound through the batch's vertex array, which keeps that binding.
        glBindVertexArray(batch->vao);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, batch->ebo);
        UploadWhole(GL_ELEMENT_ARRAY_BUFFER, batch->indices);
        glBindVertexArray(0);
        batch->indicesUploaded = true;
    }
    batch->uploaded = true;
    if (!batch->runsCurrent) {
        // Lines take two indices per primitive and triangles three, so that no run cuts a
        // primitive in half.
        FindTextureRuns(batch->vertices, batch->indices, batch->primitive == GL_LINES ? 2 : 3, batch->runs);
        batch->runsCurrent = true;
    }
}

// Makes the buffers and fills them with whatever the batch holds, so all upload marks can be set
// at the end.
void GraphicsManager::CreateBatchBuffers(BatchId batchId) {
    Batch* batch = FindBatch(batchId);
    if (!batch) return;
    DeleteBatchBuffers(*batch);
    glGenVertexArrays(1, &batch->vao);
    glGenBuffers(1, &batch->vbo);
    glGenBuffers(1, &batch->ebo);
    glBindVertexArray(batch->vao);
    glBindBuffer(GL_ARRAY_BUFFER, batch->vbo);
    UploadWhole(GL_ARRAY_BUFFER, batch->vertices);
    // Bound while the vertex array is bound, which stores this binding; unbinding the element
    // buffer before the vertex array would erase it.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, batch->ebo);
    UploadWhole(GL_ELEMENT_ARRAY_BUFFER, batch->indices);
    DeclareVertexAttributes();
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    batch->uploaded = true;
    batch->indicesUploaded = true;
    FindTextureRuns(batch->vertices, batch->indices, batch->primitive == GL_LINES ? 2 : 3, batch->runs);
    batch->runsCurrent = true;
}

// Draws a batch into one of the render targets at the target's own size. An unknown batch, target
// or shader index draws nothing.
void GraphicsManager::DrawBatch(BatchId batchId, std::size_t shaderIndex, std::size_t targetIndex, const mat4& view,
                                const mat4& projection) {
    Batch* batch = FindBatch(batchId);
    if (!batch || targetIndex >= renderTargets.size() || !Program(shaderIndex)) return;
    const RenderTarget& target = Target(targetIndex);
    DrawBatchInto(*batch, shaderIndex, target.fbo, target.width, target.height, view, projection);
}

// Asks the GL for the locations once per program. A uniform the program lacks is remembered as -1,
// so it is not asked for again either.
const GraphicsManager::BatchUniforms& GraphicsManager::UniformsOf(GLuint program) {
    for (const BatchUniforms& known : batchUniforms)
        if (known.program == program) return known;
    BatchUniforms& uniforms = batchUniforms.emplace_back();
    uniforms.program = program;
    uniforms.texture = glGetUniformLocation(program, "batchTexture");
    uniforms.view = glGetUniformLocation(program, "view");
    uniforms.projection = glGetUniformLocation(program, "projection");
    return uniforms;
}

const GraphicsManager::BatchUniforms& GraphicsManager::UseBatchProgram(GLuint program, const mat4& view,
                                                                       const mat4& projection) {
    const BatchUniforms& uniforms = UniformsOf(program);
    // Must come before the uniforms are set, since glUniform calls act on the program in use.
    glUseProgram(program);
    if (uniforms.view != -1) glUniformMatrix4fv(uniforms.view, 1, GL_FALSE, view.m);
    if (uniforms.projection != -1) glUniformMatrix4fv(uniforms.projection, 1, GL_FALSE, projection.m);
    // Unit 0 is the one DrawBatchInto binds each run's array to.
    if (uniforms.texture != -1) glUniform1i(uniforms.texture, 0);
    return uniforms;
}

void GraphicsManager::DrawBatchInto(Batch& batch, std::size_t shaderIndex, GLuint framebuffer, int width, int height,
                                    const mat4& view, const mat4& projection) {
    const Shader* shader = Program(shaderIndex);
    const GLuint program = shader ? shader->program : 0;
    if (!program || !batch.vao) return;
    if (!batch.uploaded) UploadBatch(batch.id);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, width, height);
    if (batch.primitive == GL_LINES) glLineWidth(2.0f);
    glPolygonMode(GL_FRONT_AND_BACK, batch.polygonMode);
    glBindVertexArray(batch.vao);
    // A program that reads no texture needs no runs: the whole batch is one draw.
    if (UniformsOf(program).texture == -1) {
        UseBatchProgram(program, view, projection);
        glDrawElements(batch.primitive, static_cast<GLsizei>(batch.indices.size()), GL_UNSIGNED_INT, nullptr);
        ++drawCalls;
    } else {
        // One texture array bound at a time: each run of primitives sharing a slot is one draw. World
        // runs of shown, textured sprites take the sprite program, which skips the colour and the tests.
        const Shader* sprite = shaderIndex == DefaultShader ? FrameProgram(SpriteProgram) : nullptr;
        const GLuint plainProgram = sprite && sprite->program ? sprite->program : program;
        // No real program is named 0, so the first run always sets its program and uniforms.
        GLuint current = 0;
        glActiveTexture(GL_TEXTURE0);
        // Lists edited in place since their upload (only tests do that) get runs of their own.
        std::uint32_t covered = 0;
        // Runs of 6 and 12 indices cover a list of 18; any other sum means they belong to an older
        // list.
        for (const TextureRun& run : batch.runs) covered += run.indexCount;
        if (covered != batch.indices.size())
            FindTextureRuns(batch.vertices, batch.indices, batch.primitive == GL_LINES ? 2 : 3, batch.runs);
        for (const TextureRun& run : batch.runs) {
            const GLuint wanted = run.plain ? plainProgram : program;
            // The matrices are set again only when the program changes, not for every run.
            if (wanted != current) UseBatchProgram(current = wanted, view, projection);
            if (run.slot >= 0) glBindTexture(GL_TEXTURE_2D_ARRAY, textureArrays[run.slot].id);
            // The last argument is an offset in bytes into the element buffer: a run that starts
            // at index 12 starts at byte 48.
            glDrawElements(batch.primitive, static_cast<GLsizei>(run.indexCount), GL_UNSIGNED_INT,
                           reinterpret_cast<void*>(static_cast<std::uintptr_t>(run.firstIndex) * sizeof(std::uint32_t)));
            ++drawCalls;
        }
    }
    glBindVertexArray(0);
    // The framebuffer stays bound: llvmpipe renders everything drawn into one framebuffer as one
    // scene only while no other framebuffer is bound in between.
}

// Reads the colour under a window position, counted from the top left. A bad target, an empty
// window or a position outside it gives white, the same answer as a place where nothing was drawn.
vec4 GraphicsManager::ReadPixel(std::size_t targetIndex, int x, int y) {
    const vec4 nothing{1, 1, 1, 1}; // what the cleared picking images hold
    if (targetIndex >= renderTargets.size()) return nothing;
    // llvmpipe can hand a read that follows the drawing of its layer at once the layer's old pixels:
    // the drawing is waited for.
    if (DrawOwedPickingImage(targetIndex)) glFinish();
    const RenderTarget& target = Target(targetIndex);
    const WindowSize window = GetWindowSize();
    if (window.width <= 0 || window.height <= 0 || x < 0 || y < 0 || x >= window.width || y >= window.height)
        return nothing;
    // Sample the centre of the window pixel; rows flip from the top-left origin to the framebuffer's bottom-left.
    const int px = static_cast<int>((x + 0.5) * target.width / window.width);
    // For an 800x600 window and a 400x300 target, position (10, 20) reads column 10.5 * 400 / 800
    // = 5 and row 579.5 * 300 / 600 = 289, both rounded down.
    const int py = static_cast<int>((window.height - y - 0.5) * target.height / window.height);
    if (px < 0 || py < 0 || px >= target.width || py >= target.height) return nothing;
    unsigned char pixel[4] = {255, 255, 255, 255};
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target.fbo);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(px, py, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return {pixel[0] / 255.0f, pixel[1] / 255.0f, pixel[2] / 255.0f, pixel[3] / 255.0f};
}

// The qualified name reaches the free function; without it the call would find this member, which
// takes no argument.
void GraphicsManager::DrawFrame() { vesk::DrawFrame(*this); }

// Draws the picking image of a target if it is still owed and tells whether it did, so that
// ReadPixel knows to wait. Other targets are never owed.
bool GraphicsManager::DrawOwedPickingImage(std::size_t targetIndex) {
    bool* owed = targetIndex == PickingTarget ? &owedPicking.world
                 : targetIndex == UIPickingTarget ? &owedPicking.ui
                                                  : nullptr;
    // The debt is cleared before the drawing starts. An upload during the drawing settles picking
    // again and would otherwise come back here without end.
    if (!owed || !*owed) return false;
    *owed = false;

    // Uses the matrices stored with the debt, so the image fits the view it was owed for even if
    // the camera has moved since.
    DrawPickingImage(*this, targetIndex, owedPicking.view, owedPicking.projection);
    return true;
}

void GraphicsManager::DropOwedPickingImages() { owedPicking.world = owedPicking.ui = false; }

void GraphicsManager::SettleOwedPicking() {
    DrawOwedPickingImage(PickingTarget);
    DrawOwedPickingImage(UIPickingTarget);
}

// Batches below SortingLayerCount touch the world image only, while a change of the UI batch
// settles both images.
void GraphicsManager::SettleOwedPicking(BatchId changedBatch) {
    if (changedBatch < SortingLayerCount) DrawOwedPickingImage(PickingTarget);
    if (changedBatch == UIBatch) SettleOwedPicking();
}

void GraphicsManager::DrawColliderOverlay() {
    if (LinesBatch >= batches.size() || batches[LinesBatch].indices.empty() || !Program(DefaultShader)) return;
    // Without a main camera the outlines are drawn with identity matrices, so their positions
    // count as clip coordinates.
    mat4 view = mat4::Identity(), projection = mat4::Identity();
    if (const Camera* camera = coordinator.Find<Camera>(mainCamera)) {
        view = camera->view;
        projection = camera->projection;
    }
    const WindowSize window = GetWindowSize();
    DrawBatchInto(batches[LinesBatch], DefaultShader, WindowFramebuffer(), window.width, window.height, view, projection);
}

// Moves the eye and the target together, so the view stays straight down the z axis. The
// projection does not depend on the position and stays as the constructor computed it.
void GraphicsManager::SetDefaultCameraPosition(vec2 position) {
    defaultCamera.eye = {position.x, position.y, 1};
    defaultCamera.target = {position.x, position.y, 0};
    defaultCamera.view = CameraView(position);
}

} // namespace vesk
