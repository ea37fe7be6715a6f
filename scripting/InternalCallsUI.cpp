// UI element and text-box calls: adapters over the UI system. Every setter marks the element out of
// date so the UI system lays it out again before the next frame is drawn. An entity without the
// element (or the text box) the call needs is named and left as it is.
#include "render/UISystem.h"
#include "render/RenderRecords.h"
#include "scripting/InternalCallSupport.h"

namespace vesk {

namespace {

UISystem& Elements() { return *Game().systems.uiSystem; }

bool HasElement(Entity entity, const char* call) { return RequireComponent<UI>(entity, call, "UI") != nullptr; }
bool HasTextElement(Entity entity, const char* call) {
    return HasElement(entity, call) && RequireComponent<Textbox>(entity, call, "Textbox") != nullptr;
}

void UISystem_SetPosition(Entity entity, const vec3* position) {
    constexpr const char* call = "UISystem_SetPosition";
    if (position && HasElement(entity, call) && AcceptFinite(call, entity, "position", *position))
        Elements().SetPosition(entity, *position);
}

void UISystem_SetScale(Entity entity, vec2 scale) {
    constexpr const char* call = "UISystem_SetScale";
    if (HasElement(entity, call) && AcceptFinite(call, entity, "scale", scale)) Elements().SetScale(entity, scale);
}

void UISystem_SetSize(Entity entity, vec2 size) {
    constexpr const char* call = "UISystem_SetSize";
    if (HasElement(entity, call) && AcceptFinite(call, entity, "size", size)) Elements().SetSize(entity, size);
}

void UISystem_SetText(Entity entity, MonoString* text) {
    if (HasTextElement(entity, "UISystem_SetText")) Elements().SetText(entity, ManagedText(text).Str());
}

void UISystem_SetFont(Entity entity, MonoString* fontId) {
    if (HasTextElement(entity, "UISystem_SetFont")) Elements().SetFont(entity, ManagedText(fontId).Str());
}

void UISystem_SetColor(Entity entity, const vec3* color) {
    constexpr const char* call = "UISystem_SetColor";
    if (color && HasTextElement(entity, call) && AcceptFinite(call, entity, "colour", *color))
        Elements().SetColor(entity, *color);
}

void UISystem_SetVisibility(Entity entity, MonoBoolean visible) {
    if (HasElement(entity, "UISystem_SetVisibility")) Elements().SetVisibility(entity, visible != 0);
}

// A text box without a UI element keeps the alignment for when it gets one.
void UISystem_SetCenterAlignment(Entity entity, MonoBoolean centered) {
    if (RequireComponent<Textbox>(entity, "UISystem_SetCenterAlignment", "Textbox"))
        Elements().SetCenterAlignment(entity, centered != 0);
}

} // namespace

VESK_DEFINE_CALL_FAMILY(UI)

} // namespace vesk
