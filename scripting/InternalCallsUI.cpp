// UI element and text-box calls: adapters over the UI system. Every setter marks the element out of
// date so the UI system lays it out again before the next frame is drawn.
#include "render/UISystem.h"
#include "scripting/InternalCallSupport.h"

namespace vesk {

namespace {

UISystem& Elements() { return *GetCoordinator().uiSystem; }

void UISystem_SetPosition(Entity entity, const vec3* position) {
    if (position) Elements().SetPosition(entity, *position);
}

void UISystem_SetScale(Entity entity, vec2 scale) { Elements().SetScale(entity, scale); }

void UISystem_SetSize(Entity entity, vec2 size) { Elements().SetSize(entity, size); }

void UISystem_SetText(Entity entity, MonoString* text) { Elements().SetText(entity, ManagedText(text).Str()); }

void UISystem_SetFont(Entity entity, MonoString* fontId) { Elements().SetFont(entity, ManagedText(fontId).Str()); }

void UISystem_SetColor(Entity entity, const vec3* color) {
    if (color) Elements().SetColor(entity, *color);
}

void UISystem_SetVisibility(Entity entity, MonoBoolean visible) { Elements().SetVisibility(entity, visible != 0); }

void UISystem_SetCenterAlignment(Entity entity, MonoBoolean centered) {
    Elements().SetCenterAlignment(entity, centered != 0);
}

} // namespace

void RegisterUICalls() {
    VESK_QUICK_CALL(UISystem_SetPosition);
    VESK_QUICK_CALL(UISystem_SetScale);
    VESK_QUICK_CALL(UISystem_SetSize);
    VESK_QUICK_CALL(UISystem_SetText);
    VESK_QUICK_CALL(UISystem_SetFont);
    VESK_QUICK_CALL(UISystem_SetColor);
    // Showing glyphs may rebuild the text batch; nothing here blocks or calls back into managed code.
    VESK_QUICK_CALL(UISystem_SetVisibility);
    VESK_QUICK_CALL(UISystem_SetCenterAlignment);
}

} // namespace vesk
