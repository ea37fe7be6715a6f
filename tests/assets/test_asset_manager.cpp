/*
 * Runs AssetManager against real files in a temporary folder, covering the UUID text, the .meta
 * files that tie a UUID to an asset, the scan that fills the registry's table from UUID to path,
 * and the caches that hand out loaded assets. The folder tests mostly follow one path: write
 * files, scan the root, read a UUID back from its meta file and look it up in the registry. The
 * registry belongs to the test and is passed into each call that needs it, so entries made by one
 * test are not seen by the next.
 */
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "assets/AssetManager.h"
#include "audio/FMODWrapper.h"
#include "assets/Font.h"
#include "assets/Texture.h"
#include "audio/AudioClip.h"
#include "tests/ecs/StreamCapture.h"
#include "tests/support/LogCapture.h"

using namespace vesk;

namespace fs = std::filesystem;

namespace {

class AssetFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's files.
        // The path ends without a separator, so tests can append "/..." and compare the result
        // with the registered paths as plain text.
        root = (fs::temp_directory_path() / ("vesk_assets_" + std::to_string(::getpid())) / "Assets").string();
        fs::create_directories(root);
    }
    // Removes the folder above root, the one named after the process id, so that no empty parent
    // stays in the temporary directory.
    void TearDown() override { fs::remove_all(fs::path(root).parent_path()); }

    // Each test's own registry, and a sound wrapper that was never started.
    AssetRegistry assets;
    FMODWrapper sound;

    // Creates or overwrites a file below root, making its parent folders first, and returns the
    // full path in the form the registry is expected to hold. The stream is a temporary, so the
    // file is closed before the path is returned and a scan can read it at once.
    std::string Touch(const std::string& relative, const std::string& text = "x") {
        const fs::path path = fs::path(root) / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
    // A file that cannot be opened reads as empty text, so a comparison with expected contents
    // fails instead of throwing.
    std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string root;
};

// Computes the path hash separately from AssetManager, so the test does not check the code against
// itself. The unsigned char matters: a signed byte above 0x7f would extend its sign into the upper
// bits before the xor. The product wraps modulo 2^64, which is defined for unsigned types.
std::uint64_t Fnv1a64(const std::string& text) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : text) h = (h ^ c) * 0x100000001b3ull;
    return h;
}

} // namespace

TEST(Uuid, ThreeLowercaseHexPartsFromTimeRandomAndPathHash) {
    // Clock readings on both sides of the call bound the time part without assuming how long the
    // call takes.
    const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    const std::string uuid = AssetManager::GenerateUUID("../Assets/a.png");
    const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    std::smatch parts;
    // The first group refuses a leading zero. This is an ASSERT because the conversions below need
    // the three groups to be filled.
    ASSERT_TRUE(std::regex_match(uuid, parts, std::regex("([1-9a-f][0-9a-f]*)-([0-9a-f]+)-([0-9a-f]+)"))) << uuid;
    const long long millis = std::stoll(parts[1].str(), nullptr, 16);
    EXPECT_GE(millis, before);
    EXPECT_LE(millis, after);
    // The hash may use all 64 bits, as af63dc4c8601ec8c does, so it is read as unsigned; a signed
    // conversion would throw out of range.
    EXPECT_EQ(std::stoull(parts[3].str(), nullptr, 16), Fnv1a64("../Assets/a.png"));
    EXPECT_TRUE(parts[2].str() == "0" || parts[2].str()[0] != '0') << "no fill";
    // Known FNV-1a vectors: the empty text is the offset basis.
    EXPECT_TRUE(AssetManager::GenerateUUID("").ends_with("-cbf29ce484222325"));
    EXPECT_TRUE(AssetManager::GenerateUUID("a").ends_with("-af63dc4c8601ec8c"));
    // Both calls hash the same path and may fall in the same millisecond, so the middle part has
    // to tell them apart.
    EXPECT_NE(AssetManager::GenerateUUID("a"), AssetManager::GenerateUUID("a")) << "one random draw per UUID";
}

TEST_F(AssetFolder, MetaFilesRoundTripWithEitherLineEnd) {
    const std::string asset = Touch("hero.png");
    EXPECT_FALSE(AssetManager::MetaFileExists(asset));
    // A missing meta file yields an empty string, not an exception.
    EXPECT_EQ(AssetManager::ReadUUIDFromMeta(asset), "");
    AssetManager::CreateMetaFile(asset);
    const std::string uuid = AssetManager::ReadUUIDFromMeta(asset);
    EXPECT_EQ(Read(asset + ".meta"), "UUID: " + uuid + "\n");
    AssetManager::CreateMetaFile(asset);
    EXPECT_EQ(AssetManager::ReadUUIDFromMeta(asset), uuid) << "an existing meta file is kept";
    EXPECT_EQ(AssetManager::ReadUUIDFromMetaPath(asset + ".meta"), uuid);

    struct MetaCase {
        const char* text;
        const char* uuid;
    };
    // The cases fix the parsing rules: a "\r" before the line end is dropped, the last line needs
    // no line end, other lines are skipped, and the first UUID line wins. "UUID:" without its
    // trailing space counts as no UUID.
    const MetaCase cases[] = {
        {"UUID: abc-1-2\r\n", "abc-1-2"},
        {"UUID: abc-1-2", "abc-1-2"},
        {"name\nUUID: x-y-z\nUUID: other\n", "x-y-z"},
        {"\r\nUUID:\r\n", ""},
        {"nothing here\n", ""},
        {"", ""},
    };
    for (const MetaCase& c : cases) {
        SCOPED_TRACE(c.text);
        Touch("case.png.meta", c.text);
        EXPECT_EQ(AssetManager::ReadUUIDFromMetaPath(root + "/case.png.meta"), c.uuid);
    }
}

TEST_F(AssetFolder, ScanRegistersTheFiveExtensionsInSortedOrder) {
    const std::string png = Touch("Textures/player.png");
    const std::string wav = Touch("Sounds/jump.wav");
    const std::string ogg = Touch("Sounds/music.ogg");
    const std::string mpg = Touch("Videos/intro.mpg");
    const std::string ttf = Touch("Fonts/main.ttf");
    const std::string jpg = Touch("Textures/photo.jpg");
    // Extensions are compared with their case, so this .PNG is passed over by the scan and by
    // EnsureGraphicsMetaFiles.
    const std::string capital = Touch("Textures/LOUD.PNG");
    const std::string scene = Touch("Scenes/Main.scene");
    // A folder whose name ends like an image must not be given a meta file.
    fs::create_directories(root + "/Empty.png");

    AssetManager::ScanAssets(assets, root);
    for (const std::string& asset : {png, wav, ogg, mpg, ttf}) {
        SCOPED_TRACE(asset);
        ASSERT_TRUE(AssetManager::MetaFileExists(asset));
        EXPECT_EQ(assets.paths.at(AssetManager::ReadUUIDFromMeta(asset)), asset);
    }
    EXPECT_EQ(png, root + "/Textures/player.png") << "paths are the root, a separator and the inner path";
    for (const std::string& other : {jpg, capital, scene}) EXPECT_FALSE(AssetManager::MetaFileExists(other)) << other;
    EXPECT_FALSE(fs::exists(root + "/Empty.png.meta"));

    const std::string uuid = AssetManager::ReadUUIDFromMeta(png);
    AssetManager::ScanAssets(assets, root);
    EXPECT_EQ(AssetManager::ReadUUIDFromMeta(png), uuid) << "a second run reuses the meta files";

    // This call also covers jpg, which the scan leaves out. It takes no registry, so it can write
    // meta files but enters no paths.
    AssetManager::EnsureGraphicsMetaFiles(root);
    EXPECT_TRUE(AssetManager::MetaFileExists(jpg));
    EXPECT_FALSE(AssetManager::MetaFileExists(capital));
    EXPECT_FALSE(AssetManager::MetaFileExists(wav + "x"));
    const std::string jpgUuid = AssetManager::ReadUUIDFromMeta(jpg);
    EXPECT_FALSE(assets.paths.contains(jpgUuid)) << "jpg files are not registered";
    EXPECT_EQ(AssetManager::GetTexture(assets, jpgUuid), nullptr);

    // Two files with one UUID: the later in sorted path order wins, every run.
    Touch("b/twin.png");
    // The twins are created in the order b, a, so a scan that followed creation order would let
    // a/twin.png win.
    Touch("a/twin.png");
    Touch("b/twin.png.meta", "UUID: twin-1-1\r\n");
    Touch("a/twin.png.meta", "UUID: twin-1-1\n");
    {
        StreamCapture errors(std::cerr);
        AssetManager::ScanAssets(assets, root);
        EXPECT_NE(errors.Text().find("[AssetManager] warning: " + root + "/a/twin.png and " + root +
                                     "/b/twin.png have the same UUID twin-1-1 in their meta files; the UUID names " +
                                     root + "/b/twin.png"),
                  std::string::npos)
            << errors.Text();
    }
    EXPECT_EQ(assets.paths.at("twin-1-1"), root + "/b/twin.png");

    // A meta file without a UUID line is named, and its asset is not entered under the empty UUID
    // (which every record without an asset holds).
    Touch("nouuid.ttf");
    Touch("nouuid.ttf.meta", "hello\n");
    StreamCapture errors(std::cerr);
    AssetManager::ScanAssets(assets, root);
    EXPECT_NE(errors.Text().find("[AssetManager] warning: " + root + "/nouuid.ttf.meta holds no \"UUID: \" line"),
              std::string::npos)
        << errors.Text();
    EXPECT_FALSE(assets.paths.contains(""));
}

// Both calls must return normally on a folder that does not exist; an exception leaving either one
// would fail the test.
TEST_F(AssetFolder, MissingRootIsReportedWithoutCrashing) {
    StreamCapture errors(std::cerr);
    AssetManager::ScanAssets(assets, root + "/nowhere");
    AssetManager::EnsureGraphicsMetaFiles(root + "/nowhere");
    EXPECT_NE(errors.Text().find(root + "/nowhere"), std::string::npos) << errors.Text();
}

TEST_F(AssetFolder, CachesHandOutLoadedAssetsAndRetryFailures) {
    // A cached entry: a render-target texture registered under its plain name.
    const auto target = AssetManager::RegisterRenderTargetTexture(assets, "fbo3");
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(AssetManager::GetTexture(assets, "fbo3"), target);
    EXPECT_EQ(AssetManager::LoadTexture(assets, "fbo3"), nullptr) << "loading a cached UUID gives an empty handle";
    const auto replaced = AssetManager::RegisterRenderTargetTexture(assets, "fbo3");
    EXPECT_EQ(AssetManager::GetTexture(assets, "fbo3"), replaced);
    // The old handle is still held here, so its address cannot have been reused and the comparison
    // shows a new object.
    EXPECT_NE(replaced, target);

    // Unknown UUIDs enter the table with an empty path and load nothing, silently.
    {
        LogCapture log;
        // With the threshold at Debug, even a debug line would reach the capture, so empty text
        // means nothing was logged.
        SetLogThreshold(LogLevel::Debug);
        EXPECT_EQ(AssetManager::GetFont(assets, "no-such-uuid"), nullptr);
        EXPECT_EQ(GetAudioClip(sound, assets, "no-such-uuid"), nullptr);
        EXPECT_EQ(log.Text(), "");
    }
    EXPECT_EQ(assets.paths.at("no-such-uuid"), "");

    // A failed load reports the path as an error, caches nothing, and is tried again.
    const std::string font = Touch("Fonts/broken.ttf");
    AssetManager::ScanAssets(assets, root);
    const std::string uuid = AssetManager::ReadUUIDFromMeta(font);
    // The second pass must log the error again, which shows that the first failure was not
    // remembered.
    for (int attempt = 0; attempt < 2; ++attempt) {
        LogCapture log;
        EXPECT_EQ(AssetManager::GetFont(assets, uuid), nullptr);
        ASSERT_FALSE(log.lines.empty());
        EXPECT_EQ(log.lines.back().text, "[AssetManager] Failed to load: " + font);
        EXPECT_EQ(log.lines.back().level, LogLevel::Error);
    }

    // Clearing empties the texture cache; the asset lives on in the hands of its users.
    AssetManager::ClearAssetCaches(assets);
    EXPECT_EQ(AssetManager::GetTexture(assets, "fbo3"), nullptr);
    // One owner is left, the local variable, so the registry has given up its reference.
    EXPECT_EQ(replaced.use_count(), 1);
}
