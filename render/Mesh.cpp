#include "render/Mesh.h"

#include "assets/TextureArrays.h"

namespace vesk {

void FindTextureRuns(const std::vector<Vertex>& vertices, const std::vector<std::uint32_t>& indices,
                     std::size_t verticesPerPrimitive, std::vector<TextureRun>& runs) {
    runs.clear();
    if (indices.empty() || verticesPerPrimitive == 0) return;
    TextureRun current;
    for (std::size_t i = 0; i + verticesPerPrimitive <= indices.size(); i += verticesPerPrimitive) {
        const std::uint32_t last = indices[i + verticesPerPrimitive - 1];
        if (last >= vertices.size()) continue;
        const Vertex& v = vertices[last];
        // A hidden primitive draws no fragment and an untextured one samples nothing: either fits any run.
        if (v.visible == 0 || v.arraySlot < 0 || v.arraySlot >= MaxTextureArrays || v.arraySlot == current.slot)
            continue;
        if (current.slot != -1) {
            current.indexCount = static_cast<std::uint32_t>(i) - current.firstIndex;
            runs.push_back(current);
            current.firstIndex = static_cast<std::uint32_t>(i);
        }
        current.slot = v.arraySlot;
    }
    current.indexCount = static_cast<std::uint32_t>(indices.size()) - current.firstIndex;
    runs.push_back(current);
}

} // namespace vesk
