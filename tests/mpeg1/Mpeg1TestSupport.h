#pragma once
// Helpers of the MPEG-1 tests: clips made by ffmpeg in a temporary folder, ffmpeg's reference
// decodes, our decodes, and plane comparisons.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "video/mpeg1/Mpeg1.h"

namespace vesk::test {

// True when ffmpeg is installed; tests that need it skip themselves otherwise.
bool HaveFfmpeg();

// A temporary folder removed with its contents at the end of the test.
class ClipFolder {
public:
    ClipFolder();
    ~ClipFolder();
    ClipFolder(const ClipFolder&) = delete;
    ClipFolder& operator=(const ClipFolder&) = delete;
    std::filesystem::path Path(const std::string& name) const { return root_ / name; }

private:
    std::filesystem::path root_;
};

// Runs ffmpeg with `arguments` (quiet, overwriting); true on success.
bool RunFfmpeg(const std::string& arguments);
// Runs a shell command; its exit status and standard output.
int RunCommand(const std::string& command, std::string* output = nullptr);

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// One decoded picture as packed yuv420p planes (Y, then Cb, then Cr), as ffmpeg writes them.
struct DecodedFrame {
    double time = 0.0;
    std::vector<std::uint8_t> planes;
};

struct DecodedClip {
    bool opened = false;
    bool headersReady = false;
    int width = 0, height = 0;
    double rate = 0.0;
    double duration = 0.0;
    std::vector<DecodedFrame> frames;
};

// Every frame our decoder gives for the file, in display order (at most `limit`).
DecodedClip DecodeWithOurs(const std::filesystem::path& path, std::size_t limit = 100000);
// ffmpeg's decode of the file as yuv420p frames of width x height.
std::vector<std::vector<std::uint8_t>> DecodeWithFfmpeg(const std::filesystem::path& path, int width, int height,
                                                        const std::string& decoderOptions = "");
std::vector<std::uint8_t> PackPlanes(const Mpeg1Frame& frame);

struct Difference {
    int maxDifference = 0;
    double psnr = 0.0; // 99 when identical
};
Difference Compare(const std::vector<std::vector<std::uint8_t>>& ours,
                   const std::vector<std::vector<std::uint8_t>>& reference);

// Picture coding types (1 I, 2 P, 3 B, 4 D) and the largest f_code of the picture headers found in a file.
struct PictureSummary {
    std::vector<int> types;
    int largestFCode = 0;
    bool loadsIntraMatrix = false;
    bool loadsNonIntraMatrix = false;
};
PictureSummary SummarizePictures(const std::vector<std::uint8_t>& file);

} // namespace vesk::test
