#pragma once
// MPEG-1 Layer II audio decoder: frame headers, bit allocation, scale factors, requantisation
// and the polyphase synthesis filter bank.
#include <cstdint>

#include "video/mpeg1/Mpeg1.h"
#include "video/mpeg1/Mpeg1Demux.h"

namespace vesk::mpeg1 {

class AudioDecoder {
public:
    static constexpr int SamplesPerFrame = 1152;

    AudioDecoder();

    // Looks for the first frame header in `stream`, dropping what comes before it; true once it is known.
    bool ReadHeader(ElementaryStream& stream);
    int SampleRate() const { return sampleRate_; }
    int Channels() const { return channels_; }

    enum class Status { Samples, NeedData, Ended };
    Status Decode(ElementaryStream& stream, bool streamEnded);
    const Mpeg1Samples& Samples() const { return samples_; }
    void SetStartTime(double startTime) { startTime_ = startTime; }
    void Reset();

private:
    struct Header {
        int bitrate = 0; // kbit/s
        int sampleRate = 0;
        int channels = 0;
        int mode = 0;
        int modeExtension = 0;
        bool crc = false;
        std::size_t frameSize = 0;
    };
    static bool ParseHeader(const std::uint8_t* data, Header& header);
    void DecodeFrame(const std::uint8_t* data, const Header& header);
    void Synthesize(int channel, const float subbands[32], float* out);

    int sampleRate_ = 0;
    int channels_ = 0;
    float v_[2][1024] = {};
    int vOffset_[2] = {0, 0};
    float pcm_[SamplesPerFrame * 2] = {};
    Mpeg1Samples samples_;
    double startTime_ = 0.0;
    double lastTime_ = 0.0;
    bool decodedAny_ = false;
};

} // namespace vesk::mpeg1
