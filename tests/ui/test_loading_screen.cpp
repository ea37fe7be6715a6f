// A scene change through the loading screen: its images and bar are drawn by the UI passes, its text
// is hidden afterwards, and the new scene's text shows once the change is over.
#include <filesystem>
#include <fstream>

#include "render/RenderTargets.h"
#include "render/RenderRecords.h"
#include "scene/RunState.h"
#include "scene/SceneManager.h"
#include "tests/ui/UIWorld.h"
#include "tests/support/RunningGame.h"

namespace fs = std::filesystem;

namespace {

// The scenes are put together as JSON text: UIValue gives the UI component, ImageElement and
// TextElement add a Renderer or a Textbox through Element, and WriteScene joins the entities into
// a file for SceneManager to load. Strings are inserted unescaped, so names and texts must not
// contain quotes or backslashes.
std::string Element(const std::string& name, bool active, const std::string& ui, const std::string& rest) {
    return std::string(R"({"Active":)") + (active ? "true" : "false") + R"(,"Components":{"Name":{"name":")" + name +
           R"("},"UI":)" + ui + "," + rest + "}}";
}

std::string UIValue(vec3 p, vec2 size) {
    // to_string writes six fixed decimals, so 0.16 becomes 0.160000, precise enough for the pixel
    // checks below.
    return R"({"position":{"x":)" + std::to_string(p.x) + R"(,"y":)" + std::to_string(p.y) + R"(,"z":)" +
           std::to_string(p.z) + R"(},"size":{"x":)" + std::to_string(size.x) + R"(,"y":)" + std::to_string(size.y) +
           R"(},"scale":{"x":1.0,"y":1.0},"rotation":0.0})";
}

std::string ImageElement(const std::string& name, bool active, vec3 p, vec2 size, const std::string& image) {
    return Element(name, active, UIValue(p, size), R"("Renderer":{"mesh":6,"textureFile":")" + image + R"("})");
}

std::string TextElement(const std::string& name, vec3 p, const std::string& text) {
    return Element(name, true, UIValue(p, {0.5f, 0.1f}),
                   R"("Textbox":{"text":")" + text + R"(","fontUUID":")" + FontA +
                       R"(","color":{"x":0.0,"y":1.0,"z":0.0},"centerAligned":false})");
}

void WriteScene(const std::string& name, std::initializer_list<std::string> entities) {
    std::string json = R"({"Entities":[)";
    // The text ends in '[' only before the first entity; after that it ends in '}', and a comma is
    // needed.
    for (const std::string& e : entities) json += (json.back() == '[' ? "" : ",") + e;
    fs::create_directories("../Assets/Scenes");
    std::ofstream("../Assets/Scenes/" + name, std::ios::binary) << json << "]}";
}

class LoadingScreen : public UIWorld {
protected:
    void SetUp() override {
        UIWorld::SetUp();
        // The order matters, as the tests use entity numbers: background 0, bar 1, caption 2, fade
        // 3, and the title of the second scene 4. The bar starts with width 0 and gets its width
        // from the progress.
        WriteScene("Loading Screen.scene",
                   {ImageElement("Loading Background", true, {0, 0, 0.1f}, {1, 1}, RedImage),
                    ImageElement("Loading Bar", true, {0.16f, 0.2f, 0.3f}, {0, 0.04f}, GreenImage),
                    TextElement("Loading Caption", {0.4f, 0.5f, 0.4f}, "Loading"),
                    ImageElement("Fade", false, {0.35f, 0.4f, 0.9f}, {0.3f, 0.2f}, BlueImage)});
        WriteScene("First.scene", {TextElement("Greeting", {0.1f, 0.8f, 0}, "First")});
        WriteScene("Second.scene", {TextElement("Title", {0.25f, 0.3f, 0}, "H")});
        scenes.LoadScene("../Assets/Scenes/First.scene");
        RunningGame().run.engineMode = 1;
        // The second load is the scene change under test. It ends within SetUp, so each test
        // starts with the new scene in place.
        scenes.LoadScene("../Assets/Scenes/Second.scene");
    }
    void TearDown() override {
        // The scene manager is shared by all tests. TheBarGrowsWithTheProgress leaves isLoading
        // set, and isFirstLoad must be true again so that the next SetUp begins with a first load.
        scenes.isLoading = false;
        scenes.ExitCurrentScene();
        scenes.isFirstLoad = true;
        coordinator.ResetAll();
        UIWorld::TearDown();
    }
    SceneManager& scenes = RunningGame().scenes;
};

TEST_F(LoadingScreen, TheNewSceneTextShowsAndTheLoadingScreenIsHidden) {
    ASSERT_EQ(scenes.loadingScreenEntities.size(), 4u);
    const Entity caption = 2, title = 4;
    EXPECT_EQ(coordinator.GetComponent<Name>(title).name, "Title");
    EXPECT_EQ(VisibleGlyphs(caption), 0);
    EXPECT_EQ(VisibleGlyphs(title), 1);
    // 0.68 of the screen is the full bar, so the load has reported its end.
    EXPECT_FLOAT_EQ(coordinator.GetComponent<UI>(scenes.loadingBarEntity).size.x, 0.68f);
    for (Entity e : scenes.loadingScreenEntities) EXPECT_FALSE(coordinator.IsActive(e)) << e;

    scenes.currentScene->Update(1.0 / 60, 1.0 / 60, 0);
    const vec2 stem = InsideStemOfH();
    // The title's pen is at (480, 324) in reference units. The stem offset is added to it, since
    // the glyph's left edge need not lie at the pen.
    EXPECT_EQ(TargetPixel(UITarget, ToPixelX(0.25f * 1920 + stem.x), ToPixelY(0.3f * 1080 + stem.y)),
              (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(TargetPixel(UITarget, 5, 5), Clear) << "the loading background is hidden";
}

// The loading screen as a load shows it: the background and the bar, whose width is the progress.
TEST_F(LoadingScreen, TheBarGrowsWithTheProgress) {
    const Entity background = 0;
    const Entity bar = scenes.loadingBarEntity;
    ASSERT_EQ(bar, 1u);
    // The change is already over, so the loading state is set again by hand. Only the background
    // and the bar are shown, which leaves no text over the sampled points.
    scenes.isLoading = true;
    ui.SetUIVisible(background, true);
    ui.SetUIVisible(bar, true);
    // The bar reaches from 0.2 to 0.24 of the height; 0.22 is its middle, and 0.25 below is just
    // above it.
    const int barY = ToPixelY(0.22f * 1080);
    // The right edge is at 0.16 + 0.34 = 0.5, so 0.49 is still bar and 0.51 is background.
    scenes.DrawLoadingProgress(0.5f); // 0.34 of the screen, from 0.16
    EXPECT_EQ(TargetPixel(UITarget, ToPixelX(0.17f * 1920), barY), GreenPixel);
    EXPECT_EQ(TargetPixel(UITarget, ToPixelX(0.49f * 1920), barY), GreenPixel);
    EXPECT_EQ(TargetPixel(UITarget, ToPixelX(0.51f * 1920), barY), RedPixel);
    EXPECT_EQ(TargetPixel(UITarget, ToPixelX(0.17f * 1920), ToPixelY(0.25f * 1080)), RedPixel);

    // The right edge moves to 0.16 + 0.68 = 0.84, between the two points sampled next.
    scenes.DrawLoadingProgress(1.0f); // the full 0.68
    EXPECT_EQ(TargetPixel(UITarget, ToPixelX(0.83f * 1920), barY), GreenPixel);
    EXPECT_EQ(TargetPixel(UITarget, ToPixelX(0.85f * 1920), barY), RedPixel);
    // No ordinary frame runs here, so the call itself has to bring the UI image to the window.
    EXPECT_EQ(WindowPixel(ToPixelX(0.83f * 1920), barY), GreenPixel) << "the window shows it";
}

} // namespace
