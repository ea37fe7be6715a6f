/*
 * Draws a profiling panel over the window: a graph of recent frame times with text lines below it.
 * Draw gathers the panel, bars and text as coloured triangles in one CPU list, then uploads that
 * list and paints it with a single draw call. Text becomes rectangles too, so everything passes
 * through AddRectangle, which relies on the window size Draw has stored beforehand. GL objects are
 * made on the first Draw and go in Release, both with the GL context current. A separate function
 * adds up the memory of the texture arrays.
 */
#include "render/ProfilerOverlay.h"

#include <algorithm>
#include <cstdio>
#include <string>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_easy_font.h>
#pragma GCC diagnostic pop

#include "assets/TextureArrays.h"
#include "platform/Log.h"

namespace vesk {

namespace {

// Positions arrive in device coordinates already, so the program needs no matrix uniform.
constexpr const char* VertexSource = R"(#version 330 core
layout(location = 0) in vec2 position;
layout(location = 1) in vec4 colour;
out vec4 vertexColour;
void main() {
    gl_Position = vec4(position, 0.0, 1.0);
    vertexColour = colour;
}
)";

constexpr const char* FragmentSource = R"(#version 330 core
in vec4 vertexColour;
out vec4 fragmentColour;
void main() { fragmentColour = vertexColour; }
)";

constexpr float Panel[4] = {0.0f, 0.0f, 0.0f, 0.7f};
constexpr float Bar[4] = {0.3f, 0.85f, 0.35f, 1.0f};
constexpr float SlowBar[4] = {0.95f, 0.3f, 0.25f, 1.0f};
constexpr float Budget[4] = {1.0f, 1.0f, 1.0f, 0.5f};
constexpr float Text[4] = {1.0f, 1.0f, 1.0f, 1.0f};
// The graph's full height, and the frame length above which a bar turns red.
constexpr double GraphMilliseconds = 1000.0 / 30.0;
constexpr double BudgetMilliseconds = 1000.0 / 60.0;

// Returns 0 on failure, with the failed shader object already deleted, so callers just test the
// name.
GLuint Compile(GLenum kind, const char* source) {
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled) return shader;
    char log[512] = {};
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    Log(LogLevel::Error, "Profiler", "The overlay's shader does not compile: ", log);
    glDeleteShader(shader);
    return 0;
}

// GL_RGBA4 packs four 4-bit channels into 16 bits, hence 2 bytes. A format not listed counts as 4,
// which fits GL_RGBA8.
int BytesPerTexel(GLenum format) {
    switch (format) {
    case GL_RGBA4:
    case GL_RG8:
        return 2;
    case GL_R8:
        return 1;
    case GL_RGB8:
        return 3;
    default:
        return 4;
    }
}

std::string Megabytes(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return text;
}

} // namespace

// Counts each slot's whole capacity. A 1024 x 1024 slot with capacity 8 at 4 bytes per texel gives
// 33554432 bytes, shown as 32.0 MB. The factors are widened first so that large arrays do not
// overflow a 32-bit product.
std::uint64_t TextureArrayBytes(const TextureArrays& arrays) {
    std::uint64_t bytes = 0;
    for (const TextureArraySlot& slot : arrays)
        if (slot.id != 0)
            bytes += static_cast<std::uint64_t>(slot.width) * static_cast<std::uint64_t>(slot.height) *
                     static_cast<std::uint64_t>(slot.capacity) *
                     static_cast<std::uint64_t>(BytesPerTexel(slot.format));
    return bytes;
}

std::vector<std::string> ProfilerOverlay::Lines() const {
    std::vector<std::string> lines;
    const FrameSummary* last = profiler.LastFrame();
    if (!last) return {"profiler: no frame yet"};
    char text[128];
    std::snprintf(text, sizeof text, "frame %.2f ms   fixed steps %d", last->frameMilliseconds,
                  last->counters.fixedSteps);
    lines.push_back(text);
    double systems = 0.0;
    for (const SystemTime& row : last->systems) {
        std::snprintf(text, sizeof text, "%s%-16s %7.3f ms", row.part ? "  " : "", row.name,
                      row.milliseconds);
        lines.push_back(text);
        // Part rows are listed, indented, but left out of the sum: rows of 4 ms and 2 ms with a
        // 1.5 ms part between them total 6.00 ms.
        if (!row.part) systems += row.milliseconds;
    }
    std::snprintf(text, sizeof text, "systems %.2f ms", systems);
    lines.push_back(text);
    const FrameCounters& c = last->counters;
    std::snprintf(text, sizeof text, "entities %u   batches %u   draw calls %llu", c.entities, c.batches,
                  static_cast<unsigned long long>(c.drawCalls));
    lines.push_back(text);
    lines.push_back("textures " + Megabytes(c.textureBytes) + "   resident " + Megabytes(c.residentBytes));
    return lines;
}

bool ProfilerOverlay::Prepare() {
    if (program) return true;
    if (failed) return false;
    const GLuint vertex = Compile(GL_VERTEX_SHADER, VertexSource);
    const GLuint fragment = Compile(GL_FRAGMENT_SHADER, FragmentSource);
    if (vertex && fragment) {
        program = glCreateProgram();
        glAttachShader(program, vertex);
        glAttachShader(program, fragment);
        glLinkProgram(program);
        GLint linked = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        if (!linked) {
            glDeleteProgram(program);
            program = 0;
        }
    }
    // An attached shader is merely marked for deletion and lives until its program goes, so this
    // suits a linked program as well as a failed build.
    if (vertex) glDeleteShader(vertex);
    if (fragment) glDeleteShader(fragment);
    if (!program) {
        failed = true; // said once; the game runs on without the overlay
        return false;
    }
    glGenVertexArrays(1, &vao);
    glGenBuffers(1, &buffer);
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    // Each vertex is six floats, 24 bytes: position at byte 0, colour at byte 8. This must match
    // the order in which AddRectangle appends them. The buffer has to be bound by now, because the
    // vertex array records it in these calls.
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 6 * sizeof(float), nullptr);
    glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, 6 * sizeof(float),
                          reinterpret_cast<void*>(2 * sizeof(float)));
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glBindVertexArray(0);
    return true;
}

// In a 1920 x 1080 window, x = 480 becomes -0.5 and y = 270 becomes 0.5; y is flipped because
// device coordinates grow upwards.
void ProfilerOverlay::AddRectangle(float x, float y, float w, float h, const float colour[4]) {
    // Window pixels, origin top left, to device coordinates.
    const float left = x / static_cast<float>(width) * 2.0f - 1.0f;
    const float right = (x + w) / static_cast<float>(width) * 2.0f - 1.0f;
    const float top = 1.0f - y / static_cast<float>(height) * 2.0f;
    const float bottom = 1.0f - (y + h) / static_cast<float>(height) * 2.0f;
    // Two triangles sharing the diagonal from top left to bottom right, as the core profile has no
    // quads.
    const float corners[6][2] = {{left, top}, {right, top},    {right, bottom},
                                 {left, top}, {right, bottom}, {left, bottom}};
    for (const auto& corner : corners) {
        vertices.insert(vertices.end(), {corner[0], corner[1]});
        vertices.insert(vertices.end(), colour, colour + 4);
    }
}

void ProfilerOverlay::AddText(float x, float y, const std::string& text, float scale) {
    // stb_easy_font writes quads of four vertices: x, y, z floats and four colour bytes.
    struct FontVertex {
        float x, y, z;
        unsigned char colour[4];
    };
    // Scratch space shared by all calls, with room for 2048 quads; stb_easy_font stops when it is
    // full, so longer text is cut off.
    static std::vector<FontVertex> quads(4 * 2048);
    // The library takes a non-const pointer, hence the copy.
    std::string line = text;
    const int count = stb_easy_font_print(0.0f, 0.0f, line.data(), nullptr, quads.data(),
                                          static_cast<int>(quads.size() * sizeof(FontVertex)));
    for (int q = 0; q < count; ++q) {
        // Corners 0 and 2 are opposite, which is enough for an upright rectangle. At scale 2 and
        // origin (8, 76), a quad from (3, 1) to (5, 2) lands at (14, 78), 4 wide and 2 high.
        const FontVertex& a = quads[4 * q];
        const FontVertex& c = quads[4 * q + 2];
        AddRectangle(x + a.x * scale, y + a.y * scale, (c.x - a.x) * scale, (c.y - a.y) * scale, Text);
    }
}

void ProfilerOverlay::Draw(int windowWidth, int windowHeight) {
    // An empty window is turned away first, since AddRectangle divides by its size.
    if (windowWidth <= 0 || windowHeight <= 0 || !Prepare()) return;
    width = windowWidth;
    height = windowHeight;
    vertices.clear();

    const float scale = height >= 600 ? 2.0f : 1.0f;
    const float lineHeight = 10.0f * scale;
    const float margin = 4.0f * scale;
    const float graphHeight = 30.0f * scale;
    const float barWidth = scale;
    const std::vector<std::string> lines = Lines();
    const float panelWidth =
        std::max(static_cast<float>(FrameProfiler::HistoryLength) * barWidth, 190.0f * scale) + 2 * margin;
    // The three margins lie above the graph, between graph and text, and below the text. Ten lines
    // at scale 2 give 60 + 200 + 24 = 284 pixels.
    const float panelHeight = graphHeight + static_cast<float>(lines.size()) * lineHeight + 3 * margin;
    // The panel goes in first: without a depth test, list order is painting order.
    AddRectangle(0, 0, panelWidth, panelHeight, Panel);

    // The graph: one bar per frame, oldest on the left, with a line at the 60 Hz budget.
    const std::size_t frames = profiler.FrameCount();
    const float graphBottom = margin + graphHeight;
    for (std::size_t i = 0; i < frames; ++i) {
        const double milliseconds = profiler.Frame(i).frameMilliseconds;
        // A 25 ms frame fills three quarters of the graph; frames beyond 33.3 ms are clamped to
        // its full height.
        const float h = static_cast<float>(std::min(milliseconds / GraphMilliseconds, 1.0)) * graphHeight;
        AddRectangle(margin + static_cast<float>(i) * barWidth, graphBottom - h, barWidth, h,
                     milliseconds > BudgetMilliseconds ? SlowBar : Bar);
    }
    // The ratio is one half, so at scale 2 the line sits at 68 - 30 = 38 pixels.
    const float budgetY =
        graphBottom - static_cast<float>(BudgetMilliseconds / GraphMilliseconds) * graphHeight;
    AddRectangle(margin, budgetY, static_cast<float>(FrameProfiler::HistoryLength) * barWidth, scale, Budget);

    float y = graphBottom + margin;
    for (const std::string& line : lines) {
        AddText(margin, y, line, scale);
        y += lineHeight;
    }

    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, width, height);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Batches carry their own polygon mode, so filling is set explicitly here. Apart from the
    // vertex array, the state set for this draw is left in place on return.
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glUseProgram(program);
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)), vertices.data(),
                 GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertices.size() / 6));
    glBindVertexArray(0);
}

// Zeroing the names makes a second call do nothing and lets a later Draw build them anew, unless
// an earlier build failed.
void ProfilerOverlay::Release() {
    if (program) glDeleteProgram(program);
    if (buffer) glDeleteBuffers(1, &buffer);
    if (vao) glDeleteVertexArrays(1, &vao);
    program = buffer = vao = 0;
}

} // namespace vesk
