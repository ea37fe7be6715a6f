/*
 * Turns clips into plain data that tests can compare byte by byte. A clip is produced by an ffmpeg
 * child process inside a ClipFolder, then decoded by our decoder or by ffmpeg; both paths end in
 * tightly packed Y, Cb, Cr frames, which Compare reduces to a largest error and a PSNR.
 * SummarizePictures scans the raw file instead, so a test can check which coding features a clip
 * really uses. Failures come back as empty results or status values, which the caller has to
 * check.
 */
#include "tests/mpeg1/Mpeg1TestSupport.h"

#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace vesk::test {

// Looks only at whether the configured path is non-empty; ffmpeg itself is not started here.
bool HaveFfmpeg() { return std::string(VESK_FFMPEG).size() > 0; }

ClipFolder::ClipFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vesk-mpeg1-XXXXXX").string();
    // mkdtemp replaces the X characters in place, hence the mutable string. On failure root_ stays
    // empty, and the destructor then removes nothing.
    if (mkdtemp(pattern.data())) root_ = pattern;
}

ClipFolder::~ClipFolder() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
}

// Appends to `output` without clearing it, so a caller reusing a string must empty it first.
// Returns -1 when the pipe cannot be opened or the shell does not exit normally.
int RunCommand(const std::string& command, std::string* output) {
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    char buffer[4096];
    std::size_t got;
    // Reads to the end even without an `output`, because a child could otherwise block on a full
    // pipe while pclose waits for it.
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        if (output) output->append(buffer, got);
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool RunFfmpeg(const std::string& arguments) {
    return RunCommand(std::string(VESK_FFMPEG) + " -nostdin -loglevel error -y " + arguments + " 2>&1") == 0;
}

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
    // A file that cannot be opened gives an empty vector, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Copies row by row to drop the stride padding; 96x64 gives 6144 + 1536 + 1536 = 9216 bytes. The
// copy stays valid after the decoder is closed.
std::vector<std::uint8_t> PackPlanes(const Mpeg1Frame& frame) {
    std::vector<std::uint8_t> out;
    for (const Mpeg1Plane* plane : {&frame.y, &frame.cb, &frame.cr})
        for (int row = 0; row < plane->height; ++row) {
            const std::uint8_t* line = plane->data + static_cast<std::ptrdiff_t>(row) * plane->stride;
            out.insert(out.end(), line, line + plane->width);
        }
    return out;
}

DecodedClip DecodeWithOurs(const std::filesystem::path& path, std::size_t limit) {
    DecodedClip clip;
    Mpeg1Decoder* decoder = OpenDecoder(std::fopen(path.c_str(), "rb"));
    if (!decoder) return clip;
    clip.opened = true;
    EnableVideo(decoder, true);
    clip.headersReady = HeadersReady(decoder);
    clip.width = PictureWidth(decoder);
    clip.height = PictureHeight(decoder);
    clip.rate = PictureRate(decoder);
    // Asked before the first frame is taken, so every decode made here also relies on the duration
    // scan restoring the read position.
    clip.duration = StreamDuration(decoder);
    while (clip.frames.size() < limit) {
        const Mpeg1Frame* frame = NextVideoFrame(decoder);
        if (!frame) break;
        clip.frames.push_back({frame->time, PackPlanes(*frame)});
    }
    CloseDecoder(decoder);
    return clip;
}

std::vector<std::vector<std::uint8_t>> DecodeWithFfmpeg(const std::filesystem::path& path, int width, int height,
                                                        const std::string& decoderOptions) {
    const std::filesystem::path raw = path.string() + ".ffmpeg.yuv";
    std::vector<std::vector<std::uint8_t>> frames;
    if (!RunFfmpeg(decoderOptions + " -i " + path.string() + " -f rawvideo -pix_fmt yuv420p " + raw.string()))
        return frames;
    const std::vector<std::uint8_t> bytes = ReadBytes(raw);
    // Chroma sides round up: 5x3 needs 15 + 2 * 3 * 2 = 27 bytes. An incomplete frame at the end
    // is dropped, and a zero size skips the loop, which would otherwise never advance.
    const std::size_t frameSize = static_cast<std::size_t>(width) * height + 2 * static_cast<std::size_t>((width + 1) / 2) * ((height + 1) / 2);
    for (std::size_t at = 0; frameSize > 0 && at + frameSize <= bytes.size(); at += frameSize)
        frames.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + frameSize));
    return frames;
}

Difference Compare(const std::vector<std::vector<std::uint8_t>>& ours,
                   const std::vector<std::vector<std::uint8_t>>& reference) {
    Difference d;
    double squared = 0.0, samples = 0.0;
    // Covers only the frames and bytes both sides have, so callers must compare the counts
    // separately. If every sample is off by 1, the PSNR is 10 * log10(65025), about 48.1 dB.
    for (std::size_t f = 0; f < std::min(ours.size(), reference.size()); ++f) {
        const std::size_t n = std::min(ours[f].size(), reference[f].size());
        for (std::size_t i = 0; i < n; ++i) {
            const int e = std::abs(static_cast<int>(ours[f][i]) - static_cast<int>(reference[f][i]));
            d.maxDifference = std::max(d.maxDifference, e);
            squared += static_cast<double>(e) * e;
        }
        samples += static_cast<double>(n);
    }
    d.psnr = squared > 0.0 ? 10.0 * std::log10(255.0 * 255.0 * samples / squared) : 99.0;
    return d;
}

PictureSummary SummarizePictures(const std::vector<std::uint8_t>& file) {
    PictureSummary summary;
    for (std::size_t i = 0; i + 12 < file.size(); ++i) {
        if (file[i] != 0 || file[i + 1] != 0 || file[i + 2] != 1) continue;
        const std::uint8_t* p = file.data() + i + 4;
        if (file[i + 3] == 0x00) {
            // temporal_reference(10) picture_coding_type(3) vbv_delay(16) then the f_codes.
            const std::uint64_t bits = (std::uint64_t{p[0]} << 32) | (std::uint64_t{p[1]} << 24) |
                                       (std::uint64_t{p[2]} << 16) | (std::uint64_t{p[3]} << 8) | p[4];
            // The 40 bits loaded put the type at bits 29 to 27, so a second byte of 0x10 gives
            // type 2. The forward f_code sits at bits 9 to 7 and the backward one, present only in
            // B pictures, at bits 5 to 3.
            const int type = static_cast<int>((bits >> 27) & 7);
            summary.types.push_back(type);
            if (type == 2 || type == 3) summary.largestFCode = std::max(summary.largestFCode, static_cast<int>((bits >> 7) & 7));
            if (type == 3) summary.largestFCode = std::max(summary.largestFCode, static_cast<int>((bits >> 3) & 7));
        } else if (file[i + 3] == 0xB3 && i + 4 + 72 < file.size()) {
            // 64 bits of sizes, rates and flags, then load_intra_quantizer_matrix.
            if (p[7] & 2) summary.loadsIntraMatrix = true;
            // A loaded intra matrix moves the next flag 64 bytes on, to the same bit of p[71]; the
            // size check above keeps that read inside the file.
            const bool nonIntra = (p[7] & 2) ? (p[7 + 64] & 1) : (p[7] & 1);
            if (nonIntra) summary.loadsNonIntraMatrix = true;
        }
    }
    return summary;
}

} // namespace vesk::test
