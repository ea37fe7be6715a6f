#pragma once
// Screen-space elements: UI images (a quad whose corners are written in normalised device
// coordinates) and text boxes (one glyph quad per character, laid out from the font's metrics
// against a 1920 x 1080 reference screen, whatever the window size). An element is laid out only
// when its UI is marked out of date (isUpdated false).
#include <set>
#include <string>

#include "platform/Math.h"
#include "ecs/System.h"

namespace vesk {

class Coordinator;
class GraphicsManager;
class LoadingProgress;

class UISystem : public System {
public:
    // The reference screen text is laid out on.
    static constexpr float ReferenceWidth = 1920.0f;
    static constexpr float ReferenceHeight = 1080.0f;

    UISystem(Coordinator& coordinator, GraphicsManager& graphics) : coordinator(coordinator), graphics(graphics) {}

    // Scene start (after the render start) and loading-screen preparation: lays out every
    // out-of-date element; while the loading screen is up, the new scene's elements start hidden.
    void Init();
    // Once per frame before the render update: lays out every out-of-date element, or only the
    // loading screen's while a scene loads.
    void Update();
    // After a scene change: shows again the text the start hid behind the loading screen.
    void ShowTextHiddenByLoad();

    // Builds or refreshes the glyph quads of the entity's text box (needs a UI and a Textbox).
    void LayoutText(Entity entity);
    // The entity's glyphs, or its image, shown or hidden; nothing without a UI.
    void SetUIVisible(Entity entity, bool visible);

    // Operations behind the scripts' UI calls. Each writes its field and marks the element out of
    // date; the text calls need both a UI and a Textbox, the alignment call only a Textbox.
    void SetPosition(Entity entity, vec3 position);
    void SetScale(Entity entity, vec2 scale);
    void SetSize(Entity entity, vec2 size);
    void SetText(Entity entity, const std::string& text);
    void SetFont(Entity entity, const std::string& fontUuid);
    void SetColor(Entity entity, vec3 color);
    void SetCenterAlignment(Entity entity, bool centered);
    // The script's visibility: also keeps the end of a scene change from showing the text again.
    void SetVisibility(Entity entity, bool visible);

    // Null: no scene change is ever in progress.
    LoadingProgress* loading = nullptr;

private:
    void LayOutOutOfDate(const EntitySet& chosen, bool starting);
    void PlaceImage(Entity entity);

    Coordinator& coordinator;
    GraphicsManager& graphics;
    // Font UUIDs already reported as not loading in this scene (reported once, tried again next scene).
    std::set<std::string> missingFonts;
    // Text the start hid while the loading screen was up.
    EntitySet hiddenByLoad;
};

} // namespace vesk
