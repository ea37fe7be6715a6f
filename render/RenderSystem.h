#pragma once
#include <cstdint>
#include <string>

#include "ecs/Math.h"
#include "ecs/System.h"

namespace vesk {

// Gives every Renderer its mesh, keeps vertices in step with transforms and draws the frame.
class RenderSystem : public System {
public:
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

    bool initialised = false;
};

// The colour an entity is drawn with in the picking images, and its inverse.
vec4 EntityIdColour(Entity entity);
std::uint32_t DecodeEntityIdColour(vec4 colour);

} // namespace vesk
