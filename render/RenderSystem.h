#pragma once
#include <cstdint>
#include <string>

#include "platform/Math.h"
#include "ecs/System.h"

namespace vesk {

class FrameProfiler;
class ProfilerOverlay;

class Coordinator;
class GraphicsManager;
class InputManager;
struct Renderer;

// What the render start and the frame need to know of a scene change in progress; the scene
// manager answers.
class LoadingProgress {
public:
    virtual ~LoadingProgress() = default;
    virtual bool IsLoading() const = 0;
    virtual bool IsFirstLoad() const = 0;
    virtual const EntitySet& LoadingScreenEntities() const = 0;
    // The bar's progress when the current start-up step began, and the share of one step.
    virtual float ProgressSoFar() const = 0;
    virtual float ProgressPerStep() const = 0;
    virtual void DrawLoadingProgress(float progress) = 0;
};

// Gives every Renderer its mesh, keeps vertices in step with transforms and draws the frame.
class RenderSystem : public System {
public:
    RenderSystem(Coordinator& coordinator, GraphicsManager& graphics, const InputManager& input)
        : coordinator(coordinator), graphics(graphics), input(input) {}

    void Init();
    void Update();
    // The update without the frame: meshes follow their transforms, batches are sorted, merged and uploaded.
    void UpdateMeshes();
    void Exit();
    void RefreshVisibility();
    // Entity id under the cursor in render target `targetIndex`; all bits set when the index is out of range.
    std::uint32_t GetClickedEntity(std::int32_t targetIndex);
    // Entity id under window point (x, y), origin top left; all bits set when the index is out of range.
    std::uint32_t GetEntityAt(std::int32_t targetIndex, int x, int y);

    // Operations behind the scripts' rendering calls.
    void SetVisibility(Entity entity, bool visible);
    void SetDebugMode(bool showColliders);
    // Gives the entity's mesh the texture when the identifier names one; false (nothing changed) otherwise.
    bool SetTextureToEntity(Entity entity, const std::string& textureUuid);

    // The entity's mesh in its batch (once: meshCreated is set), hidden when the entity is inactive or
    // `hidden`.
    void MakeMesh(Entity entity, Renderer& renderer, bool hidden);
    // The renderer's mesh and collider outline leave their batches and their records go.
    void ReleaseMeshes(Renderer& renderer);
    GraphicsManager& Graphics() { return graphics; }

    bool initialised = false;
    // Null: no scene change is ever in progress.
    LoadingProgress* loading = nullptr;
    // Times the batches and the render passes while it records; null: nothing.
    FrameProfiler* profiler = nullptr;
    // While set, the profiler's overlay is drawn over the finished frame.
    ProfilerOverlay* overlay = nullptr;

private:
    Coordinator& coordinator;
    GraphicsManager& graphics;
    const InputManager& input;
};

// The colour an entity is drawn with in the picking images, and its inverse.
vec4 EntityIdColour(Entity entity);
std::uint32_t DecodeEntityIdColour(vec4 colour);

} // namespace vesk
