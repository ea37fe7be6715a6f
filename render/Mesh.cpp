#include "render/Mesh.h"

#include "assets/TextureArrays.h"

namespace vesk {

void FindTextureRuns(const std::vector<Vertex>& vertices, const std::vector<std::uint32_t>& indices,
                     std::size_t verticesPerPrimitive, std::vector<TextureRun>& runs) {
    runs.clear();
    if (indices.empty() || verticesPerPrimitive == 0) return;
    TextureRun current;
    bool started = false; // the current run has a primitive that is shown
    for (std::size_t i = 0; i + verticesPerPrimitive <= indices.size(); i += verticesPerPrimitive) {
        bool anyShown = false, inRange = true;
        for (std::size_t k = 0; k < verticesPerPrimitive; ++k) {
            const std::uint32_t index = indices[i + k];
            if (index >= vertices.size()) inRange = false;
            else anyShown = anyShown || vertices[index].visible != 0;
        }
        if (!inRange || !anyShown) continue;
        const Vertex& last = vertices[indices[i + verticesPerPrimitive - 1]];
        const bool textured = last.arraySlot >= 0 && last.arraySlot < MaxTextureArrays;
        // A primitive whose last vertex is hidden draws nothing, but only the general program knows it.
        const std::int32_t slot = textured && last.visible != 0 ? last.arraySlot : -1;
        const bool plain = textured && last.visible != 0;
        const bool fits = !started || ((slot == -1 || current.slot == -1 || slot == current.slot) &&
                                       (plain || !current.plain));
        if (!fits) {
            current.indexCount = static_cast<std::uint32_t>(i) - current.firstIndex;
            runs.push_back(current);
            current = TextureRun{static_cast<std::uint32_t>(i), 0, -1, true};
        }
        if (current.slot == -1) current.slot = slot;
        current.plain = current.plain && plain;
        started = true;
    }
    current.indexCount = static_cast<std::uint32_t>(indices.size()) - current.firstIndex;
    runs.push_back(current);
}

} // namespace vesk
