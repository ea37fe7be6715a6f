/*
 * A single greedy pass grows the current run until a primitive with a conflicting slot or
 * plainness closes it, so the runs together cover the whole index list without gaps, skipped
 * primitives included.
 */
#include "render/Mesh.h"

#include "assets/TextureArrays.h"

namespace vesk {

namespace {

bool AnyShown(const std::vector<Vertex>& vertices, const std::uint32_t* primitive, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k)
        if (primitive[k] < vertices.size() && vertices[primitive[k]].visible != 0) return true;
    return false;
}

} // namespace

void FindTextureRuns(const std::vector<Vertex>& vertices, const std::vector<std::uint32_t>& indices,
                     std::size_t verticesPerPrimitive, std::vector<TextureRun>& runs) {
    runs.clear();
    if (indices.empty() || verticesPerPrimitive == 0) return;
    TextureRun current;
    bool started = false; // the current run has a primitive that is shown
    for (std::size_t i = 0; i + verticesPerPrimitive <= indices.size(); i += verticesPerPrimitive) {
        const std::uint32_t lastIndex = indices[i + verticesPerPrimitive - 1];
        if (lastIndex >= vertices.size()) continue;
        const Vertex& last = vertices[lastIndex];
        const bool textured = last.arraySlot >= 0 && last.arraySlot < MaxTextureArrays;
        // A primitive whose last vertex is hidden draws nothing, but only the general program knows it.
        const bool plain = textured && last.visible != 0;
        // Most primitives continue a plain run of their own slot.
        if (plain && started && current.plain && last.arraySlot == current.slot) continue;
        // A primitive with only its last vertex hidden goes on as slot -1, not plain; a wholly
        // hidden one leaves the run's slot and plainness untouched.
        if (!plain && last.visible == 0 && !AnyShown(vertices, &indices[i], verticesPerPrimitive)) continue;
        const std::int32_t slot = plain ? last.arraySlot : -1;
        // Slot -1 agrees with any slot. A plain primitive may join a run that is not plain, but
        // not the reverse, which would cost the earlier primitives their plainness.
        const bool fits = !started || ((slot == -1 || current.slot == -1 || slot == current.slot) &&
                                       (plain || !current.plain));
        if (!fits) {
            // Shown triangles with slots 2, 2, 5 split at i = 6: the first run gets 6 indices, the
            // second starts at 6 and ends with 3.
            current.indexCount = static_cast<std::uint32_t>(i) - current.firstIndex;
            runs.push_back(current);
            current = TextureRun{static_cast<std::uint32_t>(i), 0, -1, true};
        }
        // A run begun by untextured primitives takes the first real slot that joins it.
        if (current.slot == -1) current.slot = slot;
        current.plain = current.plain && plain;
        started = true;
    }
    current.indexCount = static_cast<std::uint32_t>(indices.size()) - current.firstIndex;
    runs.push_back(current);
}

} // namespace vesk
