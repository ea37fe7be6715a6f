// The video player system over real meshes: binding at scene start, the fixed frame step, wrapping,
// stopping, pausing, two players of different lengths, players that cannot show anything, and the
// frame on screen.
#include <gmock/gmock.h>

#include "assets/TextureArrays.h"
#include "render/RenderRecords.h"
#include "render/RenderSystem.h"
#include "render/RenderTargets.h"
#include "scene/SceneManager.h"
#include "tests/video/VideoTestWorld.h"
#include "video/VideoClip.h"
#include "video/VideoPlayerSystem.h"
#include "video/VideoRecords.h"
#include "tests/support/RunningGame.h"

using namespace vesk;
using namespace vesk::test;
using testing::HasSubstr;

namespace {

// Fixture for driving the player system by hand. A test creates its players, calls StartScene to
// bind them, then calls Update with chosen time steps and reads the result back from the mesh
// vertices through ShownLayer and ShownFrame. Checking the mesh as well as the component catches a
// player whose counter moves while its picture does not.
class VideoPlayers : public VideoWorld {
protected:
    VideoPlayerSystem& Videos() { return *RunningGame().systems.videoPlayerSystem; }

    // The layer every vertex of the entity's mesh names; -1 when they disagree.
    std::int32_t ShownLayer(Entity entity) {
        const Mesh& mesh = MeshOf(entity);
        // Without vertices there is nothing to compare with, and the read of vertices[0] below
        // would be out of range.
        if (mesh.vertices.empty()) return -1;
        // Both fields must agree: the same layer number in two texture arrays names two different
        // pictures.
        for (const Vertex& v : mesh.vertices)
            if (v.layer != mesh.vertices[0].layer || v.arraySlot != mesh.vertices[0].arraySlot) return -1;
        return mesh.vertices[0].layer;
    }
    // The frame the mesh shows, counted from the clip's first layer.
    std::int64_t ShownFrame(Entity entity) { return ShownLayer(entity) - PlayerOf(entity).clip.firstLayer; }
};

// A step just above the fixed one advances exactly one frame per call.
constexpr double Step = 0.0335;

// Binding is compared with what the asset store reports for the same uuid, so the test holds
// wherever the clip's layers land in the array.
TEST_F(VideoPlayers, StartBindsTheClipAndShowsFrameZero) {
    const Entity e = Player(ShortClip().uuid, false, false);
    StartScene();
    const auto clip = GetVideoClip(RunningGame().assets, ShortClip().uuid);
    ASSERT_TRUE(clip);
    // A reference, so the checks after Update read the live component and not a copy taken at
    // scene start.
    const VideoPlayer& player = PlayerOf(e);
    EXPECT_EQ(player.clip.arrayIndex, clip->arrayIndex);
    EXPECT_EQ(player.clip.firstLayer, clip->firstLayer);
    EXPECT_EQ(player.clip.lastLayer, clip->lastLayer);
    EXPECT_EQ(player.meshId, coordinator.GetComponent<Renderer>(e).meshId);
    EXPECT_EQ(MeshOf(e).vertices[0].arraySlot, clip->arrayIndex);
    EXPECT_EQ(ShownFrame(e), 0);

    // A whole second is about thirty frame steps, so a player that ignored isPlaying would be well
    // past frame 0 here.
    Videos().Update(1.0); // not playing: nothing moves
    EXPECT_EQ(player.currentFrame, 0u);
    EXPECT_EQ(player.elapsed, 0.0);
}

// The short clip has 9 frames, 0 to 8. Each call adds 0.0335 and a frame uses up 0.0334, so nine
// calls leave a surplus of 0.0009, far too little to add a frame of its own.
TEST_F(VideoPlayers, FramesAdvanceOnePerStepAndANonLoopingClipEndsOnFrameZero) {
    const Entity e = Player(ShortClip().uuid, true, false);
    StartScene();
    const VideoPlayer& player = PlayerOf(e);
    for (std::int64_t frame = 1; frame <= 8; ++frame) {
        Videos().Update(Step);
        EXPECT_EQ(ShownFrame(e), frame);
        EXPECT_EQ(player.currentFrame, static_cast<std::uint64_t>(frame));
        // A new layer in the vertices reaches the screen only if the batch that holds the mesh is
        // built again.
        EXPECT_FALSE(graphics.batches[MeshOf(e).batchId].isBuilt); // marked for upload
        // Let the renderer take up the change before the next step; otherwise a flag left false by
        // an earlier frame would satisfy the check above.
        RunningGame().systems.renderSystem->UpdateMeshes();
    }
    Videos().Update(Step); // past the 9th frame: back to frame 0, stopped
    EXPECT_EQ(ShownFrame(e), 0);
    EXPECT_FALSE(player.isPlaying);
    // One more step shows that the player has really stopped and does not start over from frame 0.
    Videos().Update(Step);
    EXPECT_EQ(player.currentFrame, 0u);
}

// Twenty calls cover two wraps, at calls 9 and 18, so a player that loops just once would fail.
TEST_F(VideoPlayers, ALoopingClipWrapsAndGoesOn) {
    const Entity e = Player(ShortClip().uuid, true, true);
    StartScene();
    std::vector<std::int64_t> shown;
    for (int i = 0; i < 20; ++i) {
        Videos().Update(Step);
        shown.push_back(ShownFrame(e));
    }
    // The period is nine: frame 8 is followed directly by 0, with no blank or repeated frame
    // between them.
    const std::vector<std::int64_t> expected = {1, 2, 3, 4, 5, 6, 7, 8, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 1, 2};
    EXPECT_EQ(shown, expected);
    EXPECT_TRUE(PlayerOf(e).isPlaying);
}

TEST_F(VideoPlayers, TheStepIsFixedAndAtMostOneFrameAdvancesPerCall) {
    // One row: the time step, how often Update is called with it, and the frame and unused time
    // expected afterwards.
    struct Case {
        double dt;
        int calls;
        std::uint64_t frame;
        double elapsed;
    };
    // First row traced: 0.02 is below 0.0334 and shows nothing new, 0.04 reaches it, so the frame
    // becomes 1 and 0.0066 stays in elapsed. The fourth row lands exactly on the step, which has
    // to count as reached; the fifth stays just under it.
    const Case cases[] = {
        {0.02, 2, 1, 0.04 - 0.0334},       // every second call
        {0.02, 4, 2, 0.08 - 2 * 0.0334},
        {0.1, 3, 3, 0.3 - 3 * 0.0334},     // slow frames: one frame each, the rest piles up
        {0.0334, 1, 1, 0.0},
        {0.0333, 1, 0, 0.0333},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "dt " << c.dt << " x " << c.calls);
        // A new player and a new scene for each row, so that no elapsed time carries over from the
        // row before.
        const Entity e = Player(LongClip().uuid, true, true);
        StartScene();
        for (int i = 0; i < c.calls; ++i) Videos().Update(c.dt);
        EXPECT_EQ(PlayerOf(e).currentFrame, c.frame);
        // The sums are made of doubles, hence a tolerance instead of equality.
        EXPECT_NEAR(PlayerOf(e).elapsed, c.elapsed, 1e-9);
        EndScene();
    }
}

// Both players get the same calls, so a wrap that used the other clip's length would show up in
// one of them.
TEST_F(VideoPlayers, TwoPlayersOfDifferentLengthsWrapAtTheirOwnEnds) {
    const Entity shortPlayer = Player(ShortClip().uuid, true, true);
    const Entity longPlayer = Player(LongClip().uuid, true, true);
    StartScene();
    // Same size: the second clip takes the layers after the first one's.
    EXPECT_EQ(PlayerOf(longPlayer).clip.arrayIndex, PlayerOf(shortPlayer).clip.arrayIndex);
    // The two ranges touch without overlapping; a player that ran one layer too far would show the
    // other clip's picture.
    EXPECT_EQ(PlayerOf(longPlayer).clip.firstLayer, PlayerOf(shortPlayer).clip.lastLayer + 1);
    // Nine steps are one full round of the short clip, while the long one is still on its way.
    for (int i = 0; i < 9; ++i) Videos().Update(Step);
    EXPECT_EQ(ShownFrame(shortPlayer), 0);
    EXPECT_EQ(ShownFrame(longPlayer), 9);
    // Fifteen steps in total: 15 - 9 = 6 for the short clip, and the long clip, 15 frames long, is
    // back at 0.
    for (int i = 0; i < 6; ++i) Videos().Update(Step);
    EXPECT_EQ(ShownFrame(shortPlayer), 6);
    EXPECT_EQ(ShownFrame(longPlayer), 0);
}

TEST_F(VideoPlayers, TwoPlayersOfOneClipShareItsLayers) {
    const Entity a = Player(ShortClip().uuid, true, false);
    const Entity b = Player(ShortClip().uuid, false, false);
    StartScene();
    EXPECT_EQ(PlayerOf(a).clip.firstLayer, PlayerOf(b).clip.firstLayer);
    // Nine layers and not eighteen: the second player reuses the clip's layers instead of adding
    // them again.
    EXPECT_EQ(RunningGame().graphics.textureArrays[PlayerOf(a).clip.arrayIndex].layerCount, 9);
    // Only the first player is playing. The layers are shared, the current frame is not.
    Videos().Update(Step);
    EXPECT_EQ(ShownFrame(a), 1);
    EXPECT_EQ(ShownFrame(b), 0);
}

TEST_F(VideoPlayers, PausingKeepsTheFrameAndPlayingContinuesFromIt) {
    const Entity e = Player(ShortClip().uuid, true, false);
    StartScene();
    Videos().Update(Step);
    // The first step left 0.0001, so elapsed is now 0.0201, short of another frame.
    Videos().Update(0.02);
    bool playing = false;
    ASSERT_TRUE(Videos().SetIsPlaying(e, false));
    ASSERT_TRUE(Videos().GetIsPlaying(e, playing));
    EXPECT_FALSE(playing);
    // Each of these steps would advance a playing clip, so neither the frame nor the elapsed time
    // may move.
    for (int i = 0; i < 5; ++i) Videos().Update(Step);
    EXPECT_EQ(ShownFrame(e), 1);
    EXPECT_NEAR(PlayerOf(e).elapsed, 0.0201, 1e-9);
    ASSERT_TRUE(Videos().SetIsPlaying(e, true));
    ASSERT_TRUE(Videos().GetIsPlaying(e, playing));
    EXPECT_TRUE(playing);
    // 0.0201 + 0.02 passes 0.0334. Had the pause cleared elapsed, 0.02 alone would not reach frame
    // 2.
    Videos().Update(0.02);
    EXPECT_EQ(ShownFrame(e), 2);

    // An entity without a VideoPlayer makes both calls return false. The variable was true until
    // now, so the last check also shows that the failed query sets it to false.
    const Entity plain = coordinator.CreateEntity();
    EXPECT_FALSE(Videos().SetIsPlaying(plain, true));
    EXPECT_FALSE(Videos().GetIsPlaying(plain, playing));
    EXPECT_FALSE(playing);
}

TEST_F(VideoPlayers, PlayOnAwakeStartsThePlayerAtSceneStart) {
    const Entity e = Player(ShortClip().uuid, false, true);
    // Set before StartScene, because it is the scene start that turns this flag into isPlaying.
    PlayerOf(e).playOnAwake = true;
    StartScene();
    EXPECT_TRUE(PlayerOf(e).isPlaying);
    Videos().Update(Step);
    EXPECT_EQ(ShownFrame(e), 1);
}

TEST_F(VideoPlayers, InactiveEntitiesDoNotAdvance) {
    const Entity e = Player(ShortClip().uuid, true, true);
    StartScene();
    coordinator.SetActive(e, false);
    Videos().Update(Step);
    EXPECT_EQ(PlayerOf(e).currentFrame, 0u);
    // Back in play, one step gives one frame: the time spent inactive is not made up for.
    coordinator.SetActive(e, true);
    Videos().Update(Step);
    EXPECT_EQ(PlayerOf(e).currentFrame, 1u);
}

// Three ways to have nothing to show: a uuid that no clip has, a damaged clip, and a good clip on
// an entity without a Renderer.
TEST_F(VideoPlayers, APlayerWithoutAClipOrMeshCountsButTouchesNoMesh) {
    const Entity unknown = Player("no-such-clip", true, true);
    const Entity damaged = Player(DamagedClips()[0].uuid, true, true);
    const Entity meshless = coordinator.CreateEntity();
    VideoPlayer player;
    player.videoClipUUID = ShortClip().uuid;
    player.isPlaying = true;
    coordinator.AddComponent(meshless, player);
    // Capture has to begin before StartScene, since the messages are written while the players are
    // bound.
    testing::internal::CaptureStderr();
    StartScene();
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_THAT(out, HasSubstr("[VideoPlayerSystem] error: Entity " + std::to_string(unknown) +
                               ": video clip no-such-clip is not available"));
    EXPECT_THAT(out, HasSubstr("[VideoPlayerSystem] error: Entity " + std::to_string(damaged) + ": video clip " +
                               DamagedClips()[0].uuid + " is not available"));
    EXPECT_THAT(out, HasSubstr("[VideoPlayerSystem] warning: Entity " + std::to_string(meshless) +
                               " has a VideoPlayer but no Renderer"));
    EXPECT_EQ(MeshId{PlayerOf(meshless).meshId}, InvalidMeshId);

    // A copy of the meshes by value, to be compared after the updates.
    const std::vector<Mesh> before(graphics.meshes.begin(), graphics.meshes.end());
    for (int i = 0; i < 3; ++i) Videos().Update(Step);
    for (Entity e : {unknown, damaged}) {
        EXPECT_EQ(PlayerOf(e).currentFrame, 0u) << e; // one frame of nothing: wraps every step
        EXPECT_EQ(MeshOf(e).vertices[0].arraySlot, -1) << e;
        EXPECT_EQ(MeshOf(e).vertices[0].layer, -1) << e;
    }
    // This player has a real clip of 9 frames, so it keeps counting although no mesh shows it.
    EXPECT_EQ(PlayerOf(meshless).currentFrame, 3u);
    // Looked up by id and compared vertex by vertex, so a write to some other entity's mesh is
    // noticed too.
    for (const Mesh& old : before)
        for (std::size_t v = 0; v < old.vertices.size(); ++v)
            EXPECT_EQ(graphics.FindMesh(old.id)->vertices[v].layer, old.vertices[v].layer) << "mesh " << old.id;
}

// A video quad in the UI pass shows the frame upright: red above, blue below.
TEST_F(VideoPlayers, AVideoQuadShowsTheFrameUprightOnScreen) {
    Player(HalvesClip().uuid, false, false, 7);
    StartScene();
    RunningGame().systems.renderSystem->Update();
    // Reads one pixel of the UI target. OpenGL counts rows from the bottom, so a larger y lies
    // higher in the picture.
    const auto pixel = [](int x, int y) {
        std::array<unsigned char, 4> rgba{};
        glBindFramebuffer(GL_READ_FRAMEBUFFER, StartedGraphics().renderTargets.at(UITarget).fbo);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return rgba;
    };
    const RenderTarget& target = graphics.renderTargets.at(UITarget);
    const int cx = target.width / 2, cy = target.height / 2;
    // A sixteenth of the height to either side of the centre keeps both samples clear of the edge
    // between the two halves.
    const auto top = pixel(cx, cy + target.height / 16);
    const auto bottom = pixel(cx, cy - target.height / 16);
    // Limits instead of exact values leave room for small colour differences on the way to the
    // target.
    EXPECT_GT(top[0], 200);
    EXPECT_LT(top[2], 60);
    EXPECT_LT(bottom[0], 60);
    EXPECT_GT(bottom[2], 200);
}

} // namespace
