// 200 text elements of 32 characters whose texts change every frame: the UI system's layout plus the
// render system's batch merge and upload (no draw calls), against a bare loop that computes the same
// glyph quads from the same font metrics into one vertex buffer and uploads it once per frame.
#include <glad/gl.h>
#include <GLFW/glfw3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/Application.h"
#include "assets/AssetManager.h"
#include "assets/Font.h"
#include "ecs/Coordinator.h"
#include "render/GraphicsManager.h"
#include "render/RenderRecords.h"
#include "render/RenderSystem.h"
#include "render/UISystem.h"
#include "scene/SceneManager.h"
#include "tests/support/RunningGame.h"

using namespace vesk;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int ElementCount = 200;
constexpr int TextLength = 32;
// Must stay even. Each round starts on textsB at frame 0 and ends on textsA at frame 29, so the
// next round's first frame changes the texts again. With an odd count, a round would end on the
// texts the next one starts with.
constexpr int Frames = 30;
constexpr int Rounds = 12;
const char* const FontUuid = "19362e7adb5-f5d82ff0869c4802-662bdabeda82c652";
// The second font every render start preloads.
const char* const SecondFontUuid = "19362e7addd-433dbcd9e6704b6b-d989932085e7eb53";

// The x and y of position are fractions of the screen, which the reference loop scales to 1920 by
// 1080 pixels. z goes into the vertices unchanged.
struct Element {
    vec3 position;
    float scale;
    vec3 colour;
};

// Two texts per element, alternated frame by frame: every glyph of every element changes.
std::vector<std::string> MakeTexts(int seed) {
    std::vector<std::string> texts;
    for (int e = 0; e < ElementCount; ++e) {
        std::string text;
        // The remainder keeps every character in 33 to 126, so none is a space or a control code.
        // For element 0, character 0, seed 0 gives 33 ('!') and seed 1 gives 62 ('>'). As 29 is
        // not a multiple of 94, the two seeds differ at every position.
        for (int c = 0; c < TextLength; ++c) text.push_back(static_cast<char>(33 + (e * 7 + c * 13 + seed * 29) % 94));
        texts.push_back(text);
    }
    return texts;
}

// The same glyph quads, written straight into one buffer.
struct Reference {
    // Kept after each frame, so the last frame's quads can be compared with the engine's batch
    // once timing is over.
    std::vector<Vertex> vertices;
    GLuint vbo = 0;

    // Needs a current GL context with its functions loaded. The reserve covers 200 * 32 * 4 =
    // 25600 vertices, and clear() keeps that capacity, so the timed loop does not reallocate.
    Reference() {
        vertices.reserve(static_cast<std::size_t>(ElementCount) * TextLength * 4);
        glGenBuffers(1, &vbo);
    }

    void Frame(const Font& font, const std::vector<Element>& elements, const std::vector<std::string>& texts) {
        vertices.clear();
        const std::int32_t slot = static_cast<std::int32_t>(font.arrayIndex);
        for (std::size_t e = 0; e < elements.size(); ++e) {
            const Element& element = elements[e];
            const float k = element.scale;
            const float baseline = element.position.y * 1080.0f;
            const vec4 colour{element.colour.x, element.colour.y, element.colour.z, 1};
            float pen = element.position.x * 1920.0f;
            for (const char byte : texts[e]) {
                // The cast keeps the index from going negative where char is signed.
                const Glyph& g = font.glyphs[static_cast<unsigned char>(byte)];
                // Turns pixels into clip space, where -1 is the left edge. With a zero bearing, an
                // element at x = 0.02 has its pen at 38.4 pixels, which gives 38.4 * 2 / 1920 - 1
                // = -0.96.
                const float x0 = (k * g.bearing.x + pen) * 2.0f / 1920.0f - 1.0f;
                const float x1 = x0 + k * g.size.x * 2.0f / 1920.0f;
                // size.y - bearing.y is the part of the glyph below the baseline. A glyph 40 high
                // with a bearing of 30 reaches 10 below it, or 0.8 pixels at scale 0.08.
                const float bottom = (baseline - (g.size.y - g.bearing.y) * k) * 2.0f / 1080.0f - 1.0f;
                const float top = bottom + g.size.y * k * 2.0f / 1080.0f;
                const float u = g.size.x / static_cast<float>(font.atlasWidth);
                const float v = g.size.y / static_cast<float>(font.atlasHeight);
                // Corners run top left, top right, bottom right, bottom left, and uvs follows the
                // same order. SameQuads compares vertices by index, so another order would fail
                // even for identical quads.
                const vec3 corners[4] = {{x0, top, element.position.z}, {x1, top, element.position.z},
                                         {x1, bottom, element.position.z}, {x0, bottom, element.position.z}};
                const vec2 uvs[4] = {{0, v}, {u, v}, {u, 0}, {0, 0}};
                for (int i = 0; i < 4; ++i) {
                    Vertex vertex;
                    vertex.position = corners[i];
                    vertex.colour = colour;
                    vertex.uv = uvs[i];
                    vertex.arraySlot = slot;
                    vertex.layer = g.layer;
                    vertices.push_back(vertex);
                }
                // The advance is in 64ths of a pixel, and the shift drops the fraction before
                // scaling: 1300 becomes 20, which moves the pen 1.6 pixels at scale 0.08.
                pen += static_cast<float>(g.advance >> 6) * k;
            }
        }
        glBindBuffer(GL_ARRAY_BUFFER, vbo);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(Vertex)), vertices.data(),
                     GL_STATIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
};

// The first glFinish keeps GL work queued earlier out of the measurement. The second makes the
// body pay for the uploads it queued.
template <typename F> double Seconds(F&& body) {
    glFinish();
    const auto start = Clock::now();
    body();
    glFinish();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Positions and uvs get a small tolerance because the two sides may round differently; 1e-5 in x
// is about 0.01 of a pixel at 1920 wide. Depth, layer, slot and colour must match exactly. Only
// our side is checked for visible, as the reference never sets it.
bool SameQuads(const std::vector<Vertex>& ours, const std::vector<Vertex>& theirs) {
    if (ours.size() != theirs.size()) return false;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        const Vertex &a = ours[i], &b = theirs[i];
        if (std::fabs(a.position.x - b.position.x) > 1e-5f || std::fabs(a.position.y - b.position.y) > 1e-5f ||
            a.position.z != b.position.z || std::fabs(a.uv.x - b.uv.x) > 1e-6f || std::fabs(a.uv.y - b.uv.y) > 1e-6f ||
            a.layer != b.layer || a.arraySlot != b.arraySlot || a.visible != 1 || !(a.colour == b.colour))
            return false;
    }
    return true;
}

} // namespace

int main() {
    // A throwaway game folder with the engine's shaders and one font, as a game's has them.
    char pattern[] = "/tmp/vesk-bench-text-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so pattern has to be a writable array.
    if (!mkdtemp(pattern)) return 1;
    const fs::path root = pattern;
    fs::create_directories(root / "bin" / "Shaders");
    fs::create_directories(root / "Assets" / "Fonts");
    for (const auto& entry : fs::directory_iterator(VESK_SHADER_SOURCE_DIR))
        fs::copy_file(entry.path(), root / "bin" / "Shaders" / entry.path().filename());
    fs::create_symlink("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", root / "Assets" / "Fonts" / "text.ttf");
    std::ofstream(root / "Assets" / "Fonts" / "text.ttf.meta") << "UUID: " << FontUuid << "\n";
    fs::create_symlink("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", root / "Assets" / "Fonts" / "bold.ttf");
    std::ofstream(root / "Assets" / "Fonts" / "bold.ttf.meta") << "UUID: " << SecondFontUuid << "\n";
    // Must come before the scan, whose "../Assets" path is relative to the working directory.
    fs::current_path(root / "bin");
    AssetManager::ScanAssets(RunningGame().assets, "../Assets");

    GetApplication().window = std::make_unique<AppWindow>("text bench", 320, 180, false);
    if (!GetWindowHandle() || !gladLoadGL(glfwGetProcAddress)) {
        std::fprintf(stderr, "no GL context: run under an X server (xvfb-run)\n");
        return 1;
    }
    Coordinator& coordinator = RunningGame().coordinator;
    GraphicsManager& graphics = StartedGraphics();
    UISystem& ui = *RunningGame().systems.uiSystem;

    std::vector<Element> elements;
    std::vector<Entity> entities;
    const std::vector<std::string> textsA = MakeTexts(0), textsB = MakeTexts(1);
    for (int e = 0; e < ElementCount; ++e) {
        // Three columns, each element slightly lower in y than the next. The last one, e = 199,
        // sits at x = 0.32, y = 0.9752, so every start point stays within the screen.
        const Element element{{0.02f + 0.3f * (e % 3), 0.02f + 0.0048f * e, 0.5f}, 0.08f, {1, 0.5f, 0.25f}};
        elements.push_back(element);
        const Entity entity = coordinator.CreateEntity();
        UI box;
        box.position = element.position;
        box.scale = {element.scale, element.scale};
        coordinator.AddComponent(entity, box);
        Textbox text;
        text.text = textsA[e];
        text.fontUUID = FontUuid;
        text.color = element.colour;
        coordinator.AddComponent(entity, text);
        entities.push_back(entity);
    }
    RunningGame().scenes.isLoading = true;
    RunningGame().systems.renderSystem->Init();
    ui.Init();
    RunningGame().scenes.isLoading = false;
    // Runs the first layout and merge outside the timing, and before the mesh count below is
    // taken.
    RunningGame().systems.renderSystem->UpdateMeshes();
    const std::shared_ptr<Font> font = AssetManager::GetFont(RunningGame().assets, FontUuid);
    if (!font) {
        std::fprintf(stderr, "the font did not load\n");
        return 1;
    }
    const std::size_t meshesAtStart = graphics.meshes.size();

    Reference reference;
    // Each side keeps its fastest round, which drops rounds slowed by other work on the machine.
    // The start value is large enough for the first round to replace it.
    double ours = 1e9, theirs = 1e9;
    for (int round = 0; round < Rounds; ++round) {
        ours = std::min(ours, Seconds([&] {
                            for (int f = 0; f < Frames; ++f) {
                                const auto& texts = f % 2 ? textsA : textsB;
                                for (int e = 0; e < ElementCount; ++e) ui.SetText(entities[e], texts[e]);
                                ui.Update();
                                RunningGame().systems.renderSystem->UpdateMeshes();
                            }
                        }));
        theirs = std::min(theirs, Seconds([&] {
                              for (int f = 0; f < Frames; ++f) reference.Frame(*font, elements, f % 2 ? textsA : textsB);
                          }));
    }
    // Both sides end on the same texts (the last frame is odd): the merged text batch must hold the
    // reference's quads, and no glyph mesh was made after the first layout.
    if (!SameQuads(graphics.batches[TextBatch].vertices, reference.vertices)) {
        std::fprintf(stderr, "the two sides laid out different glyph quads\n");
        return 1;
    }
    if (graphics.meshes.size() != meshesAtStart) {
        std::fprintf(stderr, "changing texts made new glyph meshes\n");
        return 1;
    }
    // ours is the seconds for a whole round of 30 frames, so 0.003 would print as 100 us per
    // frame.
    std::printf("UI layout, merge and upload of %d texts of %d characters: %.1f us per frame\n", ElementCount,
                TextLength, ours / Frames * 1e6);
    std::printf("bare glyph-quad loop with one upload: %.1f us per frame\n", theirs / Frames * 1e6);

    // Graphics shuts down while the window and its GL context still exist; GLFW ends last.
    graphics.Shutdown();
    GetApplication().window.reset();
    glfwTerminate();
    // Steps out of the folder before deleting it. remove_all deletes the font links themselves,
    // not the system fonts they point to.
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(root);
    std::printf("ratio: %.3f\n", ours / theirs);
    return 0;
}
