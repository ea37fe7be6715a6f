// Camera matrices and the choice of the camera the frame is seen through.
#include "tests/render/RenderTestWorld.h"
#include "render/RenderRecords.h"
#include "scene/SceneManager.h"
#include "tests/support/RunningGame.h"

using namespace vesk;


namespace {

using Cameras = RenderTestWorld;

// The depth values follow from planes at 0.1 and 100: their difference is 99.9 and their sum
// 100.1. The first index of at() is the row, so (2, 3) is the depth offset.
TEST(CameraMatrices, ViewIsTheEyeTranslationAndProjectionTheZoomedBox) {
    // The eye sits at z = 1 in front of the world, hence the -1; x and y are the position negated.
    EXPECT_EQ(CameraView({30, -40}), Translate({-30, 40, -1}));

    const mat4 p = CameraProjection(1920, 1080, 1);
    EXPECT_FLOAT_EQ(p.at(0, 0), 2.0f / 1920);
    EXPECT_FLOAT_EQ(p.at(1, 1), 2.0f / 1080);
    EXPECT_FLOAT_EQ(p.at(2, 2), -2.0f / 99.9f);
    EXPECT_FLOAT_EQ(p.at(2, 3), -100.1f / 99.9f);
    EXPECT_FLOAT_EQ(p.at(3, 3), 1.0f);
    EXPECT_FLOAT_EQ(p.at(0, 3), 0.0f);
    EXPECT_FLOAT_EQ(p.at(1, 0), 0.0f);

    const mat4 zoomed = CameraProjection(1920, 1080, 2);
    EXPECT_FLOAT_EQ(zoomed.at(0, 0), 4.0f / 1920); // half the extent
    EXPECT_FLOAT_EQ(zoomed.at(1, 1), 4.0f / 1080);
    // The world point at the right edge lands on the clip edge.
    const vec4 edge = zoomed * vec4(480, 270, 0, 1);
    EXPECT_FLOAT_EQ(edge.x, 1.0f);
    EXPECT_FLOAT_EQ(edge.y, 1.0f);
}

TEST_F(Cameras, DefaultCameraSpansTheFullWorldAndMovesWithItsPosition) {
    // The default camera keeps a full 1920 x 1080 view although the test window is 320 x 180.
    EXPECT_EQ(graphics.defaultCamera.projection, CameraProjection(1920, 1080, 1));
    graphics.SetDefaultCameraPosition({960, 540});
    EXPECT_EQ(graphics.defaultCamera.eye, vec3(960, 540, 1));
    EXPECT_EQ(graphics.defaultCamera.target, vec3(960, 540, 0));
    EXPECT_EQ(graphics.defaultCamera.up, vec3(0, 1, 0));
}

TEST_F(Cameras, OnlyTheLowestMainCameraKeepsTheFlag) {
    const Entity first = CameraEntity({0, 0}, false, true);
    const Entity second = CameraEntity({0, 0}, false, true);
    StartScene();
    // With two flagged cameras, the start settles on the later one. The first update then keeps
    // the earlier entity and clears the flag on the other.
    EXPECT_EQ(RunningGame().systems.cameraSystem->defaultMainCamera, second); // no de-duplication at start
    Frame();
    EXPECT_TRUE(coordinator.GetComponent<Camera>(first).isMainCamera);
    EXPECT_FALSE(coordinator.GetComponent<Camera>(second).isMainCamera);
    EXPECT_EQ(RunningGame().systems.cameraSystem->defaultMainCamera, first);
    EXPECT_TRUE(RunningGame().systems.cameraSystem->hasDefault);
}

TEST_F(Cameras, ActivatingAnotherCameraSwitchesOnTheNextUpdateAndClearingItReverts) {
    const Entity first = CameraEntity({10, 20}, true);
    // The zoom of 4 differs from the first camera's, so the projection checked below cannot be one
    // left over from it.
    const Entity second = CameraEntity({300, 400}, false, false, 4.0f);
    StartScene();
    Frame();
    CameraSystem& cameras = *RunningGame().systems.cameraSystem;
    EXPECT_EQ(graphics.mainCamera, first);
    EXPECT_EQ(cameras.defaultMainCamera, first); // the first activated camera became the default
    EXPECT_TRUE(coordinator.GetComponent<Camera>(first).isMainCamera);
    EXPECT_EQ(coordinator.GetComponent<Camera>(first).view, CameraView({10, 20}));

    coordinator.GetComponent<Camera>(second).isActive = true;
    // Setting the flag has no effect by itself; the switch happens in the next camera update,
    // which also turns the previous camera off.
    EXPECT_EQ(graphics.mainCamera, first);
    Frame();
    EXPECT_EQ(graphics.mainCamera, second);
    EXPECT_FALSE(coordinator.GetComponent<Camera>(first).isActive);
    const Camera& now = coordinator.GetComponent<Camera>(second);
    EXPECT_EQ(now.view, CameraView({300, 400}));
    EXPECT_EQ(now.projection, CameraProjection(WindowWidth, WindowHeight, 4.0f));
    // Both flags must be cleared once the matrices are computed.
    EXPECT_FALSE(now.viewDirty || now.projectionDirty);

    // With no camera active any more, the next update goes back to the default camera and marks it
    // active again.
    coordinator.GetComponent<Camera>(second).isActive = false;
    Frame();
    EXPECT_EQ(graphics.mainCamera, first);
    EXPECT_TRUE(coordinator.GetComponent<Camera>(first).isActive);
}

TEST_F(Cameras, ACameraThatAlreadyHoldsTheMainIdStillGetsItsMatrices) {
    // Makes the stored main id equal the id the camera is about to get. Code that computed
    // matrices just when the id changes would leave this camera without any.
    graphics.mainCamera = 0;
    const Entity camera = CameraEntity({50, 70}, true); // entity 0
    // The case depends on the new camera being entity 0, so another id ends the test here.
    ASSERT_EQ(camera, 0u);
    StartScene();
    Frame();
    EXPECT_EQ(coordinator.GetComponent<Camera>(camera).view, CameraView({50, 70}));
    EXPECT_EQ(coordinator.GetComponent<Camera>(camera).projection, CameraProjection(WindowWidth, WindowHeight, 1));
}

TEST_F(Cameras, ASecondSceneChoosesItsOwnDefault) {
    CameraEntity({0, 0}, false);
    // This is entity 1. In the second scene the same id belongs to a camera that is not the
    // default, so a default remembered across scenes would show up as the wrong choice.
    const Entity oldDefault = CameraEntity({0, 0}, true, true);
    StartScene();
    Frame();
    EXPECT_EQ(RunningGame().systems.cameraSystem->defaultMainCamera, oldDefault);
    EndScene();

    const Entity first = CameraEntity({10, 10}, true); // takes id 0 again
    const Entity second = CameraEntity({20, 20}, false);
    StartScene();
    Frame();
    EXPECT_EQ(RunningGame().systems.cameraSystem->defaultMainCamera, first);
    coordinator.GetComponent<Camera>(second).isActive = true;
    // The second camera is switched on and off again so that the default is really used: the view
    // must return to the new scene's first camera.
    Frame();
    coordinator.GetComponent<Camera>(second).isActive = false;
    Frame();
    EXPECT_EQ(graphics.mainCamera, first);
    EXPECT_EQ(coordinator.GetComponent<Camera>(first).view, CameraView({10, 10}));
}

TEST_F(Cameras, ScriptOperations) {
    const Entity fallback = CameraEntity({0, 0}, true, true);
    const Entity other = CameraEntity({5, 5}, false);
    // Has no Camera component; it serves the refused calls at the end.
    const Entity plain = coordinator.CreateEntity();
    StartScene();
    Frame();
    CameraSystem& cameras = *RunningGame().systems.cameraSystem;

    // Script calls change the main camera at once, without waiting for a frame, but the projection
    // follows in the next update.
    cameras.SetZoom(other, 3.0f); // makes it main first
    EXPECT_EQ(graphics.mainCamera, other);
    EXPECT_EQ(coordinator.GetComponent<Camera>(other).zoom, 3.0f);
    Frame();
    EXPECT_EQ(coordinator.GetComponent<Camera>(other).projection, CameraProjection(WindowWidth, WindowHeight, 3));
    // Takes no entity: it applies to the camera that is main at that moment.
    cameras.SetBloom(2.5f);
    EXPECT_EQ(coordinator.GetComponent<Camera>(other).bloomIntensity, 2.5f);

    cameras.Disable(fallback); // not the main camera: nothing
    EXPECT_EQ(graphics.mainCamera, other);
    // Disabling the main camera falls back to the default within the call, unlike clearing
    // isActive, which waits for the next update.
    cameras.Disable(other);
    EXPECT_EQ(graphics.mainCamera, fallback);
    EXPECT_FALSE(coordinator.GetComponent<Camera>(other).isActive);

    // Moves the main flag from the old default to the new one but leaves the camera in use alone,
    // as the last check of this test shows.
    cameras.SetDefaultCamera(other);
    EXPECT_EQ(cameras.defaultMainCamera, other);
    EXPECT_FALSE(coordinator.GetComponent<Camera>(fallback).isMainCamera);
    EXPECT_TRUE(coordinator.GetComponent<Camera>(other).isMainCamera);

    // An entity without a Camera changes neither choice.
    const std::string output = LogOf([&] {
        cameras.SetDefaultCamera(plain);
        cameras.SetMainCamera(plain);
    });
    // At least one of the two refused calls must leave a message from the camera system in the
    // log.
    EXPECT_NE(output.find("[CameraSystem] "), std::string::npos);
    EXPECT_EQ(cameras.defaultMainCamera, other);
    EXPECT_TRUE(coordinator.GetComponent<Camera>(other).isMainCamera);
    EXPECT_EQ(graphics.mainCamera, fallback);
}

} // namespace
