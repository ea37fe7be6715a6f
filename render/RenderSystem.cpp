#include "render/RenderSystem.h"

#include "assets/AssetManager.h"
#include "assets/Font.h"
#include "ecs/Coordinator.h"
#include "input/InputManager.h"
#include "platform/FrameProfiler.h"
#include "platform/Log.h"
#include "platform/Window.h"
#include "render/GraphicsManager.h"
#include "render/ProfilerOverlay.h"
#include "render/RenderRecords.h"

namespace vesk {

namespace {

// The fonts the loading screen and the engine's own text use, loaded before any scene text needs them.
const char* const PreloadedFonts[] = {
    "19362e7adb5-f5d82ff0869c4802-662bdabeda82c652",
    "19362e7addd-433dbcd9e6704b6b-d989932085e7eb53",
};

// How many entities the start-up walks between two loading-bar reports.
constexpr std::size_t ProgressEntityStride = 50;

constexpr std::uint32_t NoPick = 0xFFFFFFFFu;

// While a scene loads, the frame shows only the loading screen.
const EntitySet& EntitiesToDraw(const LoadingProgress* loading, const EntitySet& own) {
    return loading && loading->IsLoading() ? loading->LoadingScreenEntities() : own;
}

const EntitySet NoEntities;

bool HasMesh(const Renderer& renderer) { return renderer.meshCreated && MeshId{renderer.meshId} != InvalidMeshId; }

// World position of every vertex from the model-space shape: model * (local, 1).
void BakeVertices(Mesh& mesh, const mat4& model) {
    const float* m = model.m;
    for (std::size_t i = 0; i < mesh.vertices.size(); ++i) {
        const vec3 p = mesh.localPositions[i];
        mesh.vertices[i].position = {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12],
                                     m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
                                     m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]};
    }
}

// Batches 32 ... 35 are outlines, text, UI and video: a world shape given such a layer would be drawn by
// the wrong pass, so it goes to the top world layer instead.
BatchId WorldBatchOf(Entity entity, const Renderer& renderer) {
    const auto kind = static_cast<MeshKind>(renderer.mesh);
    const bool world = kind == MeshKind::Triangle || kind == MeshKind::Line || kind == MeshKind::Quad ||
                       kind == MeshKind::Circle;
    if (!world || renderer.sortingLayer < SortingLayerCount) return int{renderer.sortingLayer};
    LogRaw(LogLevel::Warning, "[RenderSystem] Entity ", entity, ": sorting layer ",
           int(renderer.sortingLayer), " is above ", SortingLayerCount - 1, "; drawn in layer ",
           SortingLayerCount - 1);
    return BatchId{SortingLayerCount - 1};
}

// A UI element's image is a screen quad in the UI batch whatever shape its Renderer names: drawn
// as a world shape it would also appear in the scene and be picked there. Video quads stay as they are.
std::int32_t MeshKindOf(Entity entity, const Renderer& renderer, bool isUIElement) {
    const auto kind = static_cast<MeshKind>(renderer.mesh);
    if (!isUIElement || kind == MeshKind::None || kind == MeshKind::UIQuad || kind == MeshKind::VideoQuad)
        return renderer.mesh;
    Log(LogLevel::Warning, "RenderSystem", "Entity ", entity, " is a UI element: its mesh ", renderer.mesh,
        " is made a UI quad (mesh ", static_cast<int>(MeshKind::UIQuad), ")");
    return static_cast<std::int32_t>(MeshKind::UIQuad);
}

} // namespace

vec4 EntityIdColour(Entity entity) {
    return {static_cast<float>((entity >> 16) & 255) / 255.0f, static_cast<float>((entity >> 8) & 255) / 255.0f,
            static_cast<float>(entity & 255) / 255.0f, 1.0f};
}

std::uint32_t DecodeEntityIdColour(vec4 colour) {
    return (static_cast<std::uint32_t>(colour.x * 255.0f) << 16) | (static_cast<std::uint32_t>(colour.y * 255.0f) << 8) |
           static_cast<std::uint32_t>(colour.z * 255.0f);
}

void RenderSystem::Init() {
    if (!initialised) {
        graphics.Init();
        initialised = true;
    }
    for (const char* uuid : PreloadedFonts)
        if (!AssetManager::GetFont(graphics.assets, uuid))
            LogRaw(LogLevel::Error, "[RenderSystem] Failed to preload font: ", uuid);

    const bool loading = this->loading && this->loading->IsLoading();
    const bool loadingScreenShown = loading && !this->loading->IsFirstLoad();
    const EntitySet& chosen =
        loading ? entities : (this->loading ? this->loading->LoadingScreenEntities() : NoEntities);

    float progress = this->loading ? this->loading->ProgressSoFar() : 0.0f;
    const float progressStep = this->loading ? this->loading->ProgressPerStep() : 0.0f;
    const float progressPerStride =
        chosen.empty() ? 0.0f
                       : static_cast<float>(ProgressEntityStride) / static_cast<float>(chosen.size()) *
                             progressStep;
    std::size_t counted = 0;
    for (Entity entity : chosen) {
        Renderer* renderer = coordinator.Find<Renderer>(entity);
        if (renderer && !renderer->meshCreated) MakeMesh(entity, *renderer, loadingScreenShown);
        if (loading && ++counted % ProgressEntityStride == 0) {
            progress += progressPerStride;
            this->loading->DrawLoadingProgress(progress);
        }
    }
    for (BatchId id = 0; id < graphics.batches.size(); ++id) {
        graphics.SortBatch(id);
        graphics.batches[id].isSorted = true;
        graphics.RebuildBatch(id);
    }
}

void RenderSystem::MakeMesh(Entity entity, Renderer& renderer, bool hidden) {
    renderer.meshCreated = true;
    const MeshIds ids = graphics.CreateMesh(MeshKindOf(entity, renderer, coordinator.HasComponent<UI>(entity)),
                                            WorldBatchOf(entity, renderer));
    renderer.meshId = MeshNumber(ids.meshId);
    renderer.colliderMeshId = MeshNumber(ids.colliderMeshId);
    if (ids.meshId != InvalidMeshId) {
        graphics.SetMeshTexture(ids.meshId, renderer.textureFile);
        if (!coordinator.IsActive(entity) || hidden) graphics.SetMeshVisible(ids.meshId, false);
        graphics.SetMeshColor(entity, EntityIdColour(entity));
    }
}

void RenderSystem::ReleaseMeshes(Renderer& renderer) {
    if (!renderer.meshCreated) return;
    graphics.ReleaseMesh(MeshId{renderer.meshId});
    graphics.ReleaseMesh(MeshId{renderer.colliderMeshId});
    renderer.meshCreated = false;
    renderer.meshId = MeshNumber(InvalidMeshId);
    renderer.colliderMeshId = MeshNumber(InvalidMeshId);
}

void RenderSystem::UpdateMeshes() {
    auto* renderers = coordinator.GetComponentArray<Renderer>();
    auto* transforms = coordinator.GetComponentArray<Transform>();
    auto* uis = coordinator.GetComponentArray<UI>();
    if (!renderers || !transforms || !uis) return;
    const bool sceneLoading = loading && loading->IsLoading();
    for (Entity entity : EntitiesToDraw(loading, entities)) {
        Renderer* renderer = renderers->TryGetData(entity).component;
        // A renderer given while the scene runs gets its mesh in the next update.
        if (renderer && !renderer->meshCreated && initialised && !sceneLoading) MakeMesh(entity, *renderer, false);
        if (!renderer || !HasMesh(*renderer)) continue;
        Mesh* mesh = graphics.FindMesh(MeshId{renderer->meshId});
        if (!mesh) continue;
        const Transform* transform = transforms->TryGetData(entity).component;
        if (transform && !uis->HasData(entity) && (renderer->transformChanged || renderer->isAnimated)) {
            if (mesh->vertices.size() == mesh->localPositions.size() && !mesh->vertices.empty()) {
                const float oldZ = mesh->vertices[0].position.z;
                BakeVertices(*mesh, transform->model);
                // The batch is ordered by first-vertex z: however the z came to change (own position,
                // a parent's, a script), the batch is sorted again.
                if (mesh->vertices[0].position.z != oldZ) graphics.MarkMeshBatchUnsorted(mesh->id);
            }
            graphics.MarkBatchNotBuilt(mesh->batchId);
            renderer->transformChanged = false;
        }
        if (graphics.showColliders && MeshId{renderer->colliderMeshId} != InvalidMeshId)
            graphics.UpdateColliderOutline(MeshId{renderer->meshId}, MeshId{renderer->colliderMeshId}, entity);
    }
    bool textUploaded = false;
    for (BatchId id = 0; id < graphics.batches.size(); ++id) {
        Batch& batch = graphics.batches[id];
        const bool rebuild = !batch.isSorted || !batch.isBuilt;
        if (!batch.isSorted) {
            graphics.SortBatch(id);
            batch.isSorted = true;
        }
        if (rebuild) graphics.RebuildBatch(id);
        if (rebuild && id == TextBatch) textUploaded = true;
    }
    // Text is uploaded every frame; a rebuild has just done so.
    if (!textUploaded) graphics.UploadBatch(TextBatch);
}

void RenderSystem::Update() {
    // This frame's scripts have had their picks: the last frame's picking images can no longer be read.
    graphics.DropOwedPickingImages();
    {
        const ProfileScope timed(profiler, "batches", ProfileCategory::Pass);
        UpdateMeshes();
    }
    {
        const ProfileScope timed(profiler, "render passes", ProfileCategory::Pass);
        graphics.DrawFrame();
    }
    if (graphics.showColliders) graphics.DrawColliderOverlay();
    if (overlay) {
        const WindowSize window = GetWindowSize();
        overlay->Draw(window.width, window.height);
        ++graphics.drawCalls;
    }
}

void RenderSystem::Exit() {
    graphics.ReleaseBatches();
    initialised = false;
}

void RenderSystem::RefreshVisibility() {
    for (Entity entity : entities)
        if (const Renderer* renderer = coordinator.Find<Renderer>(entity); renderer && HasMesh(*renderer))
            graphics.SetMeshVisible(MeshId{renderer->meshId}, coordinator.IsActive(entity));
}

std::uint32_t RenderSystem::GetEntityAt(std::int32_t targetIndex, int x, int y) {
    // Compared as unsigned, so negative indices are out of range too.
    if (static_cast<std::uint32_t>(targetIndex) >= graphics.renderTargets.size()) return NoPick;
    return DecodeEntityIdColour(graphics.ReadPixel(static_cast<std::size_t>(targetIndex), x, y));
}

std::uint32_t RenderSystem::GetClickedEntity(std::int32_t targetIndex) {
    return GetEntityAt(targetIndex, static_cast<int>(input.GetMouseX()), static_cast<int>(input.GetMouseY()));
}

// Until the entity's mesh is made its meshId is 0, another entity's mesh: edits wait for the mesh
// (render start applies textureFile and the active flag).
void RenderSystem::SetVisibility(Entity entity, bool visible) {
    if (const Renderer* renderer = coordinator.Find<Renderer>(entity); renderer && HasMesh(*renderer))
        graphics.SetMeshVisible(MeshId{renderer->meshId}, visible);
}

void RenderSystem::SetDebugMode(bool showColliders) { graphics.showColliders = showColliders; }

bool RenderSystem::SetTextureToEntity(Entity entity, const std::string& textureUuid) {
    Renderer* renderer = coordinator.Find<Renderer>(entity);
    if (!renderer || !AssetManager::GetTexture(graphics.assets, textureUuid)) return false;
    if (HasMesh(*renderer)) graphics.SetMeshTexture(MeshId{renderer->meshId}, textureUuid);
    renderer->textureFile = textureUuid;
    return true;
}

} // namespace vesk
