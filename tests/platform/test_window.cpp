// The window's size as every layer below the application reads it: taken when the window is handed
// over and kept from GLFW's size reports, on a private X display.
#include <gtest/gtest.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <stdlib.h>

#include <chrono>
#include <memory>
#include <thread>

#include "platform/Window.h"
#include "tests/support/XSession.h"

using namespace vesk;

namespace {

class WindowSizeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        display = std::make_unique<XSession>(false);
        ASSERT_TRUE(display->Ready()) << "no private X display (is Xvfb installed?)";
        setenv("DISPLAY", display->Display().c_str(), 1);
        ASSERT_EQ(glfwInit(), GLFW_TRUE);
    }
    static void TearDownTestSuite() {
        glfwTerminate();
        display.reset();
    }
    void TearDown() override {
        if (GetWindowHandle() == window) SetWindowHandle(nullptr);
        if (window) glfwDestroyWindow(window);
    }
    GLFWwindow* Open(int width, int height) {
        glfwDefaultWindowHints();
        glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
        window = glfwCreateWindow(width, height, "window size test", nullptr, nullptr);
        return window;
    }
    // Polls until `done` holds, for at most two seconds.
    template <typename Done> static bool PollUntil(Done&& done) {
        for (int i = 0; i < 100 && !done(); ++i) glfwWaitEventsTimeout(0.02);
        return done();
    }
    static WindowSize AskedSize(GLFWwindow* of) {
        WindowSize size;
        glfwGetWindowSize(of, &size.width, &size.height);
        return size;
    }

    static std::unique_ptr<XSession> display;
    GLFWwindow* window = nullptr;
};
std::unique_ptr<XSession> WindowSizeTest::display;

TEST_F(WindowSizeTest, TheSizeIsTakenWhenTheWindowIsHandedOverAndFollowsResizes) {
    ASSERT_NE(Open(300, 200), nullptr);
    SetWindowHandle(window);
    EXPECT_EQ(GetWindowSize(), AskedSize(window));
    EXPECT_EQ(GetWindowSize(), (WindowSize{300, 200}));

    glfwSetWindowSize(window, 420, 260);
    ASSERT_TRUE(PollUntil([&] { return GetWindowSize() == WindowSize{420, 260}; })) << GetWindowSize().width;
    EXPECT_EQ(GetWindowSize(), AskedSize(window));
    // Asking again changes nothing once the events are in.
    EXPECT_EQ(RefreshWindowSize(), (WindowSize{420, 260}));

    // Without a window the last size stays.
    SetWindowHandle(nullptr);
    EXPECT_EQ(GetWindowSize(), (WindowSize{420, 260}));
}

TEST_F(WindowSizeTest, ASizeOfNothingKeepsTheLastOneAndRefreshingAsksAtOnce) {
    ASSERT_NE(Open(320, 180), nullptr);
    SetWindowHandle(window);
    // A minimised window on some systems reports 0 x 0 through the size callback.
    GLFWwindowsizefun reports = glfwSetWindowSizeCallback(window, nullptr);
    ASSERT_NE(reports, nullptr);
    reports(window, 0, 0);
    EXPECT_EQ(GetWindowSize(), (WindowSize{320, 180}));
    reports(window, 200, 0);
    EXPECT_EQ(GetWindowSize(), (WindowSize{320, 180}));
    glfwSetWindowSizeCallback(window, reports);

    // A resize asked for and applied, whose events nobody has polled yet: refreshing asks the window
    // system, and the answer stays once the events come in.
    glfwSetWindowSize(window, 360, 220);
    for (int i = 0; i < 100 && AskedSize(window) != WindowSize{360, 220}; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(AskedSize(window), (WindowSize{360, 220}));
    EXPECT_EQ(RefreshWindowSize(), (WindowSize{360, 220}));
    EXPECT_EQ(GetWindowSize(), (WindowSize{360, 220}));
    glfwPollEvents();
    EXPECT_EQ(GetWindowSize(), (WindowSize{360, 220}));
}

int previousCalls = 0;
void CountingSizeCallback(GLFWwindow*, int, int) { ++previousCalls; }

TEST_F(WindowSizeTest, ASizeCallbackInstalledBeforeTheHandOverIsStillCalled) {
    ASSERT_NE(Open(320, 180), nullptr);
    previousCalls = 0;
    glfwSetWindowSizeCallback(window, CountingSizeCallback);
    SetWindowHandle(window);
    glfwSetWindowSize(window, 340, 190);
    ASSERT_TRUE(PollUntil([&] { return GetWindowSize() == WindowSize{340, 190}; }));
    EXPECT_GE(previousCalls, 1);
    // Handing the window back gives it its own callback again.
    SetWindowHandle(nullptr);
    EXPECT_EQ(glfwSetWindowSizeCallback(window, nullptr), &CountingSizeCallback);
}

} // namespace
