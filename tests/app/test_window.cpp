/*
 * Opens real application windows through GLFW on an X display started for this run, then checks
 * their size, GL context, caption, resizing and failure text. One global environment starts the
 * display and points DISPLAY at it before any test runs. Each test puts its window into the shared
 * application object, where the free functions such as GetWindowSize find it. The window and GLFW
 * are torn down again before the next test, so no state carries over.
 */
#include <gtest/gtest.h>

#include <glad/gl.h>
#include <GLFW/glfw3.h>

#include <stdlib.h>

#include <chrono>
#include <optional>

#include "app/Application.h"
#include "app/FrameMath.h"
#include "tests/support/XSession.h"

using namespace vesk;

namespace {
// A screen of its own (1920 x 1080, no window manager), so windows of tests running at the same
// time cannot change sizes or focus here.
class PrivateScreen : public ::testing::Environment {
public:
    void SetUp() override {
        session = std::make_unique<XSession>(false, "1920x1080x24");
        ASSERT_TRUE(session->Ready());
        // Replaces any inherited DISPLAY. GLFW connects to the display named there when it
        // initialises, so this has to happen before the first window opens.
        setenv("DISPLAY", session->Display().c_str(), 1);
    }
    void TearDown() override { session.reset(); }
    const XSession& Session() const { return *session; }

private:
    std::unique_ptr<XSession> session;
};
// Registered during static initialisation, so it is in place before the tests start. GoogleTest
// takes ownership of the environment and returns the same pointer, hence no delete here and a
// valid downcast.
const auto* const screen = static_cast<PrivateScreen*>(::testing::AddGlobalTestEnvironment(new PrivateScreen));

// The application's window for one test, given back before the next.
struct WindowFixture : ::testing::Test {
    void TearDown() override {
        // The window goes before GLFW does: glfwTerminate invalidates the handles and contexts
        // that are left.
        GetApplication().window.reset();
        glfwTerminate();
    }
    GLFWwindow* Open(int width, int height, bool fullscreen) {
        // The window object stays in the application even when no window could be opened, so a
        // caller that gets null can still read its failure text.
        GetApplication().window = std::make_unique<AppWindow>("Title kept aside", width, height, fullscreen);
        return GetWindowHandle();
    }
};
} // namespace

TEST_F(WindowFixture, WindowedHasItsSizeA45CoreContextAndTheStartState) {
    GLFWwindow* window = Open(320, 200, false);
    ASSERT_NE(window, nullptr) << GetApplication().window->failure;
    EXPECT_EQ(GetApplication().window->title, "Title kept aside");
    EXPECT_EQ(glfwGetCurrentContext(), window);
    // Major and minor become one number, so 4.5 gives 45 and 4.6 gives 46, which passes too, while
    // 3.3 gives 33 and fails.
    EXPECT_GE(glfwGetWindowAttrib(window, GLFW_CONTEXT_VERSION_MAJOR) * 10 +
                  glfwGetWindowAttrib(window, GLFW_CONTEXT_VERSION_MINOR),
              45);
    EXPECT_EQ(glfwGetWindowAttrib(window, GLFW_OPENGL_PROFILE), GLFW_OPENGL_CORE_PROFILE);
    EXPECT_EQ(glfwGetInputMode(window, GLFW_CURSOR), GLFW_CURSOR_NORMAL);
    EXPECT_EQ(GetWindowSize(), (WindowSize{320, 200}));

    // Loads the GL function pointers from the context that is current; the gl calls below need
    // them.
    ASSERT_TRUE(gladLoadGL(glfwGetProcAddress));
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));

    SetCursorHidden(true);
    EXPECT_EQ(glfwGetInputMode(window, GLFW_CURSOR), GLFW_CURSOR_HIDDEN);
    SetCursorHidden(false);
    EXPECT_EQ(glfwGetInputMode(window, GLFW_CURSOR), GLFW_CURSOR_NORMAL);
}

TEST_F(WindowFixture, AResizeSetsTheViewportToTheNewFramebuffer) {
    GLFWwindow* window = Open(320, 200, false);
    ASSERT_NE(window, nullptr) << GetApplication().window->failure;
    ASSERT_TRUE(gladLoadGL(glfwGetProcAddress));
    // A viewport that matches neither the old nor the new size, so the values read later can only
    // come from handling the resize.
    glViewport(0, 0, 1, 1);
    glfwSetWindowSize(window, 400, 240);
    int viewport[4] = {};
    // The resize arrives as an event, and callbacks run only while events are processed. The loop
    // waits up to 100 times 0.02 s, about two seconds, and stops early once the width is 400.
    for (int i = 0; i < 100 && viewport[2] != 400; ++i) {
        glfwWaitEventsTimeout(0.02);
        glGetIntegerv(GL_VIEWPORT, viewport);
    }
    int width = 0, height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    EXPECT_EQ(viewport[2], width);
    EXPECT_EQ(viewport[3], height);
    EXPECT_EQ(width, 400);
}

// The caption is the fixed one unless the game gives its own; the title is never shown.
TEST_F(WindowFixture, TheCaptionIsTheFixedOneOrTheGamesOwn) {
    struct Case {
        const char* name;
        std::optional<std::string> caption; // nullopt: none given
        std::string shown;
    };
    const Case cases[] = {
        {"none given", std::nullopt, WindowCaption},
        {"the game's own", "Moonpath | Chapter [1]", "Moonpath | Chapter [1]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without a caption the shorter constructor call is used, so the default itself is tested.
        GetApplication().window = c.caption ? std::make_unique<AppWindow>("Title kept aside", 320, 200, false, *c.caption)
                                            : std::make_unique<AppWindow>("Title kept aside", 320, 200, false);
        ASSERT_NE(GetWindowHandle(), nullptr) << GetApplication().window->failure;
        glfwPollEvents();
        EXPECT_TRUE(screen->Session().FindWindow(c.shown, std::chrono::seconds(10)));
        // Searched only after the shown caption was found, so the window is known to exist and a
        // short wait is enough.
        EXPECT_FALSE(screen->Session().FindWindow("Title kept aside", std::chrono::milliseconds(200)));
        // TearDown runs only after the whole loop, so each round closes its own window; otherwise
        // the next search could meet the previous one.
        GetApplication().window.reset();
        glfwTerminate();
    }
}

TEST_F(WindowFixture, FullscreenIsOnThePrimaryMonitor) {
    // The 10 x 10 asked for must not matter: on a 1920 x 1080 mode the expected size is 1920 x
    // 1080.
    GLFWwindow* window = Open(10, 10, true);
    ASSERT_NE(window, nullptr) << GetApplication().window->failure;
    const GLFWvidmode* mode = glfwGetVideoMode(glfwGetPrimaryMonitor());
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(glfwGetWindowMonitor(window), glfwGetPrimaryMonitor());
    EXPECT_EQ(GetWindowSize(), FullscreenSize(mode->width, mode->height));
}

TEST_F(WindowFixture, NoSizeGivesNoWindowAndSaysWhy) {
    for (const WindowSize size : {WindowSize{0, 0}, WindowSize{640, 0}, WindowSize{-1, 480}}) {
        EXPECT_EQ(Open(size.width, size.height, false), nullptr);
        EXPECT_NE(GetApplication().window->failure.find("window size"), std::string::npos)
            << GetApplication().window->failure;
        EXPECT_EQ(glfwGetCurrentContext(), nullptr);
    }
}

// A size beyond the monitor (up to the largest int) opens a window of the monitor's size and says so.
TEST_F(WindowFixture, OversizedWindowsAreClampedToTheMonitor) {
    for (const WindowSize asked : {WindowSize{32767, 600}, WindowSize{2147483647, 2147483647}}) {
        SCOPED_TRACE(asked.width);
        testing::internal::CaptureStderr();
        GLFWwindow* window = Open(asked.width, asked.height, false);
        // Ends the capture before the first assertion that can leave the test.
        const std::string errors = testing::internal::GetCapturedStderr();
        ASSERT_NE(window, nullptr) << GetApplication().window->failure;
        // Each side is limited separately: 32767 x 600 becomes 1920 x 600, and the largest int on
        // both sides becomes 1920 x 1080.
        const WindowSize used{1920, std::min(asked.height, 1080)};
        EXPECT_NE(errors.find("[Application] warning: \"../application.config\" asks for a " + std::to_string(asked.width) +
                              " x " + std::to_string(asked.height) + " window, larger than the monitor's 1920 x 1080; the window is " +
                              std::to_string(used.width) + " x " + std::to_string(used.height)),
                  std::string::npos)
            << errors;
        int width = 0, height = 0;
        glfwGetWindowSize(window, &width, &height);
        EXPECT_LE(width, 1920);
        EXPECT_LE(height, 1080);
        GetApplication().window.reset();
        glfwTerminate();
    }
}
