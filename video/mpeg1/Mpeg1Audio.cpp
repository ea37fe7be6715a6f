/*
 * Turns the bytes of a Layer II elementary stream into interleaved float samples, one frame at a
 * time. Decode finds a frame header, waits until the whole frame is buffered, has DecodeFrame
 * unpack it and works out its time. DecodeFrame reads allocations, selections, scale factors and
 * samples in the order their bits come, then passes 32 subband values at a time to Synthesize. The
 * filter history carries over between frames, so frames must be decoded in stream order, with
 * Reset called after a jump.
 */
#include "video/mpeg1/Mpeg1Audio.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "video/mpeg1/Mpeg1Bits.h"

namespace vesk::mpeg1 {

namespace {

constexpr int Bitrates[15] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
constexpr int SampleRates[3] = {44100, 48000, 32000};
constexpr int SingleChannel = 3;
constexpr int JointStereo = 1;

// Quantisation classes: the number of levels and, for the grouped ones, the bits of a codeword
// that carries three samples.
struct QuantClass {
    int levels;
    int bits;
    bool grouped;
};
// Allocation rows refer to these classes by position, so the order must not change. A grouped
// codeword holds three digits in base `levels`: 3 levels give 27 combinations, which fit in 5
// bits.
constexpr QuantClass QuantClasses[17] = {
    {3, 5, true},    {5, 7, true},    {7, 3, false},    {9, 10, true},    {15, 4, false},   {31, 5, false},
    {63, 6, false},  {127, 7, false}, {255, 8, false},  {511, 9, false},  {1023, 10, false}, {2047, 11, false},
    {4095, 12, false}, {8191, 13, false}, {16383, 14, false}, {32767, 15, false}, {65535, 16, false}};

// One row of a bit-allocation table: bits of the allocation field and the class of each value 1...
struct AllocationRow {
    int bits;
    std::int8_t classes[15];
};
// A field value v above 0 selects classes[v - 1]; 0 means the subband is silent. In RowHigh, value
// 7 picks class 16, with 65535 levels and 16 bits per sample.
constexpr AllocationRow RowLow = {4, {0, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
constexpr AllocationRow RowMiddle = {4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16}};
constexpr AllocationRow RowHigh = {3, {0, 1, 2, 3, 4, 5, 16}};
constexpr AllocationRow RowTop = {2, {0, 1, 16}};
constexpr AllocationRow RowNarrowLow = {4, {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}};
constexpr AllocationRow RowNarrowHigh = {3, {0, 1, 3, 4, 5, 6, 7}};

struct AllocationTable {
    int subbands;
    const AllocationRow* rows[32];
};

constexpr AllocationTable MakeWideTable(int subbands) {
    AllocationTable t{subbands, {}};
    for (int sb = 0; sb < 32; ++sb)
        t.rows[sb] = sb < 3 ? &RowLow : sb < 11 ? &RowMiddle : sb < 23 ? &RowHigh : &RowTop;
    return t;
}
constexpr AllocationTable MakeNarrowTable(int subbands) {
    AllocationTable t{subbands, {}};
    for (int sb = 0; sb < 32; ++sb) t.rows[sb] = sb < 2 ? &RowNarrowLow : &RowNarrowHigh;
    return t;
}
constexpr AllocationTable TableA = MakeWideTable(27);
constexpr AllocationTable TableB = MakeWideTable(30);
constexpr AllocationTable TableC = MakeNarrowTable(8);
constexpr AllocationTable TableD = MakeNarrowTable(12);

// The rate counts per channel: 128 kbit/s stereo is 64 and gets TableA with 27 subbands, 192
// stereo at 44100 Hz is 96 and gets TableB with 30. The table sets the width of the allocation
// fields, so a wrong choice would put the rest of the frame out of step.
const AllocationTable& ChooseTable(int sampleRate, int bitratePerChannel) {
    if (bitratePerChannel <= 48) return sampleRate == 32000 ? TableD : TableC;
    if (bitratePerChannel <= 80) return TableA;
    return sampleRate == 48000 ? TableA : TableB;
}

// Synthesis window D[0 ... 256] in units of 2^-16; the rest follows from its symmetry.
constexpr std::int32_t WindowHalf[257] = {
    0,      -1,     -1,     -1,     -1,     -1,     -1,     -2,     -2,     -2,     -2,     -3,     -3,
    -4,     -4,     -5,     -5,     -6,     -7,     -7,     -8,     -9,     -10,    -11,    -13,    -14,
    -16,    -17,    -19,    -21,    -24,    -26,    -29,    -31,    -35,    -38,    -41,    -45,    -49,
    -53,    -58,    -63,    -68,    -73,    -79,    -85,    -91,    -97,    -104,   -111,   -117,   -125,
    -132,   -139,   -147,   -154,   -161,   -169,   -176,   -183,   -190,   -196,   -202,   -208,   213,
    218,    222,    225,    227,    228,    228,    227,    224,    221,    215,    208,    200,    189,
    177,    163,    146,    127,    106,    83,     57,     29,     -2,     -36,    -72,    -111,   -153,
    -197,   -244,   -294,   -347,   -401,   -459,   -519,   -581,   -645,   -711,   -779,   -848,   -919,
    -991,   -1064,  -1137,  -1210,  -1283,  -1356,  -1428,  -1498,  -1567,  -1634,  -1698,  -1759,  -1817,
    -1870,  -1919,  -1962,  -2001,  -2032,  -2057,  -2075,  -2085,  -2087,  -2080,  -2063,  2037,   2000,
    1952,   1893,   1822,   1739,   1644,   1535,   1414,   1280,   1131,   970,    794,    605,    402,
    185,    -45,    -288,   -545,   -814,   -1095,  -1388,  -1692,  -2006,  -2330,  -2663,  -3004,  -3351,
    -3705,  -4063,  -4425,  -4788,  -5153,  -5517,  -5879,  -6237,  -6589,  -6935,  -7271,  -7597,  -7910,
    -8209,  -8491,  -8755,  -8998,  -9219,  -9416,  -9585,  -9727,  -9838,  -9916,  -9959,  -9966,  -9935,
    -9863,  -9750,  -9592,  -9389,  -9139,  -8840,  -8492,  -8092,  -7640,  -7134,  6574,   5959,   5288,
    4561,   3776,   2935,   2037,   1082,   70,     -998,   -2122,  -3300,  -4533,  -5818,  -7154,  -8540,
    -9975,  -11455, -12980, -14548, -16155, -17799, -19478, -21189, -22929, -24694, -26482, -28289, -30112,
    -31947, -33791, -35640, -37489, -39336, -41176, -43006, -44821, -46617, -48390, -50137, -51853, -53534,
    -55178, -56778, -58333, -59838, -61289, -62684, -64019, -65290, -66494, -67629, -68692, -69679, -70590,
    -71420, -72169, -72835, -73415, -73908, -74313, -74630, -74856, -74992, 75038};

struct SynthesisTables {
    float window[512];
    float matrix[64][32]; // cos((16 + i)(2k + 1) pi / 64)
    float scalefactors[64];
    SynthesisTables() {
        for (int i = 0; i <= 256; ++i) window[i] = static_cast<float>(WindowHalf[i]) / 65536.0f;
        // Mirrors the first half around 256 with the sign turned, except at multiples of 64:
        // window[257] is -window[255], window[320] is +window[192].
        for (int i = 257; i < 512; ++i) window[i] = (i % 64 == 0 ? 1.0f : -1.0f) * window[512 - i];
        const double pi = 3.14159265358979323846;
        for (int i = 0; i < 64; ++i)
            for (int k = 0; k < 32; ++k)
                matrix[i][k] = static_cast<float>(std::cos((16 + i) * (2 * k + 1) * pi / 64.0));
        // Three steps halve the factor: index 0 is 2.0, 3 is 1.0, 6 is 0.5. With 0 stored at 63,
        // any 6-bit value from the stream is a valid index.
        for (int i = 0; i < 63; ++i) scalefactors[i] = static_cast<float>(2.0 * std::pow(2.0, -i / 3.0));
        scalefactors[63] = 0.0f;
    }
};

const SynthesisTables& Tables() {
    static const SynthesisTables tables;
    return tables;
}

} // namespace

// Builds the shared tables now, so that the first decoded frame does not bear the cost.
AudioDecoder::AudioDecoder() { Tables(); }

// Needs four readable bytes at `data`; `header` is left untouched unless all checks pass.
bool AudioDecoder::ParseHeader(const std::uint8_t* data, Header& header) {
    // Sync word, MPEG-1, Layer II.
    if (data[0] != 0xFF || (data[1] & 0xFE) != 0xFC) return false;
    const int bitrateIndex = data[2] >> 4;
    const int rateIndex = (data[2] >> 2) & 3;
    // Bit rate index 15 and sample rate index 3 lie beyond the tables; index 0 carries no bit rate
    // to compute a frame size from.
    if (bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) return false;
    // The bit is inverted: 0 announces a 16-bit check word after the header.
    header.crc = !(data[1] & 1);
    header.bitrate = Bitrates[bitrateIndex];
    header.sampleRate = SampleRates[rateIndex];
    header.mode = data[3] >> 6;
    header.modeExtension = (data[3] >> 4) & 3;
    header.channels = header.mode == SingleChannel ? 1 : 2;
    const bool padding = (data[2] >> 1) & 1;
    // 1152 samples at 8 bits per byte give 144 x bit rate / sample rate, and the further factor
    // 1000 is for kbit/s. 128 kbit/s at 44100 Hz truncates to 417 bytes, 418 with padding.
    header.frameSize = static_cast<std::size_t>(144000 * header.bitrate / header.sampleRate + (padding ? 1 : 0));
    return true;
}

// The header found stays in the stream, because Decode parses it again with its frame. On failure
// up to three trailing bytes stay too, since a header may be split between two appends. Once the
// rate is known, calls return without touching the stream.
bool AudioDecoder::ReadHeader(ElementaryStream& stream) {
    if (sampleRate_ > 0) return true;
    const std::uint8_t* data = stream.Data();
    std::size_t at = stream.Begin();
    for (; at + 4 <= stream.End(); ++at) {
        Header header;
        if (ParseHeader(data + at, header)) {
            stream.SetBegin(at);
            sampleRate_ = header.sampleRate;
            channels_ = header.channels;
            return true;
        }
    }
    stream.SetBegin(at); // nothing before the first frame header can be decoded
    return false;
}

// Clears the filter history, so that sound from before a jump does not ring into what follows, and
// the running time. Sample rate, channel count and start time are kept.
void AudioDecoder::Reset() {
    std::memset(v_, 0, sizeof v_);
    vOffset_[0] = vOffset_[1] = 0;
    decodedAny_ = false;
    lastTime_ = 0.0;
}

// Yields at most one frame per call, in pcm_, which the next decoded frame overwrites. After
// NeedData an incomplete frame is still in the stream, so the caller appends more and calls again.
AudioDecoder::Status AudioDecoder::Decode(ElementaryStream& stream, bool streamEnded) {
    for (;;) {
        const std::uint8_t* data = stream.Data();
        std::size_t at = stream.Begin();
        const std::size_t end = stream.End();
        Header header;
        while (at + 4 <= end && !ParseHeader(data + at, header)) ++at;
        if (at + 4 > end) {
            // The last three bytes may begin a header whose rest is still to come.
            stream.SetBegin(end >= 3 ? std::max(at, end - 3) : at);
            return streamEnded ? Status::Ended : Status::NeedData;
        }
        stream.SetBegin(at);
        if (at + header.frameSize > end) {
            if (!streamEnded) return Status::NeedData;
            stream.SetBegin(end); // a frame cut off by the end of the file is left out
            return Status::Ended;
        }
        const double pts = stream.TakeTimeStamp(stream.Base() + at);
        DecodeFrame(data + at, header);
        stream.SetBegin(at + std::max<std::size_t>(header.frameSize, 4));

        double time = 0.0;
        // A time stamp takes precedence. Without one the frame follows the previous one by a
        // frame's length, 1152 / 48000 = 0.024 s at 48000 Hz; the first frame after a reset then
        // gets 0.
        if (pts != NoTimeStamp)
            time = pts - startTime_;
        else if (decodedAny_)
            time = lastTime_ + static_cast<double>(SamplesPerFrame) / header.sampleRate;
        decodedAny_ = true;
        lastTime_ = time;
        if (sampleRate_ == 0) {
            sampleRate_ = header.sampleRate;
            channels_ = header.channels;
        }
        samples_.time = time;
        samples_.channels = header.channels;
        samples_.count = SamplesPerFrame;
        samples_.interleaved = pcm_;
        return Status::Samples;
    }
}

// Reads are not checked against frameSize, so `data` needs the readable padding that BitReader
// asks for. The next frame's position comes from the header, not from where reading stops here.
void AudioDecoder::DecodeFrame(const std::uint8_t* data, const Header& header) {
    // Starts behind the four header bytes; a check word is skipped without being compared.
    BitReader bits(data, 32);
    if (header.crc) bits.Skip(16);
    const int channels = header.channels;
    const AllocationTable& table = ChooseTable(header.sampleRate, header.bitrate / channels);
    const int subbands = table.subbands;
    // From `bound` up, both channels share one set of samples. Extensions 0 ... 3 give 4, 8, 12
    // and 16, capped by the table: with TableC, 3 gives 8.
    const int bound = header.mode == JointStereo ? std::min(4 + 4 * header.modeExtension, subbands) : subbands;

    int allocation[2][32] = {};
    for (int sb = 0; sb < subbands; ++sb) {
        const int fieldBits = table.rows[sb]->bits;
        if (sb < bound) {
            for (int ch = 0; ch < channels; ++ch) allocation[ch][sb] = static_cast<int>(bits.Read(fieldBits));
        } else {
            allocation[0][sb] = allocation[1][sb] = static_cast<int>(bits.Read(fieldBits));
        }
    }
    // Selections and scale factors are read per channel even in shared subbands, so each channel
    // keeps its own level there. Silent subbands take no bits here.
    int selection[2][32] = {};
    for (int sb = 0; sb < subbands; ++sb)
        for (int ch = 0; ch < channels; ++ch)
            if (allocation[ch][sb]) selection[ch][sb] = static_cast<int>(bits.Read(2));
    const SynthesisTables& tables = Tables();
    float scale[2][32][3] = {};
    for (int sb = 0; sb < subbands; ++sb) {
        for (int ch = 0; ch < channels; ++ch) {
            if (!allocation[ch][sb]) continue;
            float* s = scale[ch][sb];
            // The frame has three parts, each with a scale factor. The selection tells which share
            // one: 0 none, 1 the first two, 2 all three, 3 the last two.
            switch (selection[ch][sb]) {
            case 0:
                for (int part = 0; part < 3; ++part) s[part] = tables.scalefactors[bits.Read(6)];
                break;
            case 1:
                s[0] = s[1] = tables.scalefactors[bits.Read(6)];
                s[2] = tables.scalefactors[bits.Read(6)];
                break;
            case 2:
                s[0] = s[1] = s[2] = tables.scalefactors[bits.Read(6)];
                break;
            default:
                s[0] = tables.scalefactors[bits.Read(6)];
                s[1] = s[2] = tables.scalefactors[bits.Read(6)];
                break;
            }
        }
    }

    // 12 granules of 3 samples in 32 subbands make the 1152; four granules in a row use the same
    // scale factor part.
    for (int granule = 0; granule < 12; ++granule) {
        const int part = granule / 4;
        // Zeroed per granule, because silent subbands and those above the table are not written
        // while the filter bank takes all 32.
        float samples[2][3][32] = {};
        for (int sb = 0; sb < subbands; ++sb) {
            const int readChannels = sb < bound ? channels : 1;
            for (int ch = 0; ch < readChannels; ++ch) {
                const int a = allocation[ch][sb];
                if (!a) continue;
                const int classIndex = table.rows[sb]->classes[std::min(a, 15) - 1];
                const QuantClass& q = QuantClasses[classIndex];
                int codes[3];
                if (q.grouped) {
                    unsigned word = bits.Read(q.bits);
                    // The lowest digit is the first sample: with 3 levels, 14 splits into 2, 1, 1.
                    // The remainder keeps codes below `levels` even for 27 ... 31, which no triple
                    // produces.
                    for (int& c : codes) {
                        c = static_cast<int>(word % static_cast<unsigned>(q.levels));
                        word /= static_cast<unsigned>(q.levels);
                    }
                } else {
                    for (int& c : codes) c = static_cast<int>(bits.Read(q.bits));
                }
                for (int i = 0; i < 3; ++i) {
                    // Centres the codes on zero: 3 levels give -2/3, 0 and 2/3.
                    const float fraction = static_cast<float>(2 * codes[i] - q.levels + 1) / static_cast<float>(q.levels);
                    samples[ch][i][sb] = fraction * scale[ch][sb][part];
                    if (readChannels == 1 && channels == 2) samples[1][i][sb] = fraction * scale[1][sb][part];
                }
            }
        }
        for (int i = 0; i < 3; ++i) {
            const int slot = granule * 3 + i;
            for (int ch = 0; ch < channels; ++ch) {
                float out[32];
                Synthesize(ch, samples[ch][i], out);
                for (int j = 0; j < 32; ++j) pcm_[(slot * 32 + j) * channels + ch] = out[j];
            }
        }
    }
}

// Turns one value per subband into 32 output samples. The channel's ring holds 16 vectors of 64
// values, and each output draws on all of them, so calls must come once per slot in time order.
void AudioDecoder::Synthesize(int channel, const float subbands[32], float* out) {
    const SynthesisTables& tables = Tables();
    float* v = v_[channel];
    int& offset = vOffset_[channel];
    // The newest vector overwrites the oldest: from 0 the offset moves to 960. It stays a multiple
    // of 64, so the writes below need no wrap, unlike the reads.
    offset = (offset - 64) & 1023;
    for (int i = 0; i < 64; ++i) {
        float sum = 0.0f;
        for (int k = 0; k < 32; ++k) sum += tables.matrix[i][k] * subbands[k];
        v[offset + i] = sum;
    }
    for (int j = 0; j < 32; ++j) {
        float sum = 0.0f;
        // Counting from the newest vector, even ones give their first half and odd ones their
        // second, hence the 96.
        for (int i = 0; i < 8; ++i) {
            sum += v[(offset + 128 * i + j) & 1023] * tables.window[64 * i + j];
            sum += v[(offset + 128 * i + 96 + j) & 1023] * tables.window[64 * i + 32 + j];
        }
        out[j] = sum;
    }
}

} // namespace vesk::mpeg1
