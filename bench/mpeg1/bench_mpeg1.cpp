// Decoding every frame of a 640x360 I/P/B clip of 10 s (with a Layer II sound track) and converting
// each to RGB24, as the video clip loader does, against FFmpeg's libavcodec decoder (one thread)
// plus swscale's conversion of the same file. A first pass checks that both sides produce the same
// frames (count, and planes within max difference 4 and PSNR 65 dB); then the rounds alternate
// between the two sides and each keeps its best round. Wall time and user-mode instructions
// (perf_event_open, or valgrind's count of one pass where the machine has no counters) are reported;
// the ratio is of wall times.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "video/mpeg1/Mpeg1.h"

namespace {

constexpr int Rounds = 7;
constexpr const char* ClipPath = VESK_MPEG1_BENCH_CLIP;

// Borrowed pointers into a decoder's own picture memory, with rows `stride` bytes apart. FFmpeg
// drops a frame's buffers at the next avcodec_receive_frame, so a visitor must copy what it wants
// to keep.
struct Planes {
    int width = 0, height = 0;
    const std::uint8_t* data[3] = {};
    int stride[3] = {};
};

// Our decoder: every frame in display order, converted to RGB.
class OurSide {
public:
    // Opens the clip afresh on each call, so every pass starts at the first frame and pays for
    // opening as well as decoding. An empty `visit` skips the hand-over of planes but still does
    // the RGB conversion.
    bool Run(const std::function<void(const Planes&)>& visit) {
        std::FILE* file = std::fopen(ClipPath, "rb");
        vesk::Mpeg1Decoder* decoder = vesk::OpenDecoder(file);
        if (!decoder) return false;
        vesk::EnableVideo(decoder, true);
        const int w = vesk::PictureWidth(decoder);
        const int h = vesk::PictureHeight(decoder);
        // The width is widened to size_t before multiplying, so the product is not formed in int.
        // At 640x360 this is 691200 bytes, in rows of 1920. The vector keeps its capacity between
        // passes, so later ones fill it without allocating.
        rgb_.assign(static_cast<std::size_t>(w) * h * 3, 0);
        frames_ = 0;
        while (const vesk::Mpeg1Frame* frame = vesk::NextVideoFrame(decoder)) {
            vesk::ConvertFrameToRGB(*frame, rgb_.data(), w * 3);
            ++frames_;
            if (visit) {
                Planes p;
                p.width = frame->width;
                p.height = frame->height;
                const vesk::Mpeg1Plane* planes[3] = {&frame->y, &frame->cb, &frame->cr};
                for (int i = 0; i < 3; ++i) {
                    p.data[i] = planes[i]->data;
                    p.stride[i] = planes[i]->stride;
                }
                visit(p);
            }
        }
        vesk::CloseDecoder(decoder);
        return true;
    }
    int Frames() const { return frames_; }

private:
    std::vector<std::uint8_t> rgb_;
    int frames_ = 0;
};

// FFmpeg: libavformat demuxing, libavcodec decoding on one thread, swscale to RGB24.
class FfmpegSide {
public:
    // Each setup step runs only while `ok` holds, so after a failure control falls through to the
    // single cleanup at the end. Only a failed avformat_open_input returns early, since it leaves
    // nothing to free.
    bool Run(const std::function<void(const Planes&)>& visit) {
        frames_ = 0;
        AVFormatContext* format = nullptr;
        if (avformat_open_input(&format, ClipPath, nullptr, nullptr) < 0) return false;
        bool ok = avformat_find_stream_info(format, nullptr) >= 0;
        const int stream = ok ? av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0) : -1;
        ok = ok && stream >= 0;
        const AVCodec* codec = ok ? avcodec_find_decoder(format->streams[stream]->codecpar->codec_id) : nullptr;
        AVCodecContext* context = codec ? avcodec_alloc_context3(codec) : nullptr;
        ok = ok && context && avcodec_parameters_to_context(context, format->streams[stream]->codecpar) >= 0;
        // Must be set before avcodec_open2, which is where the codec sets up its threads.
        if (ok) context->thread_count = 1;
        ok = ok && avcodec_open2(context, codec, nullptr) >= 0;
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        SwsContext* scaler = nullptr;
        // Takes every frame the decoder has ready, until it asks for more input or reports the
        // end. Emptying it after each packet also means the next avcodec_send_packet is not turned
        // away because output is still waiting.
        auto drain = [&]() {
            while (avcodec_receive_frame(context, frame) == 0) {
                // Size and pixel format are taken from the first decoded frame. The scaler and the
                // RGB buffer are then kept for the rest of the pass, which relies on the clip
                // holding one size and format throughout.
                if (!scaler) {
                    scaler = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                            frame->width, frame->height, AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr,
                                            nullptr, nullptr);
                    rgb_.assign(static_cast<std::size_t>(frame->width) * frame->height * 3, 0);
                }
                std::uint8_t* destination[1] = {rgb_.data()};
                const int destinationStride[1] = {frame->width * 3};
                sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, destination, destinationStride);
                ++frames_;
                if (visit) {
                    Planes p;
                    p.width = frame->width;
                    p.height = frame->height;
                    for (int i = 0; i < 3; ++i) {
                        p.data[i] = frame->data[i];
                        p.stride[i] = frame->linesize[i];
                    }
                    visit(p);
                }
            }
        };
        while (ok && av_read_frame(format, packet) >= 0) {
            // Packets of other streams, such as the sound track, are read but not decoded. The
            // unref below runs for them too, because av_read_frame hands over a new reference each
            // time.
            if (packet->stream_index == stream && avcodec_send_packet(context, packet) >= 0) drain();
            av_packet_unref(packet);
        }
        if (ok) {
            // A null packet tells the decoder that the input has ended. With B frames it holds
            // pictures back for reordering, and without this flush the last of them would be
            // missing from the count.
            avcodec_send_packet(context, nullptr);
            drain();
        }
        // These calls all accept null, so this one sequence serves both a full pass and one that
        // stopped partway through the setup.
        sws_freeContext(scaler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&context);
        avformat_close_input(&format);
        return ok;
    }
    int Frames() const { return frames_; }

private:
    std::vector<std::uint8_t> rgb_;
    int frames_ = 0;
};

// User-mode instructions retired by this thread, or -1 where the machine does not count them.
class InstructionCounter {
public:
    InstructionCounter() {
        // The braces zero the whole structure, which the kernel needs: it rejects an attr whose
        // reserved fields are not zero.
        perf_event_attr attr{};
        attr.type = PERF_TYPE_HARDWARE;
        attr.size = sizeof attr;
        attr.config = PERF_COUNT_HW_INSTRUCTIONS;
        // The counter is created stopped, so nothing is counted until Start enables it.
        attr.disabled = 1;
        attr.exclude_kernel = 1;
        attr.exclude_hv = 1;
        // Called through syscall because glibc has no wrapper for it. Pid 0 with cpu -1 follows
        // the calling thread on whichever CPU it runs; a refusal gives -1, which turns Start into
        // a no-op and makes Stop return -1.
        fd_ = static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
    }
    ~InstructionCounter() {
        if (fd_ >= 0) close(fd_);
    }
    bool Available() const { return fd_ >= 0; }
    void Start() {
        if (fd_ < 0) return;
        // Enabling resumes from the old value, so without the reset each round would include those
        // before it.
        ioctl(fd_, PERF_EVENT_IOC_RESET, 0);
        ioctl(fd_, PERF_EVENT_IOC_ENABLE, 0);
    }
    long long Stop() {
        if (fd_ < 0) return -1;
        ioctl(fd_, PERF_EVENT_IOC_DISABLE, 0);
        long long count = 0;
        // With no read_format flags set, the kernel returns a single 64-bit value, so any other
        // length counts as a failure.
        if (read(fd_, &count, sizeof count) != sizeof count) return -1;
        return count;
    }

private:
    int fd_ = -1;
};

// Plane-by-plane comparison of the two decodes, frame by frame in display order.
bool CheckSameFrames(OurSide& ours, FfmpegSide& reference) {
    // The two decoders run one after the other, so our whole clip is held in memory until the
    // reference pass. At 640x360 a packed frame takes 230400 + 2 * 57600 = 345600 bytes, about 104
    // MB for 300 frames.
    std::vector<std::vector<std::uint8_t>> ourFrames;
    int width = 0, height = 0;
    // Copies a frame into one tight buffer, Y then Cb then Cr, row by row so that stride padding
    // never enters the comparison. It also leaves the frame's size in `width` and `height` for the
    // report.
    auto pack = [&](const Planes& p) {
        width = p.width;
        height = p.height;
        std::vector<std::uint8_t> out;
        for (int i = 0; i < 3; ++i) {
            // Chroma is halved in both directions (4:2:0) and rounded up, so a luma width of 5 has
            // 3 chroma samples.
            const int w = i == 0 ? p.width : (p.width + 1) / 2;
            const int h = i == 0 ? p.height : (p.height + 1) / 2;
            for (int row = 0; row < h; ++row)
                out.insert(out.end(), p.data[i] + static_cast<std::ptrdiff_t>(row) * p.stride[i],
                           p.data[i] + static_cast<std::ptrdiff_t>(row) * p.stride[i] + w);
        }
        return out;
    };
    if (!ours.Run([&](const Planes& p) { ourFrames.push_back(pack(p)); })) {
        std::printf("our decoder could not open %s\n", ClipPath);
        return false;
    }
    std::size_t index = 0;
    int maxDifference = 0;
    double squaredError = 0.0;
    double samples = 0.0;
    bool sizesMatch = true;
    if (!reference.Run([&](const Planes& p) {
            const std::vector<std::uint8_t> theirs = pack(p);
            // Catches surplus reference frames and frames of another size. The index still
            // advances, so later frames stay paired with their counterparts; a reference that ends
            // early is caught by the frame counts below.
            if (index >= ourFrames.size() || theirs.size() != ourFrames[index].size()) {
                sizesMatch = false;
                ++index;
                return;
            }
            const std::vector<std::uint8_t>& mine = ourFrames[index++];
            for (std::size_t i = 0; i < mine.size(); ++i) {
                const int d = std::abs(static_cast<int>(mine[i]) - static_cast<int>(theirs[i]));
                maxDifference = std::max(maxDifference, d);
                squaredError += static_cast<double>(d) * d;
            }
            samples += static_cast<double>(mine.size());
        })) {
        std::printf("FFmpeg could not decode %s\n", ClipPath);
        return false;
    }
    // Peak 255 over the mean squared error of all planes together. An error of 1 in every sample
    // gives 48.1 dB; the 65 dB limit allows a mean squared error of about 0.02, or one sample in
    // 49 off by 1. Identical planes would divide by zero, so they get 99.
    const double psnr = squaredError > 0 ? 10.0 * std::log10(255.0 * 255.0 * samples / squaredError) : 99.0;
    std::printf("clip: %s (%dx%d)\n", ClipPath, width, height);
    std::printf("frames: ours %d, FFmpeg %d\n", ours.Frames(), reference.Frames());
    std::printf("planes: max difference %d, PSNR %.2f dB\n", maxDifference, psnr);
    // The fixed 300 rejects two decodes that agree but both stop early, for instance at frame 200.
    if (ours.Frames() != reference.Frames() || ours.Frames() != 300 || !sizesMatch) {
        std::printf("the two decodes do not have the same frames\n");
        return false;
    }
    if (maxDifference > 4 || psnr < 65.0) {
        std::printf("the decoded planes differ beyond the tolerance (max 4, PSNR 65 dB)\n");
        return false;
    }
    return true;
}

// The starting time loses to any real round, and -1 marks instructions as not counted.
struct Best {
    double seconds = 1e30;
    long long instructions = -1;
};

template <typename Side>
bool TimeRound(Side& side, InstructionCounter& counter, Best& best) {
    counter.Start();
    const auto start = std::chrono::steady_clock::now();
    // The null visitor keeps the copying and comparing of planes out of the measurement. Opening
    // the file, demuxing and closing are inside it for both sides.
    const bool ok = side.Run(nullptr);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long long instructions = counter.Stop();
    if (!ok || side.Frames() != 300) return false;
    if (seconds < best.seconds) best.seconds = seconds;
    // Time and instructions keep their minima separately, so they may come from different rounds.
    // A -1 from the counter must not win as the smallest value.
    if (instructions >= 0 && (best.instructions < 0 || instructions < best.instructions)) best.instructions = instructions;
    return true;
}

} // namespace

// Without hardware counters, valgrind counts the instructions of one pass of each side, run as a
// child process of this program (so both include the same process start-up). -1 when unavailable.
long long ValgrindInstructions(const char* side) {
    char self[4096];
    // readlink does not terminate the string, so one byte is held back for the zero written below.
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return -1;
    self[length] = 0;
    // Valgrind reports on stderr while popen captures only stdout, hence the redirection. The
    // profile itself is discarded; only the summary line is wanted.
    const std::string command = std::string("valgrind --tool=callgrind --callgrind-out-file=/dev/null ") + self +
                                " --one-pass " + side + " 2>&1";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    long long collected = -1;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe)) {
        const char* at = std::strstr(line, "Collected : ");
        // Skips the 12 characters of the label, so "Collected : 1234" yields 1234.
        if (at) collected = std::atoll(at + 12);
    }
    // The child exits with 0 only after decoding all 300 frames, so a count from a broken pass is
    // dropped.
    return pclose(pipe) == 0 ? collected : -1;
}

int main(int argc, char** argv) {
    av_log_set_level(AV_LOG_ERROR);
    OurSide ours;
    FfmpegSide reference;
    // The child side of ValgrindInstructions: one pass without checks or timing, its result given
    // by the exit status. Any name other than "ours" selects FFmpeg.
    if (argc == 3 && std::strcmp(argv[1], "--one-pass") == 0) {
        const bool ok = std::strcmp(argv[2], "ours") == 0 ? ours.Run(nullptr) && ours.Frames() == 300
                                                          : reference.Run(nullptr) && reference.Frames() == 300;
        return ok ? 0 : 1;
    }
    if (!CheckSameFrames(ours, reference)) return 1;

    InstructionCounter counter;
    Best ourBest, referenceBest;
    for (int round = 0; round < Rounds; ++round) {
        if (!TimeRound(ours, counter, ourBest) || !TimeRound(reference, counter, referenceBest)) {
            std::printf("a timed round did not decode all 300 frames\n");
            return 1;
        }
    }
    std::printf("ours:   %.1f ms wall (best of %d)", ourBest.seconds * 1e3, Rounds);
    if (ourBest.instructions >= 0) std::printf(", %.1f M instructions", ourBest.instructions / 1e6);
    std::printf("\nFFmpeg: %.1f ms wall (best of %d)", referenceBest.seconds * 1e3, Rounds);
    if (referenceBest.instructions >= 0) std::printf(", %.1f M instructions", referenceBest.instructions / 1e6);
    std::printf("\n");
    if (counter.Available()) {
        std::printf("instruction ratio: %.3f\n", static_cast<double>(ourBest.instructions) / referenceBest.instructions);
    } else {
        const long long ourCount = ValgrindInstructions("ours");
        // A pass under valgrind is slow, so the second is not started when the first gave no
        // count.
        const long long referenceCount = ourCount > 0 ? ValgrindInstructions("ffmpeg") : -1;
        if (ourCount > 0 && referenceCount > 0)
            std::printf("instructions (valgrind, one whole pass in a process of its own): ours %.1f M, FFmpeg %.1f M, "
                        "ratio %.3f\n",
                        ourCount / 1e6, referenceCount / 1e6, static_cast<double>(ourCount) / referenceCount);
        else
            std::printf("instructions: not counted (no perf_event_open counters here, and valgrind is not usable)\n");
    }
    // Below 1 means our side is faster: 90 ms against 120 ms gives 0.750.
    std::printf("ratio: %.3f\n", ourBest.seconds / referenceBest.seconds);
    return 0;
}
