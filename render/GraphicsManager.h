#pragma once
// The one owner of everything on the GPU: shader programs, meshes, the 36 batches that merge meshes
// into one draw call each, and the render targets of the frame. Main thread only, GL context current.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glad/gl.h>

#include "platform/Math.h"
#include "ecs/Types.h"
#include "assets/TextureArrays.h"
#include "render/Mesh.h"
#include "render/RenderTargets.h"

namespace vesk {

class Shader;
class Coordinator;
struct AssetRegistry;

// The built-in camera: seen through when a scene has no camera entity of its own (physics reads its eye).
struct DefaultCamera {
    vec3 eye{0, 0, 1};
    vec3 target{0, 0, 0};
    vec3 up{0, 1, 0};
    mat4 projection = mat4::Identity();
    float width = 1920.0f;
    float height = 1080.0f;
    float zoom = 1.0f;
    mat4 view = mat4::Identity();
};

// What CreateMesh hands back: the mesh and the collider outline built around it.
struct MeshIds {
    MeshId meshId = InvalidMeshId;
    MeshId colliderMeshId = InvalidMeshId;
};

class GraphicsManager {
public:
    // The entities drawn are `coordinator`'s, the images, programs and fonts come from `assets`, whose
    // images and fonts go into this manager's texture arrays. Nothing touches the GPU before Start.
    GraphicsManager(Coordinator& coordinator, AssetRegistry& assets);
    ~GraphicsManager();
    GraphicsManager(const GraphicsManager&) = delete;
    GraphicsManager& operator=(const GraphicsManager&) = delete;

    // First use, with the GL context current: meta files of images, the places of the shader programs
    // and the render-target records. Later calls do nothing.
    void Start();
    // Scene start: the 36 batches, the render targets' GL objects and the batch buffers.
    void Init();
    // Scene exit: every batch and its GL buffers are deleted (meshes stay, in no batch).
    void ReleaseBatches();
    // Process exit, before the GL context goes: batches, render targets, programs, texture arrays.
    void Shutdown();

    // Meshes. Every creator returns the new id, or InvalidMeshId on failure. An empty or wrongly sized
    // vertex list takes the shape's default vertices.
    MeshIds CreateMesh(std::int32_t kind, BatchId batch, const std::vector<Vertex>& vertices = {});
    MeshId CreateTriangle(BatchId batch, const std::vector<Vertex>& vertices = {});
    MeshId CreateLine(BatchId batch, const std::vector<Vertex>& vertices = {});
    MeshId CreateQuad(BatchId batch, const std::vector<Vertex>& vertices = {});
    MeshId CreateCircle(BatchId batch, const std::vector<Vertex>& vertices = {});
    MeshId CreateGlyphQuad(const std::vector<Vertex>& vertices = {});
    MeshId CreateColliderOutline(MeshId meshId);
    bool AddMeshToBatch(BatchId batchId, MeshId meshId);
    // The mesh leaves its batch and its record goes (a destroyed entity's); its id may be given to a
    // later mesh of the scene.
    void ReleaseMesh(MeshId meshId);

    void SetMeshTexture(MeshId meshId, const std::string& textureUuid);
    void SetMeshColor(Entity entity, vec4 colour);
    void SetMeshVisible(MeshId meshId, bool visible);
    void UpdateColliderOutline(MeshId meshId, MeshId colliderMeshId, Entity entity);
    // The corners of the entity's collider box, false when it has none; given by the game, whose
    // physics records the drawing layer does not read.
    std::function<bool(Entity entity, vec2& min, vec2& max)> colliderBox;

    // The mesh of an id, or null; callers that write its vertices mark its batch not built.
    Mesh* FindMesh(MeshId meshId);
    Batch* FindBatch(BatchId batchId);

    // Batch marks. Sorting and rebuilding happen in the render-system update.
    void MarkAllBatchesForRebuild();            // scene start: every batch sorted and uploaded again
    void MarkMeshBatchUnsorted(MeshId meshId);  // a member's z changed
    void MarkMeshBatchNotBuilt(MeshId meshId);  // a member's vertices changed
    void MarkBatchNotBuilt(BatchId batchId);

    void SortBatch(BatchId batch);
    void RebuildBatch(BatchId batch);
    void UploadBatch(BatchId batch);
    void DrawBatch(BatchId batch, std::size_t shaderIndex, std::size_t targetIndex, const mat4& view,
                   const mat4& projection);
    void CreateBatchBuffers(BatchId batch);
    // The RGBA colour (0 ... 1) of render target `targetIndex` under window point (x, y), origin top left.
    // A picking target is drawn first when the last frame's image in it is still owed.
    vec4 ReadPixel(std::size_t targetIndex, int x, int y);
    // The whole frame into the render targets and the window. The picking images are not drawn
    // here: each is owed from then on and drawn, as that frame saw the world, when first read.
    void DrawFrame();
    // Draws the owed picking image of PickingTarget or UIPickingTarget (other targets: nothing);
    // true when it drew.
    bool DrawOwedPickingImage(std::size_t targetIndex);
    // A new frame is about to be drawn, with nothing read in between: the owed images are dropped.
    void DropOwedPickingImages();
    // The collider outlines over the finished frame on the window, seen through the frame's camera.
    void DrawColliderOverlay();

    // Programs are compiled the first time something asks for one (a frame compiles those it draws
    // with; the others, kept for callers and tests, cost nothing until asked for). Null when the program
    // does not build, which is reported once.
    const Shader* Program(std::size_t shaderIndex);       // of `shaders`, by ShaderIndex
    const Shader* FrameProgram(std::size_t frameProgram); // of `framePrograms`, by FrameProgram
    // Render target `targetIndex` (below RenderTargetCount), built first when it is one the frame
    // leaves alone and has not been built yet (see IsFrameTarget).
    RenderTarget& Target(std::size_t targetIndex);

    // Eye (x, y, 1) and target (x, y, 0); the view follows.
    void SetDefaultCameraPosition(vec2 position);

    std::vector<std::shared_ptr<Shader>> shaders; // in program-table order, each empty until built (Program)
    MeshTable meshes;                             // by id; a scene exit drops the finished scene's
    std::vector<Batch> batches;                   // 36 while a scene runs; a batch's id is its position
    std::vector<RenderTarget> renderTargets;      // the 13 targets of the frame
    bool showColliders = false;
    // Draw calls made so far (the profiler reads the growth over a frame).
    std::uint64_t drawCalls = 0;
    DefaultCamera defaultCamera;
    Entity mainCamera = 0;
    TextureArrays textureArrays; // every sampled image's layer
    GLenum& internalFormat = textureArrays.internalFormat; // of image and render-target arrays
    Coordinator& coordinator;
    AssetRegistry& assets;
    std::vector<std::shared_ptr<Shader>> framePrograms; // the frame's own programs, built as `shaders`
    // Nearest, repeating. The texture-array table's arrays (images and render targets) have a single
    // level, so their mipmap filter reads what this reads, only at the cost of a level per fragment:
    // the passes read render targets and the world pass reads images through it.
    GLuint nearestSampler = 0;
    bool started = false;
    // The picking images the last frame owes: the matrices it saw the world through, and which
    // of the two targets is still to be drawn.
    struct OwedPicking {
        bool world = false; // PickingTarget
        bool ui = false;    // UIPickingTarget
        mat4 view = mat4::Identity();
        mat4 projection = mat4::Identity();
    };
    OwedPicking owedPicking;

private:
    // Uniform locations of a batch program, looked up once.
    struct BatchUniforms {
        GLuint program = 0;
        GLint texture = -1, view = -1, projection = -1;
    };
    const BatchUniforms& UniformsOf(GLuint program);
    // Makes `program` current with the draw's matrices and its image sampler on unit 0.
    const BatchUniforms& UseBatchProgram(GLuint program, const mat4& view, const mat4& projection);
    Mesh* MeshForEdit(MeshId meshId);
    MeshId AddShape(BatchId batch, std::vector<Vertex> vertices, std::vector<std::uint32_t> indices);
    void DrawBatchInto(Batch& batch, std::size_t shaderIndex, GLuint framebuffer, int width, int height,
                       const mat4& view, const mat4& projection);
    void DeleteBatchBuffers(Batch& batch);
    // Draws every owed picking image before the geometry it shows changes.
    void SettleOwedPicking();
    void SettleOwedPicking(BatchId changedBatch);

    std::vector<BatchUniforms> batchUniforms; // one per program drawn with
    std::vector<bool> programTried, frameProgramTried; // a build was attempted (once is enough)
};

} // namespace vesk
