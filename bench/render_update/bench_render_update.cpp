// The render-system update (without the frame's draw calls) for 2000 moving sprites in 8 sorting layers,
// against a bare loop doing the same work by hand: every vertex moved by its sprite's matrix, each layer's
// vertices and rebased indices merged into one list, and both lists uploaded once per layer.
#include <glad/gl.h>
#include <GLFW/glfw3.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/Application.h"
#include "ecs/Coordinator.h"
#include "render/GraphicsManager.h"
#include "render/RenderRecords.h"
#include "render/RenderSystem.h"
#include "scene/SceneManager.h"
#include "tests/support/RunningGame.h"

using namespace vesk;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Opens a window with a GL context, creates the sprites as entities, and runs the same two
// alternating poses through the render system and through a hand-written loop. Rounds of the two
// sides are interleaved, so a drift in machine speed touches both, and the fastest round of each
// is kept. Each side ends on the same pose, which lets the merged vertices be compared before any
// time is printed. The GL context must exist before graphics starts, and the render system's Init
// runs before the hand-written side copies its meshes.
constexpr int SpriteCount = 2000;
constexpr int LayerCount = 8;
constexpr int Frames = 60;
constexpr int Rounds = 15;

// Two poses per sprite, alternated frame by frame, so both sides see every sprite move every frame.
struct Poses {
    std::vector<mat4> a, b;
};

Poses MakePoses() {
    Poses poses;
    for (int i = 0; i < SpriteCount; ++i) {
        // A grid of 50 columns: sprite 123 is in column 23, row 2, so x is 690, y is 50 and z is
        // 0.001 * 26 = 0.026.
        const vec3 p{static_cast<float>(i % 50) * 30.0f, static_cast<float>(i / 50) * 25.0f, 0.001f * (i % 97)};
        poses.a.push_back(LocalMatrix(p, {0, 0, static_cast<float>(i % 360)}, {40, 40, 1}));
        // The second pose is shifted by (3, -2) and turned 5 further, wrapping at 360: sprite 357
        // goes from 357 to 2.
        poses.b.push_back(LocalMatrix(p + vec3{3, -2, 0}, {0, 0, static_cast<float>((i + 5) % 360)}, {40, 40, 1}));
    }
    return poses;
}

// Copies each entity's mesh data once at construction, in entity order, so Frame can pair sprite s
// with models[s]. It needs a current GL context and renderers whose meshId already points at a
// loaded mesh.
struct Reference {
    struct Sprite {
        std::vector<vec3> local;
        std::vector<Vertex> vertices;
        std::vector<std::uint32_t> indices;
        // Indexes the merged lists without a check, so it must stay below LayerCount.
        int layer;
    };
    std::vector<Sprite> sprites;
    std::vector<std::vector<Vertex>> mergedVertices;
    std::vector<std::vector<std::uint32_t>> mergedIndices;
    std::vector<GLuint> vbo, ebo, vao;

    explicit Reference(const GraphicsManager& graphics, const std::vector<Entity>& entities) {
        Coordinator& coordinator = RunningGame().coordinator;
        for (Entity e : entities) {
            const Renderer& renderer = coordinator.GetComponent<Renderer>(e);
            const Mesh& mesh = graphics.meshes[MeshId{renderer.meshId}];
            sprites.push_back({mesh.localPositions, mesh.vertices, mesh.indices, renderer.sortingLayer});
        }
        mergedVertices.resize(LayerCount);
        mergedIndices.resize(LayerCount);
        for (int l = 0; l < LayerCount; ++l) {
            mergedVertices[l].reserve(BatchReserve);
            mergedIndices[l].reserve(BatchReserve);
        }
        vbo.resize(LayerCount);
        ebo.resize(LayerCount);
        vao.resize(LayerCount);
        glGenBuffers(LayerCount, vbo.data());
        glGenBuffers(LayerCount, ebo.data());
        glGenVertexArrays(LayerCount, vao.data());
    }

    void Frame(const std::vector<mat4>& models) {
        for (int l = 0; l < LayerCount; ++l) {
            // Clearing keeps the capacity, so later frames refill the lists without allocating
            // again.
            mergedVertices[l].clear();
            mergedIndices[l].clear();
        }
        for (std::size_t s = 0; s < sprites.size(); ++s) {
            const Sprite& sprite = sprites[s];
            const float* m = models[s].m;
            auto& vertices = mergedVertices[sprite.layer];
            auto& indices = mergedIndices[sprite.layer];
            // Taken before this sprite's vertices are appended, because mesh indices count from 0.
            // With 8 vertices already in the layer, index 2 becomes 10.
            const auto base = static_cast<std::uint32_t>(vertices.size());
            for (std::size_t i = 0; i < sprite.local.size(); ++i) {
                const vec3 p = sprite.local[i];
                // Starts from the mesh's vertex so its other attributes carry over; only the
                // position is replaced.
                Vertex v = sprite.vertices[i];
                // The matrix is stored column by column with the translation in elements 12 to 14.
                // The point's w is taken as 1 and the bottom row is skipped, which holds for
                // affine matrices only.
                v.position = {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
                              m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]};
                vertices.push_back(v);
            }
            for (std::uint32_t index : sprite.indices) indices.push_back(index + base);
        }
        for (int l = 0; l < LayerCount; ++l) {
            glBindBuffer(GL_ARRAY_BUFFER, vbo[l]);
            glBufferData(GL_ARRAY_BUFFER, mergedVertices[l].size() * sizeof(Vertex), mergedVertices[l].data(),
                         GL_STATIC_DRAW);
            // The element buffer binding belongs to the bound vertex array, so the array is bound
            // first and released before the next layer.
            glBindVertexArray(vao[l]);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo[l]);
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, mergedIndices[l].size() * sizeof(std::uint32_t),
                         mergedIndices[l].data(), GL_STATIC_DRAW);
            glBindVertexArray(0);
            glBindBuffer(GL_ARRAY_BUFFER, 0);
        }
    }
};

// Both timed sides call this, so its cost is in both figures. The matrix is written directly, and
// the flag marks the sprite as moved; models needs an entry for each entity.
void SetModels(const std::vector<Entity>& entities, const std::vector<mat4>& models) {
    Coordinator& coordinator = RunningGame().coordinator;
    for (std::size_t i = 0; i < entities.size(); ++i) {
        coordinator.GetComponent<Transform>(entities[i]).model = models[i];
        coordinator.GetComponent<Renderer>(entities[i]).transformChanged = true;
    }
}

template <typename F> double Seconds(F&& body) {
    // Drains GL work queued earlier so it is not charged to this body; the second glFinish makes
    // the body's own uploads count.
    glFinish();
    const auto start = Clock::now();
    body();
    glFinish();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

int main() {
    // A throwaway working folder with the engine's shaders, as a game's bin/ has them.
    char pattern[] = "/tmp/vesk-bench-render-XXXXXX";
    // mkdtemp fills in the X's in place, so the pattern has to be a writable array.
    if (!mkdtemp(pattern)) return 1;
    const fs::path root = pattern;
    fs::create_directories(root / "bin" / "Shaders");
    fs::create_directories(root / "Assets");
    for (const auto& entry : fs::directory_iterator(VESK_SHADER_SOURCE_DIR))
        fs::copy_file(entry.path(), root / "bin" / "Shaders" / entry.path().filename());
    // Changed only after the copy, since a relative shader source path would otherwise resolve
    // against the new folder.
    fs::current_path(root / "bin");

    GetApplication().window = std::make_unique<AppWindow>("render bench", 320, 180, false);
    if (!GetWindowHandle() || !gladLoadGL(glfwGetProcAddress)) {
        std::fprintf(stderr, "no GL context: run under an X server (xvfb-run)\n");
        return 1;
    }
    Coordinator& coordinator = RunningGame().coordinator;
    GraphicsManager& graphics = StartedGraphics();
    std::vector<Entity> entities;
    for (int i = 0; i < SpriteCount; ++i) {
        const Entity e = coordinator.CreateEntity();
        Renderer renderer;
        renderer.mesh = 3;
        // Spreads the sprites evenly: 2000 over 8 layers gives 250 in each.
        renderer.sortingLayer = static_cast<std::uint8_t>(i % LayerCount);
        coordinator.AddComponent(e, renderer);
        entities.push_back(e);
    }
    RunningGame().scenes.isLoading = true;
    RunningGame().systems.renderSystem->Init();
    RunningGame().scenes.isLoading = false;

    const Poses poses = MakePoses();
    Reference reference(graphics, entities);
    double ours = 1e9, theirs = 1e9;
    for (int round = 0; round < Rounds; ++round) {
        ours = std::min(ours, Seconds([&] {
                            for (int f = 0; f < Frames; ++f) {
                                // Frame 0 takes pose a and frame 59 takes pose b, on both sides,
                                // so b is the pose compared below.
                                SetModels(entities, f % 2 ? poses.b : poses.a);
                                RunningGame().systems.renderSystem->UpdateMeshes();
                            }
                        }));
        theirs = std::min(theirs, Seconds([&] {
                              for (int f = 0; f < Frames; ++f) {
                                  SetModels(entities, f % 2 ? poses.b : poses.a);
                                  reference.Frame(f % 2 ? poses.b : poses.a);
                              }
                          }));
    }
    // Both sides must have produced the same merged vertices for the last pose.
    auto positionsOf = [](const std::vector<Vertex>& vertices) {
        std::vector<std::array<float, 3>> p;
        for (const Vertex& v : vertices) p.push_back({v.position.x, v.position.y, v.position.z});
        // Sorted because the two sides may append sprites in a different order; the floats must
        // then match exactly.
        std::sort(p.begin(), p.end());
        return p;
    };
    // Layer 3 stands in for all layers. Only the number of indices is compared, as their values
    // depend on the order of merging.
    if (positionsOf(graphics.batches[3].vertices) != positionsOf(reference.mergedVertices[3]) ||
        graphics.batches[3].indices.size() != reference.mergedIndices[3].size()) {
        std::fprintf(stderr, "the two sides merged different vertices\n");
        return 1;
    }
    std::printf("render update, %d sprites in %d layers: %.1f us per frame\n", SpriteCount, LayerCount,
                ours / Frames * 1e6);
    std::printf("bare transform, merge and upload loop: %.1f us per frame\n", theirs / Frames * 1e6);

    // Graphics shuts down while the window's context still exists, and the window goes before GLFW
    // itself.
    graphics.Shutdown();
    GetApplication().window.reset();
    glfwTerminate();
    std::error_code ignored;
    // The error_code overload does not throw on a failed removal, so the ratio is still printed.
    fs::remove_all(root, ignored);
    // Below 1 means the render system was faster than the bare loop.
    std::printf("ratio: %.3f\n", ours / theirs);
    return 0;
}
