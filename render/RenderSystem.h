#pragma once
#include <cstdint>

#include "ecs/System.h"

// Gives every Renderer its mesh, keeps vertices in step with transforms and draws the frame.
class RenderSystem : public System {
public:
    void Init();
    void Update();
    void Exit();
    void RefreshVisibility();
    // Entity id under the cursor in render target `targetIndex`; all bits set when the index is out of range.
    std::uint32_t GetClickedEntity(std::int32_t targetIndex);

    bool initialised = false;
};
