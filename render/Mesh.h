#pragma once
// Geometry records shared by everything that draws: the vertex layout the GPU sees, meshes and batches.
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <utility>
#include <vector>

#include <glad/gl.h>

#include "platform/Math.h"

namespace vesk {

// Meshes and batches have ids of their own types, so one is never passed where the other is wanted.
// A mesh id counts up over the whole run and is made from a number only explicitly (MeshId{n}); the
// records keep it as its number (MeshNumber).
enum class MeshId : std::uint64_t {};
constexpr std::uint64_t MeshNumber(MeshId id) { return static_cast<std::uint64_t>(id); }
inline std::ostream& operator<<(std::ostream& out, MeshId id) { return out << MeshNumber(id); }

// A batch id is a small index into the fixed batches, read as that index wherever a number is
// wanted. It is made from an int (a literal, a sorting layer) or explicitly from a wider number;
// any other number, and a mesh id, does not become one.
struct BatchId {
    std::uint64_t index = 0;
    constexpr BatchId() = default;
    constexpr BatchId(int layer) : index(static_cast<std::uint64_t>(layer)) {}
    constexpr explicit BatchId(std::uint64_t number) : index(number) {}
    template <typename T> BatchId(T) = delete;
    constexpr operator std::uint64_t() const { return index; }
    constexpr BatchId& operator++() {
        ++index;
        return *this;
    }
};

// "No mesh": returned by every creator on failure and given to renderers that draw nothing.
constexpr MeshId InvalidMeshId{~std::uint64_t{0}};

// Batches 0 ... 31 are the world sorting layers; the four after them have fixed roles.
constexpr BatchId SortingLayerCount = 32;
constexpr BatchId LinesBatch = 32; // collider outlines
constexpr BatchId TextBatch = 33;  // glyph quads
constexpr BatchId UIBatch = 34;    // UI image quads
constexpr BatchId VideoBatch = 35; // video quads
constexpr BatchId BatchCount = 36;

// Room every batch reserves up front so ordinary scenes merge without reallocating.
constexpr std::size_t BatchReserve = 65536;

// The Renderer's "mesh" value.
enum class MeshKind : std::int32_t {
    None = 0,
    Triangle = 1,
    Line = 2,
    Quad = 3,
    Circle = 4,
    Glyph = 5,
    UIQuad = 6,
    VideoQuad = 7,
};

// 60 bytes, identical in CPU memory and in the vertex buffer (attributes 0 ... 6 in field order).
struct Vertex {
    vec3 position{0, 0, 0};
    vec4 colour{0, 0, 0, 0};
    vec3 spare{0, 0, 0};
    vec2 uv{0, 0};
    std::int32_t arraySlot = -1; // texture-array slot, -1 none
    std::int32_t layer = -1;     // layer in that slot, -1 none
    std::int32_t visible = 1;    // 1 shown, 0 hidden
};
static_assert(sizeof(Vertex) == 60, "the vertex buffer layout is 60 bytes per vertex");
static_assert(offsetof(Vertex, colour) == 12 && offsetof(Vertex, spare) == 28 && offsetof(Vertex, uv) == 40 &&
                  offsetof(Vertex, arraySlot) == 48 && offsetof(Vertex, layer) == 52 && offsetof(Vertex, visible) == 56,
              "vertex attribute offsets");

struct Mesh {
    MeshId id = InvalidMeshId;
    std::vector<vec3> localPositions; // model-space shape, as created
    std::vector<Vertex> vertices;     // current world-space copy
    std::vector<std::uint32_t> indices; // relative to this mesh's own vertices
    BatchId batchId = 0;
};

// Meshes by id. Ids count up over the whole run, so a finished scene's ids never name a new mesh; a
// scene exit drops the finished scene's records (their ids then look up as absent), so memory follows
// the running scene instead of every scene played so far.
class MeshTable {
public:
    std::size_t size() const { return base + live.size(); } // one past the highest id of this scene
    bool Contains(MeshId id) const {
        return MeshNumber(id) >= base && MeshNumber(id) < size() && live[MeshNumber(id) - base].id == id;
    }
    // The id the next mesh gets: a released one of this scene first, so a scene that makes and
    // destroys entities all the time keeps as many records as it has meshes.
    MeshId NextId() const { return freeIds.empty() ? MeshId{size()} : freeIds.back(); }
    // Stores the mesh under its id (from NextId).
    void Put(Mesh mesh) {
        if (!freeIds.empty() && freeIds.back() == mesh.id) {
            freeIds.pop_back();
            live[MeshNumber(mesh.id) - base] = std::move(mesh);
        } else {
            live.push_back(std::move(mesh));
        }
    }
    // The mesh's record goes; its id is given to a later mesh of this scene.
    void Release(MeshId id) {
        if (!Contains(id)) return;
        live[MeshNumber(id) - base] = Mesh{};
        freeIds.push_back(id);
    }
    std::size_t ReleasedCount() const { return freeIds.size(); }
    // The mesh of an id that Contains.
    Mesh& operator[](MeshId id) { return live[MeshNumber(id) - base]; }
    const Mesh& operator[](MeshId id) const { return live[MeshNumber(id) - base]; }
    void push_back(Mesh mesh) { live.push_back(std::move(mesh)); }
    Mesh& back() { return live.back(); }
    // Every mesh so far leaves; the count of ids handed out stays.
    void DropAll() {
        base += live.size();
        std::vector<Mesh>().swap(live);
        freeIds.clear();
    }
    std::vector<Mesh>::iterator begin() { return live.begin(); }
    std::vector<Mesh>::iterator end() { return live.end(); }

private:
    std::size_t base = 0;
    std::vector<Mesh> live;
    std::vector<MeshId> freeIds;
};

// A stretch of a batch's merged indices whose textured primitives all take their image from one
// texture-array slot: a sampling program draws each run with that slot alone bound. `slot` is -1 for
// a run with no textured primitive. In a `plain` run every primitive is shown and has an image, so
// the run needs neither vertex colours nor the hidden-vertex test.
struct TextureRun {
    std::uint32_t firstIndex = 0;
    std::uint32_t indexCount = 0;
    std::int32_t slot = -1;
    bool plain = true;
};

struct Batch {
    BatchId id = 0;
    GLenum primitive = GL_TRIANGLES;
    GLenum polygonMode = GL_FILL;
    GLuint vao = 0, vbo = 0, ebo = 0;
    std::vector<MeshId> meshIds;          // draw order
    MeshId largestMember{};               // the largest id in meshIds (when it has any)
    std::vector<Vertex> vertices;         // merged copy of the members' vertices
    std::vector<std::uint32_t> indices;   // merged, rebased onto the merged vertices
    bool isSorted = false;
    bool isBuilt = false;
    bool uploaded = false; // the GPU buffers hold `vertices` and `indices` as they are now
    std::vector<TextureRun> runs; // of the uploaded lists (FindTextureRuns), for sampling programs

    // What a rebuild can keep. Members and their sizes as last merged: while they stay, the
    // merged indices stay too (a mesh's indices are fixed when it is made), so a rebuild copies the
    // vertices alone and the GPU keeps its index buffer.
    struct MergedMember {
        MeshId id{};
        std::size_t vertexCount = 0;
        std::size_t indexCount = 0;
    };
    std::vector<MergedMember> mergedMembers;
    bool indicesUploaded = false; // the index buffer holds `indices`
    bool runsCurrent = false;     // `runs` are those of `vertices` and `indices` as they are now
};

// The runs of a batch in draw order. A primitive's image and shown flag are those of its last
// vertex, whose flat attributes the fragment program sees; a primitive with no vertex shown is
// clipped away whole and joins any run. `verticesPerPrimitive` is 3 for triangles, 2 for lines.
void FindTextureRuns(const std::vector<Vertex>& vertices, const std::vector<std::uint32_t>& indices,
                     std::size_t verticesPerPrimitive, std::vector<TextureRun>& runs);

} // namespace vesk
