// UI element and text-box setters, and the animation record exchanged whole with scripts.
// Every UI setter clears the element's isUpdated so the UI system lays it out again.
#include <cstddef>

#include "scripting/InternalCallSupport.h"
#include "scripting/ScriptHost.h"

namespace vesk {

static_assert(sizeof(Animation) == 56 && offsetof(Animation, currentFrame) == 20 &&
                  offsetof(Animation, timePerFrame) == 24 && offsetof(Animation, elapsed) == 32 &&
                  offsetof(Animation, frameWidth) == 40 && offsetof(Animation, playOnce) == 48 &&
                  offsetof(Animation, isLooping) == 49,
              "scripts exchange the animation record as these 56 bytes");

namespace {

// The entity's UI, and its Textbox when the call needs both; null when one is missing (nothing happens).
UI* ElementOf(Entity entity) { return GetCoordinator().Find<UI>(entity); }

Textbox* TextOf(Entity entity) {
    Coordinator& coordinator = GetCoordinator();
    return coordinator.Find<UI>(entity) ? coordinator.Find<Textbox>(entity) : nullptr;
}

void Relayout(Entity entity) {
    if (UI* ui = ElementOf(entity)) ui->isUpdated = false;
}

void UISystem_SetPosition(Entity entity, const vec3* position) {
    UI* ui = ElementOf(entity);
    if (!ui || !position) return;
    ui->position = *position;
    ui->isUpdated = false;
}

void UISystem_SetScale(Entity entity, vec2 scale) {
    if (UI* ui = ElementOf(entity)) {
        ui->scale = scale;
        ui->isUpdated = false;
    }
}

void UISystem_SetSize(Entity entity, vec2 size) {
    if (UI* ui = ElementOf(entity)) {
        ui->size = size;
        ui->isUpdated = false;
    }
}

void UISystem_SetText(Entity entity, MonoString* text) {
    if (Textbox* box = TextOf(entity)) {
        box->text = ManagedText(text).Str();
        Relayout(entity);
    }
}

void UISystem_SetFont(Entity entity, MonoString* fontId) {
    if (Textbox* box = TextOf(entity)) {
        box->fontUUID = ManagedText(fontId).Str();
        Relayout(entity);
    }
}

void UISystem_SetColor(Entity entity, const vec3* color) {
    Textbox* box = TextOf(entity);
    if (!box || !color) return;
    box->color = *color;
    Relayout(entity);
}

// A text box without a UI element keeps its new alignment and waits for an element to lay it out.
void UISystem_SetCenterAlignment(Entity entity, MonoBoolean centered) {
    if (Textbox* box = GetCoordinator().Find<Textbox>(entity)) {
        box->centerAligned = centered != 0;
        Relayout(entity);
    }
}

// The record replaces the running state whole (frame and timer included), or becomes the entity's animation.
void AnimationSystem_SetAnimation(Entity entity, const Animation* record) {
    if (!record) return;
    Coordinator& coordinator = GetCoordinator();
    if (Animation* animation = coordinator.Find<Animation>(entity))
        *animation = *record;
    else
        coordinator.AddComponent(entity, *record);
}

void AnimationComponent_GetData(Entity entity, Animation* out) {
    if (!out) return;
    *out = Animation{};
    Coordinator* coordinator = ScriptHost::GetActiveCoordinator();
    if (!coordinator) {
        std::cerr << "[Scripting] AnimationComponent_GetData: no scene is running\n";
        return;
    }
    if (const Animation* animation =
            RequireComponent<Animation>(*coordinator, entity, "AnimationComponent_GetData", "Animation"))
        *out = *animation;
}

} // namespace

void RegisterUICalls() {
    VESK_QUICK_CALL(UISystem_SetPosition);
    VESK_QUICK_CALL(UISystem_SetScale);
    VESK_QUICK_CALL(UISystem_SetSize);
    VESK_QUICK_CALL(UISystem_SetText);
    VESK_QUICK_CALL(UISystem_SetFont);
    VESK_QUICK_CALL(UISystem_SetColor);
    VESK_QUICK_CALL(UISystem_SetCenterAlignment);
    VESK_QUICK_CALL(AnimationSystem_SetAnimation);
    VESK_QUICK_CALL(AnimationComponent_GetData);
}

} // namespace vesk
