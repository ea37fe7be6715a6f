/*
 * Prepares what the video tests run on: a game folder with clips encoded by ffmpeg, a green image
 * and damaged files, then an offscreen GL window, and a fixture that starts and ends a scene
 * holding video players. The folder, the window and the clip records are statics shared by the
 * global environment, which fills them before the first test, and by the helpers that tests call.
 * Asset paths are relative to the folder's bin directory, so the files come first, then the change
 * of working directory, the asset scan, and last the window and graphics.
 */
#include "app/HeadlessWindow.h"
#include "tests/video/VideoTestWorld.h"

#include <glad/gl.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "assets/AssetManager.h"
#include "render/GLLimits.h"
#include "render/RenderRecords.h"
#include "render/RenderSystem.h"
#include "render/RenderTargets.h"
#include "scene/SceneManager.h"
#include "tests/support/GameFolder.h"
#include "tools/imagegen/StbImageWrite.h"
#include "video/VideoPlayerSystem.h"
#include "video/VideoRecords.h"
#include "video/mpeg1/Mpeg1.h"
#include "tests/support/RunningGame.h"

namespace fs = std::filesystem;

namespace vesk::test {

namespace {
// The program's offscreen window while a test needs GL.
std::unique_ptr<vesk::HeadlessWindow>& OffscreenWindow() {
    // Null until SetUp fills it and again after TearDown, which destroys the window at a chosen
    // moment instead of leaving it to static destruction.
    static std::unique_ptr<vesk::HeadlessWindow> window;
    return window;
}


// Null outside the span from SetUp to TearDown, so InFolder may only be used in between.
std::unique_ptr<GameFolder>& Folder() {
    static std::unique_ptr<GameFolder> folder;
    return folder;
}

// One short name gives both keys: "short" becomes the UUID video-test-short and the path
// ../Assets/Videos/short.mpg. The sizes and the picture count are only recorded here, and the
// ffmpeg arguments in SetUp must agree with them.
TestClip MakeClipRecord(const std::string& name, int width, int height, int pictures) {
    return {"video-test-" + name, "../Assets/Videos/" + name + ".mpg", width, height, pictures};
}

const TestClip shortClip = MakeClipRecord("short", 64, 48, 10);
const TestClip longClip = MakeClipRecord("long", 64, 48, 16);
// Rows of 50 pixels take 150 bytes, which is no multiple of 4, so code that assumes padded rows
// gives wrong pixels here though it works for the 64-pixel clips.
const TestClip halvesClip = MakeClipRecord("halves", 50, 38, 6);

// SetUp writes the contents by index (0 noise, 1 nothing, 2 a cut-off clip), so the order of these
// entries must stay.
std::vector<DamagedClip>& damaged() {
    static std::vector<DamagedClip> clips = {
        {"garbage", "video-test-garbage", "../Assets/Videos/garbage.mpg"},
        {"empty", "video-test-empty", "../Assets/Videos/empty.mpg"},
        {"headers_only", "video-test-headers-only", "../Assets/Videos/headers_only.mpg"},
    };
    return clips;
}

// Yields bin/../Assets/..., the same file the relative path names once bin is the working
// directory. SetUp needs this form because it writes before it changes directory.
fs::path InFolder(const std::string& assetPath) { return Folder()->Bin() / assetPath; }

// The shell runs the command, hence the quotes around the output path. A failed ASSERT leaves only
// this helper, but gtest runs no test after a fatal failure in global set-up.
void RunFfmpeg(const std::string& arguments, const std::string& output) {
    const std::string command = std::string(VESK_FFMPEG) + " -hide_banner -loglevel error -y " + arguments + " '" +
                                InFolder(output).string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// The temporary stream closes at the end of the statement, so the file is complete before the
// asset scan starts.
void WriteMeta(const std::string& assetPath, const std::string& uuid) {
    std::ofstream(InFolder(assetPath).string() + ".meta") << "UUID: " << uuid << "\n";
}

// MPEG-1 system streams as the demo makes them: I, P and B pictures, 30 frames per second.
const char* const Mpeg1Options = " -c:v mpeg1video -bf 2 -g 6 -q:v 4 -f mpeg";

class VideoEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        Folder() = std::make_unique<GameFolder>();
        GameFolder& folder = *Folder();
        folder.Link("bin/Shaders", VESK_SHADER_SOURCE_DIR);
        fs::create_directories(folder.Root() / "Assets" / "Videos");
        fs::create_directories(folder.Root() / "Assets" / "Images");
        const char* const fonts[][2] = {{"a.ttf", "19362e7adb5-f5d82ff0869c4802-662bdabeda82c652"},
                                        {"b.ttf", "19362e7addd-433dbcd9e6704b6b-d989932085e7eb53"}};
        for (const auto& [name, uuid] : fonts) {
            folder.Link(fs::path("Assets") / "Fonts" / name, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
            folder.Write(fs::path("Assets") / "Fonts" / (std::string(name) + ".meta"), "UUID: " + std::string(uuid) + "\n");
        }

        RunFfmpeg("-f lavfi -i testsrc2=size=64x48:rate=30 -frames:v 10" + std::string(Mpeg1Options), shortClip.path);
        // The sine source has no end of its own; -shortest stops the sound when the 16 pictures
        // are done.
        RunFfmpeg("-f lavfi -i testsrc2=size=64x48:rate=30 -f lavfi -i sine=frequency=440 -frames:v 16 -shortest"
                  " -c:a mp2" + std::string(Mpeg1Options), longClip.path);
        // The box covers rows 0 to 18, half of the 38, and leaves the blue source visible below.
        RunFfmpeg("-f lavfi -i color=c=blue:size=50x38:rate=30,drawbox=x=0:y=0:w=50:h=19:color=red:t=fill"
                  " -frames:v 6" + std::string(Mpeg1Options), halvesClip.path);
        for (const TestClip* clip : {&shortClip, &longClip, &halvesClip}) WriteMeta(clip->path, clip->uuid);

        std::vector<unsigned char> green(64 * 48 * 4);
        for (std::size_t i = 0; i < green.size(); i += 4) green[i + 1] = green[i + 3] = 255;
        ASSERT_TRUE(stbi_write_png(InFolder("../Assets/Images/green.png").c_str(), 64, 48, 4, green.data(), 64 * 4));
        WriteMeta("../Assets/Images/green.png", GreenImage);

        // Damaged files: random bytes, nothing at all, and a real clip's headers without its pictures.
        std::vector<char> noise(20000);
        // A fixed seed gives the same noise in every run. The top byte of the state is used
        // because the low bits of such a generator repeat after few steps.
        std::uint32_t state = 12345;
        for (char& byte : noise) byte = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
        std::ofstream(InFolder(damaged()[0].path), std::ios::binary).write(noise.data(), std::streamsize(noise.size()));
        std::ofstream(InFolder(damaged()[1].path), std::ios::binary).flush();
        {
            // Copies at most the first 200 bytes of the long clip, which must have been encoded by
            // now; gcount keeps the write to what was really read.
            std::ifstream whole(InFolder(longClip.path), std::ios::binary);
            std::vector<char> head(200);
            whole.read(head.data(), std::streamsize(head.size()));
            std::ofstream(InFolder(damaged()[2].path), std::ios::binary).write(head.data(), whole.gcount());
        }
        for (const DamagedClip& clip : damaged()) WriteMeta(clip.path, clip.uuid);

        fs::current_path(folder.Bin());
        AssetManager::ScanAssets(RunningGame().assets, "../Assets");

        // No display needed: the offscreen window of a headless run.
        OffscreenWindow() = std::make_unique<HeadlessWindow>();
        std::string failure;
        ASSERT_TRUE(OffscreenWindow()->Open({VideoWindowWidth, VideoWindowHeight}, failure)) << failure;
        // The limits come from the real context, so the window must be open before this query.
        RunningGame().graphics.textureArrays.limits = ArrayLimits(QueryGLLimits());
        StartedGraphics();
    }
    void TearDown() override {
        // Undoes SetUp backwards: graphics shuts down while its GL context still exists, and the
        // process leaves the folder before the folder object is destroyed.
        StartedGraphics().Shutdown();
        OffscreenWindow().reset();
        fs::current_path(fs::temp_directory_path());
        Folder().reset();
    }
};

// Runs during static initialisation, before main can start the tests. gtest owns the environment
// and deletes it.
[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new VideoEnvironment);

} // namespace

const TestClip& ShortClip() { return shortClip; }
const TestClip& LongClip() { return longClip; }
const TestClip& HalvesClip() { return halvesClip; }
const std::vector<DamagedClip>& DamagedClips() { return damaged(); }

// Stops at `limit` or at the decoder's end, whichever comes first. Callers pass the loaded clip's
// frame count, because the decoder would also deliver the last picture, which the clip leaves out.
std::vector<std::vector<std::uint8_t>> ExpectedLayers(const TestClip& clip, std::size_t limit) {
    std::vector<std::vector<std::uint8_t>> layers;
    Mpeg1Decoder* decoder = OpenDecoder(std::fopen(clip.path.c_str(), "rb"));
    const int stride = clip.width * 3;
    while (layers.size() < limit) {
        const Mpeg1Frame* frame = NextVideoFrame(decoder);
        if (!frame) break;
        std::vector<std::uint8_t> topDown(static_cast<std::size_t>(stride * clip.height));
        ConvertFrameToRGB(*frame, topDown.data(), stride);
        std::vector<std::uint8_t> bottomUp(topDown.size());
        // Flips the rows: with a height of 48, row 0 goes to row 47 and row 47 to row 0.
        for (int row = 0; row < clip.height; ++row)
            std::copy_n(topDown.begin() + row * stride, stride, bottomUp.begin() + (clip.height - 1 - row) * stride);
        layers.push_back(std::move(bottomUp));
    }
    CloseDecoder(decoder);
    return layers;
}

std::vector<std::uint8_t> ReadLayerRGB(GLuint arrayTexture, int layer, int width, int height) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width * height * 3));
    // With GL's default alignment of 4, rows of 150 bytes would be padded to 152, and 38 of them
    // would no longer fit the 5700-byte buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTextureSubImage(arrayTexture, 0, 0, 0, layer, width, height, 1, GL_RGB, GL_UNSIGNED_BYTE,
                         static_cast<GLsizei>(rgb.size()), rgb.data());
    return rgb;
}

void VideoWorld::SetUp() { coordinator.ResetAll(); }

void VideoWorld::TearDown() {
    // A test may end its scene itself; the flag keeps the exit from running twice.
    if (sceneRunning) EndScene();
    coordinator.ResetAll();
}

Entity VideoWorld::Player(const std::string& clipUuid, bool isPlaying, bool isLooping, std::int32_t kind) {
    const Entity entity = coordinator.CreateEntity();
    Transform& transform = coordinator.GetComponent<Transform>(entity);
    transform.scale = {1, 1, 1};
    transform.model = LocalMatrix(transform.position, transform.rotation, transform.scale);
    Renderer renderer;
    renderer.mesh = kind;
    renderer.transformChanged = true;
    coordinator.AddComponent(entity, renderer);
    VideoPlayer player;
    player.videoClipUUID = clipUuid;
    player.isPlaying = isPlaying;
    player.isLooping = isLooping;
    coordinator.AddComponent(entity, player);
    return entity;
}

// Loading is flagged only while the two systems initialise; visibility is refreshed and the
// batches marked after that. Setting sceneRunning makes TearDown end the scene if the test does
// not.
void VideoWorld::StartScene() {
    SceneManager& scenes = RunningGame().scenes;
    scenes.isLoading = true;
    RunningGame().systems.renderSystem->Init();
    RunningGame().systems.videoPlayerSystem->Init();
    scenes.isLoading = false;
    RunningGame().systems.renderSystem->RefreshVisibility();
    graphics.MarkAllBatchesForRebuild();
    sceneRunning = true;
}

void VideoWorld::EndScene() {
    RunningGame().systems.renderSystem->Exit();
    AssetManager::ClearAssetCaches(RunningGame().assets);
    RebuildRenderTargetsAtSceneExit(graphics.assets, graphics.renderTargets);
    coordinator.ResetAll();
    sceneRunning = false;
}

const Mesh& VideoWorld::MeshOf(Entity entity) {
    const Mesh* mesh = graphics.FindMesh(MeshId{coordinator.GetComponent<Renderer>(entity).meshId});
    // A missing mesh is recorded as a failure, and the caller gets an empty static mesh, so the
    // test can go on without a null dereference.
    EXPECT_NE(mesh, nullptr);
    static const Mesh none;
    return mesh ? *mesh : none;
}

} // namespace vesk::test
