#include "render/UISystem.h"

#include <memory>
#include <vector>

#include "assets/AssetManager.h"
#include "assets/Font.h"
#include "ecs/Coordinator.h"
#include "platform/Log.h"
#include "render/GraphicsManager.h"
#include "render/RenderRecords.h"
#include "render/RenderSystem.h"

namespace vesk {

namespace {

bool HasMesh(const Renderer& renderer) { return renderer.meshCreated && MeshId{renderer.meshId} != InvalidMeshId; }

// Glyph quads from `first` on shown or hidden (their batch is rebuilt).
void SetGlyphsVisible(GraphicsManager& graphics, const Textbox& box, bool visible, std::size_t first = 0) {
    for (std::size_t i = first; i < box.glyphMeshes.size(); ++i) graphics.SetMeshVisible(MeshId{box.glyphMeshes[i]}, visible);
}

// Writes the four corners of a quad (top left, top right, bottom right, bottom left); true when the
// quad's z changed, so its batch must be sorted again.
bool WriteCorners(Mesh& mesh, float left, float right, float bottom, float top, float z) {
    const bool zChanged = mesh.vertices[0].position.z != z;
    mesh.vertices[0].position = {left, top, z};
    mesh.vertices[1].position = {right, top, z};
    mesh.vertices[2].position = {right, bottom, z};
    mesh.vertices[3].position = {left, bottom, z};
    return zChanged;
}

// The glyph's corner of the atlas layer (the bitmap is anchored at texel 0, 0), its colour and layer,
// corners in WriteCorners' order. Each field is stored on its own: a stack table of corners read
// back whole stalls on store forwarding, and this runs for every glyph of every changed text.
void WriteGlyphImage(Mesh& mesh, float u, float v, vec4 colour, std::int32_t slot, std::int32_t layer) {
    Vertex* corners = mesh.vertices.data();
    corners[0].uv.x = 0;
    corners[0].uv.y = v;
    corners[1].uv.x = u;
    corners[1].uv.y = v;
    corners[2].uv.x = u;
    corners[2].uv.y = 0;
    corners[3].uv.x = 0;
    corners[3].uv.y = 0;
    for (int corner = 0; corner < 4; ++corner) {
        Vertex& vertex = corners[corner];
        vertex.colour = colour;
        vertex.arraySlot = slot;
        vertex.layer = layer;
        vertex.visible = 1;
    }
}

} // namespace

void UISystem::Init() {
    missingFonts.clear();
    LayOutOutOfDate(entities, true);
}

void UISystem::Update() {
    const bool loadInProgress = loading && loading->IsLoading();
    LayOutOutOfDate(loadInProgress ? loading->LoadingScreenEntities() : entities, false);
}

void UISystem::LayOutOutOfDate(const EntitySet& chosen, bool starting) {
    // While the loading screen is up, the new scene's elements are made but not shown.
    const bool behindLoadingScreen = starting && loading && loading->IsLoading() && !loading->IsFirstLoad();
    const std::size_t loadingScreenCount = behindLoadingScreen ? loading->LoadingScreenEntities().size() : 0;
    for (Entity entity : chosen) {
        UI* ui = coordinator.Find<UI>(entity);
        if (!ui || ui->isUpdated) continue;
        const bool text = coordinator.HasComponent<Textbox>(entity);
        if (text) LayoutText(entity);
        // A text box on an image (a labelled button) places both.
        if (coordinator.HasComponent<Renderer>(entity)) PlaceImage(entity);
        ui->isUpdated = true;
        if (behindLoadingScreen && entity >= loadingScreenCount) {
            SetUIVisible(entity, false);
            if (text) hiddenByLoad.insert(entity);
        }
    }
}

void UISystem::ShowTextHiddenByLoad() {
    for (Entity entity : hiddenByLoad)
        if (const Textbox* box = coordinator.Find<Textbox>(entity)) SetGlyphsVisible(graphics, *box, true);
    hiddenByLoad.clear();
}

// Corners from the element's position, size and scale, as fractions of the screen from its
// bottom-left corner; the texture coordinates stay those the quad was made with.
void UISystem::PlaceImage(Entity entity) {
    const UI* ui = coordinator.Find<UI>(entity);
    const Renderer* renderer = coordinator.Find<Renderer>(entity);
    if (!ui || !renderer || !HasMesh(*renderer)) return;
    Mesh* mesh = graphics.FindMesh(MeshId{renderer->meshId});
    if (!mesh || mesh->vertices.size() != 4) return;
    const float left = 2.0f * ui->position.x - 1.0f;
    const float bottom = 2.0f * ui->position.y - 1.0f;
    const float right = left + 2.0f * ui->size.x * ui->scale.x;
    const float top = bottom + 2.0f * ui->size.y * ui->scale.y;
    if (WriteCorners(*mesh, left, right, bottom, top, ui->position.z)) graphics.MarkMeshBatchUnsorted(mesh->id);
    graphics.MarkBatchNotBuilt(mesh->batchId);
}

void UISystem::LayoutText(Entity entity) {
    const UI* ui = coordinator.Find<UI>(entity);
    Textbox* box = coordinator.Find<Textbox>(entity);
    if (!ui || !box) return;
    hiddenByLoad.erase(entity);
    if (box->text.empty()) {
        SetGlyphsVisible(graphics, *box, false);
        return;
    }
    std::shared_ptr<Font> font;
    if (!missingFonts.contains(box->fontUUID)) font = AssetManager::GetFont(graphics.assets, box->fontUUID);
    if (!font) {
        // Without the font's metrics there is nothing to place: the text shows nothing.
        if (missingFonts.insert(box->fontUUID).second)
            Log(LogLevel::Error, "UISystem", "Font ", box->fontUUID, " did not load: the text of entity ",
                entity, " is not shown");
        SetGlyphsVisible(graphics, *box, false);
        return;
    }

    const float k = ui->scale.x;
    const float z = ui->position.z;
    const float baseline = ui->position.y * ReferenceHeight;
    const vec4 colour{box->color.x, box->color.y, box->color.z, 1.0f};
    const std::int32_t slot = static_cast<std::int32_t>(font->arrayIndex);
    const float atlasWidth = font->atlasWidth ? static_cast<float>(font->atlasWidth) : 1.0f;
    const float atlasHeight = font->atlasHeight ? static_cast<float>(font->atlasHeight) : 1.0f;
    float pen = ui->position.x * ReferenceWidth;
    float totalWidth = 0.0f;
    const std::size_t previous = box->glyphMeshes.size();
    std::size_t reused = 0;
    std::vector<std::uint64_t> created; // as the text box keeps its glyphs: by number
    bool zChanged = false;

    for (const char byte : box->text) {
        const unsigned char c = static_cast<unsigned char>(byte);
        if (c >= Font::Glyphs) continue; // bytes of multi-byte characters have no glyph
        MeshId id;
        if (reused < previous) {
            id = MeshId{box->glyphMeshes[reused++]};
        } else {
            id = graphics.CreateGlyphQuad();
            if (id == InvalidMeshId) break; // no text batch (no scene running): nothing more can be placed
            created.push_back(MeshNumber(id));
        }
        Mesh* mesh = graphics.FindMesh(id);
        const Glyph& g = font->glyphs[c];
        const float advance = static_cast<float>(g.advance >> 6) * k;
        if (mesh && mesh->vertices.size() == 4) {
            const float w = g.size.x, h = g.size.y;
            const float x0 = (k * g.bearing.x + pen) * 2.0f / ReferenceWidth - 1.0f;
            const float x1 = x0 + k * w * 2.0f / ReferenceWidth;
            const float bottom = (baseline - (h - g.bearing.y) * k) * 2.0f / ReferenceHeight - 1.0f;
            const float top = bottom + h * k * 2.0f / ReferenceHeight;
            zChanged |= WriteCorners(*mesh, x0, x1, bottom, top, z);
            WriteGlyphImage(*mesh, w / atlasWidth, h / atlasHeight, colour, slot, g.layer);
        }
        pen += advance;
        totalWidth += advance;
    }

    SetGlyphsVisible(graphics, *box, false, reused);
    box->glyphMeshes.insert(box->glyphMeshes.end(), created.begin(), created.end());
    if (box->centerAligned) {
        const float shift = totalWidth / ReferenceWidth; // half the width, in device units
        for (std::uint64_t id : box->glyphMeshes)
            if (Mesh* mesh = graphics.FindMesh(MeshId{id}))
                for (Vertex& vertex : mesh->vertices) vertex.position.x -= shift;
    }
    graphics.MarkBatchNotBuilt(TextBatch);
    if (zChanged) graphics.MarkMeshBatchUnsorted(MeshId{box->glyphMeshes.front()});
}

void UISystem::SetUIVisible(Entity entity, bool visible) {
    if (!coordinator.HasComponent<UI>(entity)) return;
    if (const Textbox* box = coordinator.Find<Textbox>(entity)) SetGlyphsVisible(graphics, *box, visible);
    if (const Renderer* renderer = coordinator.Find<Renderer>(entity); renderer && HasMesh(*renderer))
        graphics.SetMeshVisible(MeshId{renderer->meshId}, visible);
}

void UISystem::SetVisibility(Entity entity, bool visible) {
    hiddenByLoad.erase(entity);
    SetUIVisible(entity, visible);
}

void UISystem::SetPosition(Entity entity, vec3 position) {
    if (UI* ui = coordinator.Find<UI>(entity)) {
        ui->position = position;
        ui->isUpdated = false;
    }
}

void UISystem::SetScale(Entity entity, vec2 scale) {
    if (UI* ui = coordinator.Find<UI>(entity)) {
        ui->scale = scale;
        ui->isUpdated = false;
    }
}

void UISystem::SetSize(Entity entity, vec2 size) {
    if (UI* ui = coordinator.Find<UI>(entity)) {
        ui->size = size;
        ui->isUpdated = false;
    }
}

namespace {
// The text box of an element that has both, and the element; nulls when one is missing.
struct TextElement {
    UI* ui = nullptr;
    Textbox* box = nullptr;
    explicit operator bool() const { return ui && box; }
};
TextElement FindTextElement(Coordinator& coordinator, Entity entity) {
    TextElement element{coordinator.Find<UI>(entity), coordinator.Find<Textbox>(entity)};
    return element ? element : TextElement{};
}
} // namespace

void UISystem::SetText(Entity entity, const std::string& text) {
    if (TextElement e = FindTextElement(coordinator, entity)) {
        e.box->text = text;
        e.ui->isUpdated = false;
    }
}

void UISystem::SetFont(Entity entity, const std::string& fontUuid) {
    if (TextElement e = FindTextElement(coordinator, entity)) {
        e.box->fontUUID = fontUuid;
        e.ui->isUpdated = false;
    }
}

void UISystem::SetColor(Entity entity, vec3 color) {
    if (TextElement e = FindTextElement(coordinator, entity)) {
        e.box->color = color;
        e.ui->isUpdated = false;
    }
}

// A text box without a UI element keeps its new alignment and waits for an element to lay it out.
void UISystem::SetCenterAlignment(Entity entity, bool centered) {
    if (Textbox* box = coordinator.Find<Textbox>(entity)) {
        box->centerAligned = centered;
        if (UI* ui = coordinator.Find<UI>(entity)) ui->isUpdated = false;
    }
}

} // namespace vesk
