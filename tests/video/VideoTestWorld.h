#pragma once
// A game folder with MPEG-1 clips made by ffmpeg when the program starts (and an image of a clip's
// size), one window with its GL context for the whole program, and a fixture that runs a scene's
// render start, the video start and the scene exit as the scene manager does.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "ecs/Coordinator.h"
#include "render/GraphicsManager.h"
#include "video/VideoRecords.h"
#include "tests/support/RunningGame.h"

namespace vesk::test {

constexpr int VideoWindowWidth = 160;
constexpr int VideoWindowHeight = 90;

// A clip in the test folder: its UUID, path (as the asset registry has it) and what ffmpeg made.
struct TestClip {
    std::string uuid;
    std::string path;
    int width;
    int height;
    int encodedFrames; // pictures in the file; the clip shows all but the last
};

// 64 x 48 moving test pattern, 10 pictures (9 frames).
const TestClip& ShortClip();
// 64 x 48 moving test pattern with a sound track, 16 pictures (15 frames).
const TestClip& LongClip();
// 50 x 38 (rows of 150 bytes), top half red and bottom half blue, 6 pictures (5 frames).
const TestClip& HalvesClip();
// A 64 x 48 green image: the same size as the pattern clips.
inline const std::string GreenImage = "video-test-green-64x48";
// Damaged files: registered like clips, none of them loads.
struct DamagedClip {
    const char* name;
    std::string uuid;
    std::string path;
};
const std::vector<DamagedClip>& DamagedClips();

// Every RGB frame of a clip as the loader should store it: bottom row first, decoded by our decoder
// independently of the loader, at most `limit` frames.
std::vector<std::vector<std::uint8_t>> ExpectedLayers(const TestClip& clip, std::size_t limit);
// One layer of a texture array as RGB bytes, rows from the bottom.
std::vector<std::uint8_t> ReadLayerRGB(GLuint arrayTexture, int layer, int width, int height);

class VideoWorld : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // An entity drawn with a mesh of `kind` (3 a sprite quad, 7 a video quad) and a player of `clipUuid`.
    Entity Player(const std::string& clipUuid, bool isPlaying, bool isLooping, std::int32_t kind = 3);
    // Render start then video start, as the scene start does.
    void StartScene();
    void EndScene();

    const Mesh& MeshOf(Entity entity);
    VideoPlayer& PlayerOf(Entity entity) { return coordinator.GetComponent<VideoPlayer>(entity); }

    Coordinator& coordinator = RunningGame().coordinator;
    GraphicsManager& graphics = StartedGraphics();
    bool sceneRunning = false;
};

} // namespace vesk::test
