// The vesk-mpeg1 command: what it prints, the raw files it writes, and its errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/mpeg1/Mpeg1TestSupport.h"

namespace vesk::test {
namespace {

const std::string Tool = VESK_MPEG1_TOOL;

// Runs the command as a separate process and checks its report, its file sizes and its last
// picture against a decode made in this process.
TEST(ToolTest, PrintsTheClipAndWritesFramesAndSound) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    ClipFolder folder;
    const std::filesystem::path clip = folder.Path("clip.mpg");
    ASSERT_TRUE(RunFfmpeg("-f lavfi -i sine=frequency=440:sample_rate=44100 -f lavfi -i testsrc2=size=96x64:rate=25 "
                          "-frames:v 15 -shortest -c:v mpeg1video -bf 2 -c:a mp2 -ac 2 -f mpeg " + clip.string()));
    const std::filesystem::path yuv = folder.Path("out.yuv"), rgb = folder.Path("out.rgb"), pcm = folder.Path("out.pcm");
    std::string output;
    ASSERT_EQ(RunCommand(Tool + " " + clip.string() + " --yuv " + yuv.string() + " --rgb " + rgb.string() + " --pcm " +
                             pcm.string() + " 2>&1",
                         &output),
              0)
        << output;
    EXPECT_NE(output.find("size: 96x64\n"), std::string::npos) << output;
    EXPECT_NE(output.find("frame rate: 25.000\n"), std::string::npos) << output;
    // The last of 15 frames starts at 14 / 25 = 0.56 s; that duration times the rate gives 14, one
    // less than the number decoded.
    EXPECT_NE(output.find("duration: 0.5600 s\n"), std::string::npos) << output;
    EXPECT_NE(output.find("frame count: 14\n"), std::string::npos) << output;
    EXPECT_NE(output.find("decoded frames: 15\n"), std::string::npos) << output;
    EXPECT_NE(output.find("audio: 44100 Hz, 2 channels"), std::string::npos) << output;

    // Planar 4:2:0 takes 1.5 bytes per pixel and RGB takes 3, with no row padding: 138240 and
    // 276480 bytes.
    EXPECT_EQ(std::filesystem::file_size(yuv), 15u * 96 * 64 * 3 / 2);
    EXPECT_EQ(std::filesystem::file_size(rgb), 15u * 96 * 64 * 3);
    const DecodedClip ours = DecodeWithOurs(clip);
    ASSERT_EQ(ours.frames.size(), 15u);
    EXPECT_EQ(ReadBytes(yuv).size(), 15 * ours.frames[0].planes.size());
    const std::vector<std::uint8_t> written = ReadBytes(yuv);
    // Comparing the tail of the file with frame 14 shows that the final picture was written, and
    // written last.
    EXPECT_TRUE(std::equal(ours.frames[14].planes.begin(), ours.frames[14].planes.end(),
                           written.end() - static_cast<std::ptrdiff_t>(ours.frames[14].planes.size())));
    // The 10 skips the text "channels, " so that stoul starts at the sample count.
    const std::size_t samples = std::stoul(output.substr(output.find("channels, ") + 10));
    // An MPEG Layer II frame holds 1152 samples per channel, so only whole frames may be counted.
    EXPECT_EQ(samples % 1152, 0u);
    // The count is per channel: two channels of two bytes each make 4608 bytes per audio frame.
    EXPECT_EQ(std::filesystem::file_size(pcm), samples * 2 * 2);
}

TEST(ToolTest, FailsWithTheFileNameForMissingAndForeignFiles) {
    ClipFolder folder;
    const std::filesystem::path missing = folder.Path("missing.mpg");
    std::string output;
    // Error output is merged in because RunCommand captures standard output only. The name check
    // matters too, since a command that never started would also return nonzero.
    EXPECT_NE(RunCommand(Tool + " " + missing.string() + " 2>&1", &output), 0);
    EXPECT_NE(output.find(missing.string()), std::string::npos) << output;

    const std::filesystem::path text = folder.Path("notes.mpg");
    // This file exists but is no MPEG stream, so the failure has to come from its content.
    WriteBytes(text, {'h', 'e', 'l', 'l', 'o', '\n'});
    // RunCommand appends, so without this an earlier message could satisfy the next search.
    output.clear();
    EXPECT_NE(RunCommand(Tool + " " + text.string() + " 2>&1", &output), 0);
    EXPECT_NE(output.find(text.string()), std::string::npos) << output;

    output.clear();
    EXPECT_NE(RunCommand(Tool + " 2>&1", &output), 0);
    EXPECT_NE(output.find("usage"), std::string::npos) << output;
}

} // namespace
} // namespace vesk::test
