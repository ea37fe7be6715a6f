/*
 * Turns the bytes of an MPEG-1 video elementary stream into frames in display order. Decode walks
 * the stream from start code to start code: a picture header picks a buffer, the slices after it
 * are decoded into that buffer macroblock by macroblock, and the next unit that is not a slice
 * closes the picture. A macroblock is predicted from up to two reference pictures and then gets
 * its transformed residual added, or is written directly when intra coded. Quantiser scale, DC
 * predictors and motion vectors are members carried from one macroblock to the next and reset per
 * slice, so macroblocks must be decoded in stream order. A sequence header has to be accepted
 * before any picture is.
 */
#include "video/mpeg1/Mpeg1Video.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "video/mpeg1/Mpeg1Idct.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vesk::mpeg1 {

namespace {

constexpr std::uint8_t PictureStartCode = 0x00;
// The slice codes double as row numbers: code 1 is the top macroblock row, and Decode passes the
// code to DecodeSlice as its row.
constexpr std::uint8_t FirstSliceCode = 0x01;
constexpr std::uint8_t LastSliceCode = 0xAF;
constexpr std::uint8_t SequenceHeaderCode = 0xB3;
constexpr std::uint8_t SequenceEndCode = 0xB7;

// The values equal the three-bit type field of the picture header, which StartPicture compares
// with them directly.
enum PictureType { IntraCoded = 1, Predicted = 2, Bidirectional = 3, DcCoded = 4 };
// Independent bits that the macroblock type tables combine. DecodeMacroblock tests them one at a
// time.
enum MacroblockFlags { Quant = 1, MotionForward = 2, MotionBackward = 4, Pattern = 8, Intra = 16 };

// Scan position -> raster position.
constexpr std::uint8_t ZigZag[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Where the coefficient of each scan position is stored: the transform takes its coefficients
// column by column.
constexpr std::uint8_t Transposed(std::uint8_t raster) { return static_cast<std::uint8_t>((raster & 7) * 8 + (raster >> 3)); }
// The array sits in a struct because a function cannot return a bare array. Scan position 1 is
// raster 1 (horizontal frequency 1) and is stored at 1 * 8 + 0 = 8; scan position 2 is raster 8
// and is stored at 0 * 8 + 1 = 1.
constexpr auto MakeStorageOrder() {
    struct Table {
        std::uint8_t at[64];
    } table{};
    for (int i = 0; i < 64; ++i) table.at[i] = Transposed(ZigZag[i]);
    return table;
}
constexpr auto StorageOrder = MakeStorageOrder();

// Scan positions 0 ... 9 lie in the 4 x 4 lowest frequencies, where the transform does half the work.
constexpr int LowFrequencyScan = 10;

// Raster order.
constexpr std::uint8_t DefaultIntraMatrix[64] = {
    8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37, 19, 22, 26, 27, 29, 34,
    34, 38, 22, 22, 26, 27, 29, 34, 37, 40, 22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32,
    35, 40, 48, 58, 26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83};

// Indexed by the four-bit rate code, so all 16 values need an entry. A rate of 0.0 marks a code
// without a rate; Show then has no frame duration to add and repeats the last time.
constexpr double PictureRates[16] = {0.0, 24000.0 / 1001.0, 24.0, 25.0, 30000.0 / 1001.0, 30.0, 50.0,
                                     60000.0 / 1001.0, 60.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};

// Real increments end at 33, so 34 and 35 are free to mark the two special codes in the same
// table.
constexpr int AddressStuffing = 34;
constexpr int AddressEscape = 35;

// Distance from the previous macroblock address to the next coded one. The table is a
// function-local static, built at the first call and shared by all decoders afterwards.
const VlcTable& AddressIncrementCodes() {
    static const VlcTable table(11, {
        {"1", 1}, {"011", 2}, {"010", 3}, {"0011", 4}, {"0010", 5}, {"0001 1", 6}, {"0001 0", 7},
        {"0000 111", 8}, {"0000 110", 9}, {"0000 1011", 10}, {"0000 1010", 11}, {"0000 1001", 12},
        {"0000 1000", 13}, {"0000 0111", 14}, {"0000 0110", 15}, {"0000 0101 11", 16},
        {"0000 0101 10", 17}, {"0000 0101 01", 18}, {"0000 0101 00", 19}, {"0000 0100 11", 20},
        {"0000 0100 10", 21}, {"0000 0100 011", 22}, {"0000 0100 010", 23}, {"0000 0100 001", 24},
        {"0000 0100 000", 25}, {"0000 0011 111", 26}, {"0000 0011 110", 27}, {"0000 0011 101", 28},
        {"0000 0011 100", 29}, {"0000 0011 011", 30}, {"0000 0011 010", 31}, {"0000 0011 001", 32},
        {"0000 0011 000", 33}, {"0000 0001 111", AddressStuffing}, {"0000 0001 000", AddressEscape},
    });
    return table;
}

// The flags of a macroblock, coded differently for each picture type. All four tables are built by
// the first call whatever type it asks for. In a predicted picture "01" gives Pattern without
// MotionForward: a residual on top of a prediction with a zero vector.
const VlcTable& MacroblockTypeCodes(int pictureType) {
    static const VlcTable intra(2, {{"1", Intra}, {"01", Intra | Quant}});
    static const VlcTable predicted(6, {
        {"1", MotionForward | Pattern}, {"01", Pattern}, {"001", MotionForward}, {"0001 1", Intra},
        {"0001 0", Quant | MotionForward | Pattern}, {"0000 1", Quant | Pattern}, {"0000 01", Quant | Intra},
    });
    static const VlcTable bidirectional(6, {
        {"10", MotionForward | MotionBackward}, {"11", MotionForward | MotionBackward | Pattern},
        {"010", MotionBackward}, {"011", MotionBackward | Pattern}, {"0010", MotionForward},
        {"0011", MotionForward | Pattern}, {"0001 1", Intra},
        {"0001 0", Quant | MotionForward | MotionBackward | Pattern},
        {"0000 11", Quant | MotionForward | Pattern}, {"0000 10", Quant | MotionBackward | Pattern},
        {"0000 01", Quant | Intra},
    });
    static const VlcTable dcOnly(1, {{"1", Intra}});
    // IntraCoded takes the default branch.
    switch (pictureType) {
    case Predicted: return predicted;
    case Bidirectional: return bidirectional;
    case DcCoded: return dcOnly;
    default: return intra;
    }
}

// Bit 32 >> block is set for a block that has coefficients: 32, 16, 8 and 4 for the luminance
// blocks, 2 for Cb and 1 for Cr. 60 is binary 111100, all four luminance blocks and no
// chrominance. There is no code for 0, since a macroblock without coefficients has a type without
// Pattern.
const VlcTable& CodedBlockPatternCodes() {
    static const VlcTable table(9, {
        {"111", 60}, {"1101", 4}, {"1100", 8}, {"1011", 16}, {"1010", 32}, {"1001 1", 12},
        {"1001 0", 48}, {"1000 1", 20}, {"1000 0", 40}, {"0111 1", 28}, {"0111 0", 44},
        {"0110 1", 52}, {"0110 0", 56}, {"0101 1", 1}, {"0101 0", 61}, {"0100 1", 2}, {"0100 0", 62},
        {"0011 11", 24}, {"0011 10", 36}, {"0011 01", 3}, {"0011 00", 63}, {"0010 111", 5},
        {"0010 110", 9}, {"0010 101", 17}, {"0010 100", 33}, {"0010 011", 6}, {"0010 010", 10},
        {"0010 001", 18}, {"0010 000", 34}, {"0001 1111", 7}, {"0001 1110", 11}, {"0001 1101", 19},
        {"0001 1100", 35}, {"0001 1011", 13}, {"0001 1010", 49}, {"0001 1001", 21}, {"0001 1000", 41},
        {"0001 0111", 14}, {"0001 0110", 50}, {"0001 0101", 22}, {"0001 0100", 42}, {"0001 0011", 15},
        {"0001 0010", 51}, {"0001 0001", 23}, {"0001 0000", 43}, {"0000 1111", 25}, {"0000 1110", 37},
        {"0000 1101", 26}, {"0000 1100", 38}, {"0000 1011", 29}, {"0000 1010", 45}, {"0000 1001", 53},
        {"0000 1000", 57}, {"0000 0111", 30}, {"0000 0110", 46}, {"0000 0101", 54}, {"0000 0100", 58},
        {"0000 0011 1", 31}, {"0000 0011 0", 47}, {"0000 0010 1", 55}, {"0000 0010 0", 59},
        {"0000 0001 1", 27}, {"0000 0001 0", 39},
    });
    return table;
}

// Codes followed by a sign bit: the table holds both signs.
std::vector<VlcCode> WithSigns(std::initializer_list<VlcCode> codes, int (*negate)(int)) {
    std::vector<VlcCode> out;
    // {"01", 1} becomes "010" for 1 and "011" for -1, so one table lookup yields the level
    // together with its sign.
    for (const VlcCode& code : codes) {
        out.push_back({code.bits + "0", code.value});
        out.push_back({code.bits + "1", negate(code.value)});
    }
    return out;
}

// Signed motion codes from -16 to 16. They count steps whose size depends on the picture's f code;
// DecodeMotionVector does the scaling.
const VlcTable& MotionCodes() {
    static const VlcTable table = [] {
        std::vector<VlcCode> codes = WithSigns(
            {{"01", 1}, {"001", 2}, {"0001", 3}, {"0000 11", 4}, {"0000 101", 5}, {"0000 100", 6},
             {"0000 011", 7}, {"0000 0101 1", 8}, {"0000 0101 0", 9}, {"0000 0100 1", 10},
             {"0000 0100 01", 11}, {"0000 0100 00", 12}, {"0000 0011 11", 13}, {"0000 0011 10", 14},
             {"0000 0011 01", 15}, {"0000 0011 00", 16}},
            [](int v) { return -v; });
        // Zero has no sign bit, so it is added after the signed codes have been doubled.
        codes.push_back({"1", 0});
        return VlcTable(11, codes);
    }();
    return table;
}

// The value is the number of bits of the DC difference that follow the code; 0 means the DC term
// equals its predictor.
const VlcTable& DcSizeLuminanceCodes() {
    static const VlcTable table(7, {{"100", 0}, {"00", 1}, {"01", 2}, {"101", 3}, {"110", 4}, {"1110", 5},
                                    {"1111 0", 6}, {"1111 10", 7}, {"1111 110", 8}});
    return table;
}

const VlcTable& DcSizeChrominanceCodes() {
    static const VlcTable table(8, {{"00", 0}, {"01", 1}, {"10", 2}, {"110", 3}, {"1110", 4}, {"1111 0", 5},
                                    {"1111 10", 6}, {"1111 110", 7}, {"1111 1110", 8}});
    return table;
}

// A coefficient code's value is (run << 8) | sign | magnitude of the level; runs of 64 and 65 stand
// for the end of the block and for the escape code.
constexpr int Coefficient(int run, int magnitude) { return (run << 8) | magnitude; }
// Bit 7 is free for the sign because the largest magnitude with a code of its own is 40; larger
// levels use the escape code.
constexpr int NegativeCoefficient = 0x80;
// A block has 64 coefficients, so a run in a real code stays below 64 and these two values cannot
// collide with one.
constexpr int EndOfBlock = 64 << 8;
constexpr int CoefficientEscape = 65 << 8;

// Run and level pairs with their sign. "0101" (run 2, level 1) yields "01010" with value 0x201 and
// "01011" with value 0x281.
const VlcTable& CoefficientCodes() {
    static const VlcTable table = [] {
        std::vector<VlcCode> codes = WithSigns(
            {
                {"11", Coefficient(0, 1)}, {"011", Coefficient(1, 1)}, {"0100", Coefficient(0, 2)},
                {"0101", Coefficient(2, 1)}, {"0010 1", Coefficient(0, 3)}, {"0011 1", Coefficient(3, 1)},
                {"0011 0", Coefficient(4, 1)}, {"0001 10", Coefficient(1, 2)}, {"0001 11", Coefficient(5, 1)},
                {"0001 01", Coefficient(6, 1)}, {"0001 00", Coefficient(7, 1)}, {"0000 110", Coefficient(0, 4)},
                {"0000 100", Coefficient(2, 2)}, {"0000 111", Coefficient(8, 1)}, {"0000 101", Coefficient(9, 1)},
                {"0010 0110", Coefficient(0, 5)}, {"0010 0001", Coefficient(0, 6)}, {"0010 0101", Coefficient(1, 3)},
                {"0010 0100", Coefficient(3, 2)}, {"0010 0111", Coefficient(10, 1)}, {"0010 0011", Coefficient(11, 1)},
                {"0010 0010", Coefficient(12, 1)}, {"0010 0000", Coefficient(13, 1)},
                {"0000 0010 10", Coefficient(0, 7)}, {"0000 0011 00", Coefficient(1, 4)},
                {"0000 0010 11", Coefficient(2, 3)}, {"0000 0011 11", Coefficient(4, 2)},
                {"0000 0010 01", Coefficient(5, 2)}, {"0000 0011 10", Coefficient(14, 1)},
                {"0000 0011 01", Coefficient(15, 1)}, {"0000 0010 00", Coefficient(16, 1)},
                {"0000 0001 1101", Coefficient(0, 8)}, {"0000 0001 1000", Coefficient(0, 9)},
                {"0000 0001 0011", Coefficient(0, 10)}, {"0000 0001 0000", Coefficient(0, 11)},
                {"0000 0001 1011", Coefficient(1, 5)}, {"0000 0001 0100", Coefficient(2, 4)},
                {"0000 0001 1100", Coefficient(3, 3)}, {"0000 0001 0010", Coefficient(4, 3)},
                {"0000 0001 1110", Coefficient(6, 2)}, {"0000 0001 0101", Coefficient(7, 2)},
                {"0000 0001 0001", Coefficient(8, 2)}, {"0000 0001 1111", Coefficient(17, 1)},
                {"0000 0001 1010", Coefficient(18, 1)}, {"0000 0001 1001", Coefficient(19, 1)},
                {"0000 0001 0111", Coefficient(20, 1)}, {"0000 0001 0110", Coefficient(21, 1)},
                {"0000 0000 1101 0", Coefficient(0, 12)}, {"0000 0000 1100 1", Coefficient(0, 13)},
                {"0000 0000 1100 0", Coefficient(0, 14)}, {"0000 0000 1011 1", Coefficient(0, 15)},
                {"0000 0000 1011 0", Coefficient(1, 6)}, {"0000 0000 1010 1", Coefficient(1, 7)},
                {"0000 0000 1010 0", Coefficient(2, 5)}, {"0000 0000 1001 1", Coefficient(3, 4)},
                {"0000 0000 1001 0", Coefficient(5, 3)}, {"0000 0000 1000 1", Coefficient(9, 2)},
                {"0000 0000 1000 0", Coefficient(10, 2)}, {"0000 0000 1111 1", Coefficient(22, 1)},
                {"0000 0000 1111 0", Coefficient(23, 1)}, {"0000 0000 1110 1", Coefficient(24, 1)},
                {"0000 0000 1110 0", Coefficient(25, 1)}, {"0000 0000 1101 1", Coefficient(26, 1)},
                {"0000 0000 0111 11", Coefficient(0, 16)}, {"0000 0000 0111 10", Coefficient(0, 17)},
                {"0000 0000 0111 01", Coefficient(0, 18)}, {"0000 0000 0111 00", Coefficient(0, 19)},
                {"0000 0000 0110 11", Coefficient(0, 20)}, {"0000 0000 0110 10", Coefficient(0, 21)},
                {"0000 0000 0110 01", Coefficient(0, 22)}, {"0000 0000 0110 00", Coefficient(0, 23)},
                {"0000 0000 0101 11", Coefficient(0, 24)}, {"0000 0000 0101 10", Coefficient(0, 25)},
                {"0000 0000 0101 01", Coefficient(0, 26)}, {"0000 0000 0101 00", Coefficient(0, 27)},
                {"0000 0000 0100 11", Coefficient(0, 28)}, {"0000 0000 0100 10", Coefficient(0, 29)},
                {"0000 0000 0100 01", Coefficient(0, 30)}, {"0000 0000 0100 00", Coefficient(0, 31)},
                {"0000 0000 0011 000", Coefficient(0, 32)}, {"0000 0000 0010 111", Coefficient(0, 33)},
                {"0000 0000 0010 110", Coefficient(0, 34)}, {"0000 0000 0010 101", Coefficient(0, 35)},
                {"0000 0000 0010 100", Coefficient(0, 36)}, {"0000 0000 0010 011", Coefficient(0, 37)},
                {"0000 0000 0010 010", Coefficient(0, 38)}, {"0000 0000 0010 001", Coefficient(0, 39)},
                {"0000 0000 0010 000", Coefficient(0, 40)}, {"0000 0000 0011 111", Coefficient(1, 8)},
                {"0000 0000 0011 110", Coefficient(1, 9)}, {"0000 0000 0011 101", Coefficient(1, 10)},
                {"0000 0000 0011 100", Coefficient(1, 11)}, {"0000 0000 0011 011", Coefficient(1, 12)},
                {"0000 0000 0011 010", Coefficient(1, 13)}, {"0000 0000 0011 001", Coefficient(1, 14)},
                {"0000 0000 0001 0011", Coefficient(1, 15)}, {"0000 0000 0001 0010", Coefficient(1, 16)},
                {"0000 0000 0001 0001", Coefficient(1, 17)}, {"0000 0000 0001 0000", Coefficient(1, 18)},
                {"0000 0000 0001 0100", Coefficient(6, 3)}, {"0000 0000 0001 1010", Coefficient(11, 2)},
                {"0000 0000 0001 1001", Coefficient(12, 2)}, {"0000 0000 0001 1000", Coefficient(13, 2)},
                {"0000 0000 0001 0111", Coefficient(14, 2)}, {"0000 0000 0001 0110", Coefficient(15, 2)},
                {"0000 0000 0001 0101", Coefficient(16, 2)}, {"0000 0000 0001 1111", Coefficient(27, 1)},
                {"0000 0000 0001 1110", Coefficient(28, 1)}, {"0000 0000 0001 1101", Coefficient(29, 1)},
                {"0000 0000 0001 1100", Coefficient(30, 1)}, {"0000 0000 0001 1011", Coefficient(31, 1)},
            },
            [](int v) { return v | NegativeCoefficient; });
        // "10" would clash with a short form "1" plus sign for run 0, level 1. That short form
        // exists just for the first coefficient of a predicted block, so DecodePredictedBlock
        // reads it without this table.
        codes.push_back({"10", EndOfBlock});
        codes.push_back({"0000 01", CoefficientEscape});
        return VlcTable(10, codes);
    }();
    return table;
}

// One coefficient after the first of a block: its run, the magnitude of its level and the sign.
// False at the end of the block, and with `run` < 0 for a code that does not exist.
inline bool ReadCoefficient(BitReader& bits, const VlcTable& codes, int& run, int& magnitude, bool& negative) {
    const int v = codes.Decode(bits);
    run = v >> 8;
    // The unsigned comparison sends negative values as well as the runs 64 and 65 to the slower
    // path below.
    if (static_cast<unsigned>(run) < 64) {
        magnitude = v & 0x7F;
        negative = (v & NegativeCoefficient) != 0;
        return true;
    }
    if (v == CoefficientEscape) {
        // An escape carries a 6-bit run and a signed 8-bit level. The bytes 0 and -128 announce a
        // second byte for larger levels: 0 then 200 is 200, and -128 then 56 is 56 - 256 = -200.
        run = static_cast<int>(bits.Read(6));
        int level = static_cast<std::int8_t>(bits.Read(8));
        if (level == 0)
            level = static_cast<int>(bits.Read(8));
        else if (level == -128)
            level = static_cast<int>(bits.Read(8)) - 256;
        magnitude = std::abs(level);
        negative = level < 0;
        // A level of zero is not a legal coefficient; it falls through and is reported like an
        // unknown code.
        if (level != 0) return true;
    }
    // After a regular end of block run keeps the value 64, so callers can tell the two cases apart
    // by testing run >= 0.
    if (v != EndOfBlock) run = -1;
    return false;
}

// A reconstructed coefficient from its magnitude: made odd (towards zero) and limited to 12 bits.
inline std::int16_t Reconstruct(int magnitude, bool negative) {
    // Even values drop by one and odd ones stay: 10 gives 9 | 1 = 9, and 9 gives 8 | 1 = 9. Zero
    // is handled apart because 0 - 1 would turn into -1.
    magnitude = magnitude ? ((magnitude - 1) | 1) : 0;
    // The bool adds one for negative values, which gives the asymmetric range -2048 ... 2047.
    magnitude = std::min(magnitude, 2047 + negative);
    return static_cast<std::int16_t>(negative ? -magnitude : magnitude);
}

// Prediction of a size x size block from `source` at half-pel offsets (halfX, halfY), written into
// `destination` or averaged with what is there.
template <int Size, bool Average>
inline void StoreRow(const std::uint8_t* row, std::uint8_t* destination) {
    if constexpr (Average) {
        // The second prediction of a bidirectional macroblock is averaged with the first, halves
        // rounding up: 5 and 6 give 6.
        for (int x = 0; x < Size; ++x) destination[x] = static_cast<std::uint8_t>((destination[x] + row[x] + 1) >> 1);
    } else {
        std::memcpy(destination, row, Size);
    }
}

// Builds the block row by row and hands each row to StoreRow. With halfX one column to the right
// of the block is read too, and with halfY one row below it, so the caller must provide Size + 1
// samples in that direction.
template <int Size, bool Average>
inline void PredictBlock(const std::uint8_t* source, int sourceStride, int halfX, int halfY, std::uint8_t* destination,
                         int stride) {
    std::uint8_t row[Size];
    if (halfX && halfY) {
        for (int y = 0; y < Size; ++y, source += sourceStride, destination += stride) {
            // The four neighbours are averaged in one step with 2 added for rounding: 10, 11, 12
            // and 14 give (47 + 2) >> 2 = 12. Averaging two rounded pairs instead could differ by
            // one, and such errors would build up from picture to picture.
            const std::uint8_t* below = source + sourceStride;
            for (int x = 0; x < Size; ++x)
                row[x] = static_cast<std::uint8_t>((source[x] + source[x + 1] + below[x] + below[x + 1] + 2) >> 2);
            StoreRow<Size, Average>(row, destination);
        }
    } else if (halfX) {
        for (int y = 0; y < Size; ++y, source += sourceStride, destination += stride) {
            for (int x = 0; x < Size; ++x) row[x] = static_cast<std::uint8_t>((source[x] + source[x + 1] + 1) >> 1);
            StoreRow<Size, Average>(row, destination);
        }
    } else if (halfY) {
        for (int y = 0; y < Size; ++y, source += sourceStride, destination += stride) {
            const std::uint8_t* below = source + sourceStride;
            for (int x = 0; x < Size; ++x) row[x] = static_cast<std::uint8_t>((source[x] + below[x] + 1) >> 1);
            StoreRow<Size, Average>(row, destination);
        }
    } else {
        // At a whole-pel position the source row needs no filtering and is passed on without the
        // temporary row.
        for (int y = 0; y < Size; ++y, source += sourceStride, destination += stride)
            StoreRow<Size, Average>(source, destination);
    }
}

// Motion compensation of one block of a plane: the vector is in half-pels; a reference area that
// leaves the plane (only in damaged streams) repeats the plane's edge samples.
template <int Size>
void CompensatePlane(const std::uint8_t* plane, int planeStride, int planeHeight, int x, int y, int vectorX,
                     int vectorY, bool average, std::uint8_t* destination, int stride) {
    // The shift rounds down, so that the half-pel remainder is never negative: a vector of -3
    // gives -2 whole pels plus one half, which is -1.5.
    const int sx = x + (vectorX >> 1);
    const int sy = y + (vectorY >> 1);
    const int halfX = vectorX & 1;
    const int halfY = vectorY & 1;
    const std::uint8_t* source = plane + sy * planeStride + sx;
    int sourceStride = planeStride;
    std::uint8_t edge[(Size + 1) * (Size + 1)];
    // The plane has no margin, so its stride is also its width. The extra column or row counts
    // only when a half-pel position reads it: a 16-sample block at the right edge is inside with a
    // vector of 0 and outside with a vector of 1.
    if (sx < 0 || sy < 0 || sx + Size + halfX > planeStride || sy + Size + halfY > planeHeight) {
        // Copies Size + 1 rows and columns with their coordinates clamped to the plane, enough for
        // any half-pel case. PredictBlock then works on the copy with its own stride.
        for (int row = 0; row <= Size; ++row) {
            const int cy = std::clamp(sy + row, 0, planeHeight - 1);
            for (int column = 0; column <= Size; ++column)
                edge[row * (Size + 1) + column] = plane[cy * planeStride + std::clamp(sx + column, 0, planeStride - 1)];
        }
        source = edge;
        sourceStride = Size + 1;
    }
    if (average)
        PredictBlock<Size, true>(source, sourceStride, halfX, halfY, destination, stride);
    else
        PredictBlock<Size, false>(source, sourceStride, halfX, halfY, destination, stride);
}

} // namespace

VideoDecoder::VideoDecoder() {
    // Build the code tables now rather than inside the first picture.
    AddressIncrementCodes();
    // One call is enough for all picture types, because the four tables are statics of the same
    // function.
    MacroblockTypeCodes(IntraCoded);
    CodedBlockPatternCodes();
    MotionCodes();
    DcSizeLuminanceCodes();
    DcSizeChrominanceCodes();
    CoefficientCodes();
}

// Reads the size, rate and matrices from the bytes after the start code. Everything goes into
// locals first, and the members change only after the length and the match with the first header
// have been checked, so a refused header leaves the matrices in use as they were.
bool VideoDecoder::ParseSequenceHeader(const std::uint8_t* data, std::size_t size) {
    if (size < 8) return false;
    BitReader bits(data);
    const int width = static_cast<int>(bits.Read(12));
    const int height = static_cast<int>(bits.Read(12));
    bits.Skip(4); // pel aspect ratio
    const int rateCode = static_cast<int>(bits.Read(4));
    bits.Skip(18 + 1 + 10 + 1); // bit rate, marker, buffer size, constrained parameters
    if (width == 0 || height == 0) return false;

    std::uint8_t intra[64];
    std::uint8_t nonIntra[64];
    // Counts the bits the header must have. The fixed fields and the two matrix flags make 64, and
    // each matrix present adds 512; with both it is 1088 bits, or 136 bytes.
    std::size_t needed = 64;
    if (bits.ReadBit()) {
        needed += 512;
        // A transmitted matrix comes in scan order, so it goes through StorageOrder to line up
        // with the coefficients. The default matrix is in raster order and needs just the
        // transposition.
        for (int i = 0; i < 64; ++i) intra[StorageOrder.at[i]] = static_cast<std::uint8_t>(bits.Read(8));
    } else {
        for (int i = 0; i < 64; ++i) intra[Transposed(static_cast<std::uint8_t>(i))] = DefaultIntraMatrix[i];
    }
    if (bits.ReadBit()) {
        needed += 512;
        for (int i = 0; i < 64; ++i) nonIntra[StorageOrder.at[i]] = static_cast<std::uint8_t>(bits.Read(8));
    } else {
        // The default for predicted blocks is flat, so its storage order does not matter.
        std::memset(nonIntra, 16, 64);
    }
    // The matrices may have been read beyond the end by now, which the zero padding of the stream
    // allows; the result is dropped here.
    if (needed > size * 8) return false;

    // Every sequence header of a stream repeats the first one's size and rate (only the matrices
    // may change); pictures after one that does not are skipped until the stream agrees again.
    // So every frame has the size the first header announced.
    if (HasSequenceHeader() && (width != width_ || height != height_ || PictureRates[rateCode] != rate_)) {
        // StartPicture refuses pictures while this is set, and without an open picture their
        // slices are ignored.
        foreignSequence_ = true;
        return false;
    }
    foreignSequence_ = false;
    std::memcpy(intraMatrix_, intra, 64);
    std::memcpy(nonIntraMatrix_, nonIntra, 64);
    // No five-bit scale equals -1, so the next block rebuilds the quantiser tables from the new
    // matrices even when its scale has not changed.
    quantiserTablesScale_ = -1;
    if (!HasSequenceHeader()) {
        width_ = width;
        height_ = height;
        rate_ = PictureRates[rateCode];
        // Sizes are rounded up to whole macroblocks: 180 lines make (180 + 15) / 16 = 12 rows, or
        // 192 lines. The frame still reports 180.
        mbWidth_ = (width_ + 15) / 16;
        mbHeight_ = (height_ + 15) / 16;
        older_ = newer_ = current_ = nullptr;
        newerPending_ = pictureOpen_ = false;
    }
    return true;
}

// The planes are made for the first picture, not for the header: a reader can refuse a size before
// it costs any memory.
void VideoDecoder::AllocatePlanes() {
    // A macroblock has 256 luminance samples and 64 of each chrominance. 352 x 288 is 22 * 18 =
    // 396 macroblocks, so 101376 luminance bytes and 25344 for each chrominance plane.
    const std::size_t luma = static_cast<std::size_t>(mbWidth_) * mbHeight_ * 256;
    for (Picture& picture : pictures_) {
        picture.y.assign(luma, 0);
        picture.cb.assign(luma / 4, 128);
        picture.cr.assign(luma / 4, 128);
    }
}

// Searches for the first usable sequence header and returns false while it has not been found. On
// success the stream still begins at that header, so Decode meets it again and parses it as a
// repeated one.
bool VideoDecoder::ReadSequenceHeader(ElementaryStream& stream, bool streamEnded) {
    // The longest sequence header: sizes, rates and flags, then both matrices.
    constexpr std::size_t LongestHeader = 8 + 128;
    while (!HasSequenceHeader()) {
        const std::uint8_t* data = stream.Data();
        const std::size_t end = stream.End();
        const std::size_t at = FindStartCode(data, stream.Begin(), end);
        if (at + 4 > end) {
            // Nothing before a sequence header can be decoded: drop it, keeping a possible prefix.
            stream.SetBegin(std::max(stream.Begin(), end >= 3 ? end - 3 : 0));
            return false;
        }
        stream.SetBegin(at);
        if (data[at + 3] != SequenceHeaderCode) {
            // Skips the prefix but not the code byte, so the next search makes progress.
            stream.SetBegin(at + 3);
            continue;
        }
        // Whether the matrices are present is not known yet, so the longest form is waited for. At
        // the end of the stream no more can come, and ParseSequenceHeader judges what is there.
        if (end - at - 4 < LongestHeader && !streamEnded) return false;
        // A header that is refused is stepped over and the search goes on behind its start code.
        if (!ParseSequenceHeader(data + at + 4, std::min(end - at - 4, LongestHeader))) stream.SetBegin(at + 4);
    }
    return true;
}

// Forgets the references and the display clock, for a stream that continues from another position.
// The sequence header, the matrices and the planes are kept. With no references left, predicted
// pictures are refused until a picture that needs none has been decoded.
void VideoDecoder::Reset() {
    older_ = newer_ = current_ = nullptr;
    newerPending_ = pictureOpen_ = false;
    shownAny_ = false;
    lastShownTime_ = 0.0;
    // The offset belongs to the old stream position; kept, it could make the search for the end of
    // a unit start too late.
    scanOffset_ = 0;
}

// Handles units until a frame is ready, more bytes are needed or the stream is finished. One call
// returns at most one frame, in frame_, so at the end of the stream it must be called again until
// it returns Ended.
VideoDecoder::Status VideoDecoder::Decode(ElementaryStream& stream, bool streamEnded) {
    for (;;) {
        const std::uint8_t* data = stream.Data();
        const std::size_t end = stream.End();
        const std::size_t start = FindStartCode(data, stream.Begin(), end);
        if (start + 4 > end) {
            if (!streamEnded) {
                // Keep what may be the beginning of a start code.
                stream.SetBegin(std::max(stream.Begin(), end >= 3 ? end - 3 : 0));
                return Status::NeedData;
            }
            // Drains what is left, one frame per call. If a last reference is open while the one
            // before it is pending, this call shows the earlier one, the next call the last one,
            // and the call after that returns Ended.
            stream.SetBegin(end);
            if (FinishPicture()) return Status::Frame;
            if (newerPending_) {
                newerPending_ = false;
                Show(*newer_);
                return Status::Frame;
            }
            return Status::Ended;
        }
        stream.SetBegin(start);
        const std::uint8_t code = data[start + 3];
        const bool slice = code >= FirstSliceCode && code <= LastSliceCode;

        // A picture ends at the first unit that is not one of its slices.
        if (pictureOpen_ && !slice) {
            // The stream still begins at the current unit. With a frame to return, the next call
            // handles that unit; otherwise the loop visits it again, now with no picture open.
            if (FinishPicture()) return Status::Frame;
            continue;
        }

        // The unit runs to the next start code, which must have arrived unless the stream has ended.
        std::size_t scanFrom = start + 4;
        // Resumes the search where the last call gave up, so that a long slice arriving in small
        // pieces is not searched from its start each time. The position is kept as a stream offset
        // because indices change when bytes are appended.
        if (scanOffset_ > stream.Base() + scanFrom) scanFrom = static_cast<std::size_t>(scanOffset_ - stream.Base());
        const std::size_t next = FindStartCode(data, scanFrom, end);
        if (next == end && !streamEnded) {
            // The last two bytes may be the beginning of a 00 00 01 prefix and are searched again:
            // with 5000 bytes present the search resumes at 4998.
            scanOffset_ = stream.Base() + std::max(start + 4, end >= 2 ? end - 2 : 0);
            return Status::NeedData;
        }
        scanOffset_ = 0;
        const std::uint8_t* payload = data + start + 4;
        const std::size_t payloadSize = next - start - 4;

        if (slice) {
            // Slices of a picture that StartPicture refused find no open picture and are passed
            // over.
            if (pictureOpen_) DecodeSlice(payload, payloadSize, code);
        } else if (code == PictureStartCode) {
            // The time stamp is looked up by the offset of the picture's start code and is used up
            // even if the picture is then refused.
            StartPicture(payload, payloadSize, stream.TakeTimeStamp(stream.Base() + start));
        } else if (code == SequenceHeaderCode) {
            // The result is not needed here: a header that disagrees with the first sets
            // foreignSequence_, which holds the following pictures back.
            ParseSequenceHeader(payload, payloadSize);
        } else if (code == SequenceEndCode && newerPending_) {
            stream.SetBegin(next);
            newerPending_ = false;
            Show(*newer_);
            return Status::Frame;
        }
        stream.SetBegin(next);
    }
}

// Finds a buffer that is not a reference. This can be the one of the bidirectional picture shown
// last, whose frame is therefore valid only until the next picture starts.
VideoDecoder::Picture* VideoDecoder::FreePicture() {
    for (Picture& picture : pictures_)
        if (&picture != older_ && &picture != newer_) return &picture;
    return &pictures_[0];
}

// Reads the picture header and opens the picture. On any early return nothing has been changed and
// pictureOpen_ stays false, so the slices that follow are skipped.
void VideoDecoder::StartPicture(const std::uint8_t* data, std::size_t size, double pts) {
    if (!HasSequenceHeader() || foreignSequence_ || size < 4) return;
    BitReader bits(data);
    bits.Skip(10); // temporal reference
    const int type = static_cast<int>(bits.Read(3));
    bits.Skip(16); // buffer delay
    // Types without motion vectors keep the value 1, which lets them pass the check for zero
    // below.
    int forwardFCode = 1, backwardFCode = 1;
    bool fullPelForward = false, fullPelBackward = false;
    if (type == Predicted || type == Bidirectional) {
        fullPelForward = bits.ReadBit();
        forwardFCode = static_cast<int>(bits.Read(3));
    }
    if (type == Bidirectional) {
        fullPelBackward = bits.ReadBit();
        backwardFCode = static_cast<int>(bits.Read(3));
    }
    // An f code of 0 would lead to a shift by -1 in DecodeMotionVector.
    if (type < IntraCoded || type > DcCoded || forwardFCode == 0 || backwardFCode == 0) return;
    // Pictures whose references are missing (a stream that starts inside a group) are left out.
    if (type == Predicted && !newer_) return;
    // A bidirectional picture lies between two references and needs both; a predicted one needs
    // just the latest.
    if (type == Bidirectional && (!older_ || !newer_)) return;

    pictureType_ = type;
    forwardFCode_ = forwardFCode;
    backwardFCode_ = backwardFCode;
    fullPelForward_ = fullPelForward;
    fullPelBackward_ = fullPelBackward;
    if (pictures_[0].y.empty()) AllocatePlanes();
    current_ = FreePicture();
    current_->pts = pts;
    current_->type = type;
    pictureOpen_ = true;
}

// Closes the open picture and returns true when a frame has become ready in frame_. Bidirectional
// pictures are shown at once, while a reference waits for the next reference. Decoding I0 P3 B1 B2
// P6 shows nothing after I0, I0 after P3, then B1, B2, and P3 after P6.
bool VideoDecoder::FinishPicture() {
    if (!pictureOpen_) return false;
    pictureOpen_ = false;
    if (current_->type == Bidirectional) {
        Show(*current_);
        return true;
    }
    // A new reference: the one before it is next in display order.
    Picture* previous = newer_;
    // Must be read before the flag is set for the new reference. It is false when the previous
    // reference was already shown at a sequence end code, and then it must not be shown twice.
    const bool previousPending = newerPending_;
    older_ = newer_;
    newer_ = current_;
    newerPending_ = true;
    if (previous && previousPending) {
        Show(*previous);
        return true;
    }
    return false;
}

// Fills frame_ with the display time and pointers into the picture's planes; no samples are
// copied. Without a time stamp the picture follows the last one by one frame duration: at 25
// frames a second, 0.40 is followed by 0.44. The first picture without a stamp gets 0.
void VideoDecoder::Show(const Picture& picture) {
    double time = 0.0;
    if (picture.pts != NoTimeStamp)
        time = picture.pts - startTime_;
    else if (shownAny_ && rate_ > 0.0)
        time = lastShownTime_ + 1.0 / rate_;
    else if (shownAny_)
        time = lastShownTime_;
    shownAny_ = true;
    lastShownTime_ = time;

    frame_.time = time;
    frame_.width = width_;
    frame_.height = height_;
    // The width and height are the announced ones, while the stride covers whole macroblocks. For
    // chrominance, odd sizes round up: a width of 175 gives 88.
    frame_.y = {width_, height_, mbWidth_ * 16, picture.y.data()};
    frame_.cb = {(width_ + 1) / 2, (height_ + 1) / 2, mbWidth_ * 8, picture.cb.data()};
    frame_.cr = {(width_ + 1) / 2, (height_ + 1) / 2, mbWidth_ * 8, picture.cr.data()};
}

// Decodes the macroblocks of one slice, starting in the given row, which counts from 1. An error
// just ends the slice: what was decoded stays in the picture, and the next slice starts anew with
// its own address and predictors.
void VideoDecoder::DecodeSlice(const std::uint8_t* data, std::size_t size, int row) {
    if (row > mbHeight_) return;
    BitReader bits(data);
    // In bits from the start of the payload, the same origin as BitPosition. The reader itself
    // does not stop at the end of the slice, so positions are compared with this.
    sliceLimit_ = size * 8;
    quantizerScale_ = static_cast<int>(bits.Read(5));
    while (bits.ReadBit()) { // extra information
        bits.Skip(8);
        if (bits.BitPosition() > sliceLimit_) return;
    }
    // DC predictors are in eighths of a sample value: 1024 stands for 128, mid-grey.
    dcPredictor_[0] = dcPredictor_[1] = dcPredictor_[2] = 1024;
    forwardVector_.Reset();
    backwardVector_.Reset();
    previousForward_ = previousBackward_ = false;

    const int macroblocks = mbWidth_ * mbHeight_;
    // One before the first macroblock of the row, as an increment is at least 1. With 22
    // macroblocks in a row, row 2 starts from 21, and an increment of 1 leads to 22.
    int address = (row - 1) * mbWidth_ - 1;
    bool first = true;
    const VlcTable& increments = AddressIncrementCodes();
    while (bits.BitPosition() < sliceLimit_) {
        int increment = 0;
        for (;;) {
            const int code = increments.Decode(bits);
            if (code == VlcTable::Invalid || bits.BitPosition() > sliceLimit_) return;
            if (code == AddressStuffing) continue;
            if (code == AddressEscape) {
                // Each escape adds 33 to the code that ends the increment: two escapes followed by
                // 5 make 71.
                increment += 33;
                continue;
            }
            increment += code;
            break;
        }
        // The first increment sets the horizontal position at which the slice begins, so the
        // macroblocks it passes over are not skipped ones and are left alone.
        if (first) {
            first = false;
        } else {
            // Macroblocks between two coded ones are skipped ones that still need a prediction:
            // from address 21 an increment of 4 fills 22, 23 and 24 before 25 is decoded. The
            // second condition stops a large increment at the end of the picture.
            for (int skipped = address + 1; skipped < address + increment && skipped < macroblocks; ++skipped)
                SkipMacroblock(skipped);
        }
        address += increment;
        if (address >= macroblocks) return;
        if (!DecodeMacroblock(bits, address)) return;
        // No address code starts with 23 zero bits, so these can only be the zeros ahead of a
        // start code or the padding.
        if (bits.Peek(23) == 0) return; // start code or end of data
    }
}

// Fills a macroblock that has no bits of its own. In a predicted picture it is a copy from the
// same place in the reference, and the vector predictor returns to zero; in a bidirectional one
// the vectors of the macroblock before are used again and kept.
void VideoDecoder::SkipMacroblock(int address) {
    dcPredictor_[0] = dcPredictor_[1] = dcPredictor_[2] = 1024;
    if (pictureType_ == Predicted) {
        forwardVector_.Reset();
        Predict(address, *newer_, forwardVector_, false);
    } else if (pictureType_ == Bidirectional) {
        // Same prediction as the macroblock before, without a residual.
        const bool forward = previousForward_ || !previousBackward_;
        if (forward) Predict(address, *older_, forwardVector_, false);
        if (previousBackward_) Predict(address, *newer_, backwardVector_, forward);
    }
}

// Reads the horizontal and then the vertical component as differences from the previous vector.
// With fCode 2, f is 2, and code 3 with remainder bit 1 gives (3 - 1) * 2 + 1 + 1 = 6. False means
// an unknown code; the slice is then given up, so a half-updated vector is not used.
bool VideoDecoder::DecodeMotionVector(BitReader& bits, int fCode, bool fullPel, MotionVector& vector) {
    const int rSize = fCode - 1;
    const int f = 1 << rSize;
    const VlcTable& codes = MotionCodes();
    int* predictors[2] = {&vector.predX, &vector.predY};
    int* results[2] = {&vector.x, &vector.y};
    for (int component = 0; component < 2; ++component) {
        const int code = codes.Decode(bits);
        if (code == VlcTable::Invalid) return false;
        int delta = 0;
        if (code != 0) {
            const int r = f > 1 ? static_cast<int>(bits.Read(rSize)) : 0;
            delta = (std::abs(code) - 1) * f + r + 1;
            if (code < 0) delta = -delta;
        }
        // Vectors wrap around within -16 * f ... 16 * f - 1, which lets a short difference reach
        // any value. With f = 2 the range is -32 ... 31: a predictor of 30 and a difference of 6
        // make 36, which becomes 36 - 64 = -28.
        int v = *predictors[component] + delta;
        if (v > 16 * f - 1)
            v -= 32 * f;
        else if (v < -16 * f)
            v += 32 * f;
        *predictors[component] = v;
        *results[component] = fullPel ? v * 2 : v;
    }
    return true;
}

// Copies the area the vector points to, for all three planes, into the current picture, or
// averages it with what an earlier call stored there.
void VideoDecoder::Predict(int address, const Picture& reference, const MotionVector& vector, bool average) {
    const int mbX = address % mbWidth_;
    const int mbY = address / mbWidth_;
    const int lumaStride = mbWidth_ * 16;
    const int lumaHeight = mbHeight_ * 16;
    const int chromaStride = mbWidth_ * 8;
    const int chromaHeight = mbHeight_ * 8;
    const std::size_t lumaOffset = static_cast<std::size_t>(mbY) * 16 * lumaStride + mbX * 16;
    const std::size_t chromaOffset = static_cast<std::size_t>(mbY) * 8 * chromaStride + mbX * 8;
    CompensatePlane<16>(reference.y.data(), lumaStride, lumaHeight, mbX * 16, mbY * 16, vector.x, vector.y, average,
                        current_->y.data() + lumaOffset, lumaStride);
    // Chrominance has half the resolution, so the halved vector is again in half-pels. The
    // division rounds towards zero, unlike a shift: -3 gives -1, not -2. Encoders predict the same
    // way, so another rounding would make the colours drift.
    const int chromaX = vector.x / 2;
    const int chromaY = vector.y / 2;
    CompensatePlane<8>(reference.cb.data(), chromaStride, chromaHeight, mbX * 8, mbY * 8, chromaX, chromaY, average,
                       current_->cb.data() + chromaOffset, chromaStride);
    CompensatePlane<8>(reference.cr.data(), chromaStride, chromaHeight, mbX * 8, mbY * 8, chromaX, chromaY, average,
                       current_->cr.data() + chromaOffset, chromaStride);
}

// Blocks 0 to 3 are the luminance quarters from left to right and top to bottom, 4 is Cb and 5 is
// Cr. With 22 macroblocks in a row, address 23 is column 1, row 1, and its block 3 starts at x =
// 24, y = 24.
std::uint8_t* VideoDecoder::BlockDestination(int address, int block, int& stride) {
    const int mbX = address % mbWidth_;
    const int mbY = address / mbWidth_;
    if (block < 4) {
        stride = mbWidth_ * 16;
        const int x = mbX * 16 + (block & 1) * 8;
        const int y = mbY * 16 + (block >> 1) * 8;
        return current_->y.data() + static_cast<std::size_t>(y) * stride + x;
    }
    stride = mbWidth_ * 8;
    std::uint8_t* plane = block == 4 ? current_->cb.data() : current_->cr.data();
    return plane + static_cast<std::size_t>(mbY) * 8 * stride + mbX * 8;
}

// Decodes one macroblock at the given address. False, for an unknown code or for bits read beyond
// the slice, makes DecodeSlice stop.
bool VideoDecoder::DecodeMacroblock(BitReader& bits, int address) {
    const int type = MacroblockTypeCodes(pictureType_).Decode(bits);
    if (type == VlcTable::Invalid) return false;
    // The new scale stays in force for the macroblocks that follow, until another one or the next
    // slice replaces it.
    if (type & Quant) quantizerScale_ = static_cast<int>(bits.Read(5));

    if (pictureType_ == DcCoded) {
        for (int block = 0; block < 6; ++block) {
            if (!DecodeDcTerm(bits, block)) return false;
            int stride = 0;
            std::uint8_t* destination = BlockDestination(address, block, stride);
            // Blocks of these pictures have a DC term and nothing else, so each is filled with one
            // value. Adding 4 before the shift rounds eighths to the nearest sample.
            PutConstant((dcPredictor_[block < 4 ? 0 : block - 3] + 4) >> 3, destination, stride);
        }
        return bits.ReadBit(); // end of macroblock
    }

    if (type & Intra) {
        // Vectors are coded as differences from the macroblock before; after an intra one they
        // start from zero again.
        forwardVector_.Reset();
        backwardVector_.Reset();
        previousForward_ = previousBackward_ = false;
        for (int block = 0; block < 6; ++block) {
            int stride = 0;
            std::uint8_t* destination = BlockDestination(address, block, stride);
            if (!DecodeIntraBlock(bits, block, destination, stride)) return false;
        }
        return bits.BitPosition() <= sliceLimit_;
    }

    // DC prediction runs only between adjacent intra macroblocks, so any other kind restarts it at
    // mid-grey.
    dcPredictor_[0] = dcPredictor_[1] = dcPredictor_[2] = 1024;
    if (type & MotionForward) {
        if (!DecodeMotionVector(bits, forwardFCode_, fullPelForward_, forwardVector_)) return false;
    } else if (pictureType_ == Predicted) {
        // In a predicted picture a missing vector means zero. In a bidirectional one the unused
        // direction keeps its vector, which still predicts the next one coded for that direction.
        forwardVector_.Reset();
    }
    if (type & MotionBackward) {
        if (!DecodeMotionVector(bits, backwardFCode_, fullPelBackward_, backwardVector_)) return false;
    }
    int pattern = 0;
    if (type & Pattern) {
        pattern = CodedBlockPatternCodes().Decode(bits);
        if (pattern == VlcTable::Invalid) return false;
    }

    // A predicted picture has a prediction even when no vector was sent. Intra pictures do not get
    // here, because their type tables hold just intra types.
    if (pictureType_ == Predicted) {
        Predict(address, *newer_, forwardVector_, false);
    } else {
        const bool forward = (type & MotionForward) != 0;
        const bool backward = (type & MotionBackward) != 0;
        if (forward) Predict(address, *older_, forwardVector_, false);
        // Averaging is right only when the forward prediction has already been stored; alone, the
        // backward one must overwrite what the buffer held before.
        if (backward) Predict(address, *newer_, backwardVector_, forward);
        previousForward_ = forward;
        previousBackward_ = backward;
    }

    // The residual is added to the prediction in place, so this has to come after it.
    for (int block = 0; block < 6; ++block) {
        if (!(pattern & (32 >> block))) continue;
        int stride = 0;
        std::uint8_t* destination = BlockDestination(address, block, stride);
        if (!DecodePredictedBlock(bits, destination, stride)) return false;
    }
    return bits.BitPosition() <= sliceLimit_;
}

// Reads a DC difference and updates the predictor of its component; the four luminance blocks
// share one. The callers take the new DC value from dcPredictor_.
bool VideoDecoder::DecodeDcTerm(BitReader& bits, int block) {
    const int size = (block < 4 ? DcSizeLuminanceCodes() : DcSizeChrominanceCodes()).Decode(bits);
    if (size == VlcTable::Invalid) return false;
    int difference = 0;
    if (size > 0) {
        difference = static_cast<int>(bits.Read(size));
        // A leading 0 bit marks a negative difference: with size 3, bits 101 are 5, and bits 010
        // are 2 - 7 = -5.
        if (!(difference >> (size - 1))) difference -= (1 << size) - 1;
    }
    int& predictor = dcPredictor_[block < 4 ? 0 : block - 3];
    // Scaled to eighths, so a difference of -5 moves 1024 to 984. The limits keep the value within
    // the 16-bit coefficient it becomes, however many differences a damaged stream adds up.
    predictor = std::clamp(predictor + difference * 8, -8192, 8191);
    return true;
}

// Block decoders write just the coefficients that occur and rely on the rest being zero, so the
// array must be cleared after each use. The vector stores need coefficients_ aligned to 16 bytes.
void VideoDecoder::ClearCoefficients() {
#if defined(__SSE2__)
    // Vector stores: the string instruction a memset becomes costs more than the 128 bytes it clears.
    for (int i = 0; i < 64; i += 8) _mm_store_si128(reinterpret_cast<__m128i*>(coefficients_ + i), _mm_setzero_si128());
#else
    std::memset(coefficients_, 0, sizeof coefficients_);
#endif
}

// Multiplies scale and matrices once per change of either instead of once per coefficient. The
// products are in storage order, like the coefficients they are applied to.
void VideoDecoder::UpdateQuantiserTables() {
    if (quantiserTablesScale_ == quantizerScale_) return;
    quantiserTablesScale_ = quantizerScale_;
    for (int i = 0; i < 64; ++i) {
        intraQuantiser_[i] = quantizerScale_ * intraMatrix_[i];
        nonIntraQuantiser_[i] = quantizerScale_ * nonIntraMatrix_[i];
    }
}

// Decodes a block that stands on its own and overwrites the destination. Even when a bad code is
// met, the coefficients read so far are output and the array is cleared before false is returned.
bool VideoDecoder::DecodeIntraBlock(BitReader& bits, int block, std::uint8_t* destination, int stride) {
    if (!DecodeDcTerm(bits, block)) return false;
    const int dc = dcPredictor_[block < 4 ? 0 : block - 3];
    UpdateQuantiserTables();
    const VlcTable& codes = CoefficientCodes();
    int index = 0;
    int run = 0, magnitude = 0;
    bool negative = false;
    while (ReadCoefficient(bits, codes, run, magnitude, negative)) {
        index += run + 1;
        // The position is tested before it is used as an index, since runs in a damaged stream can
        // add up past the last coefficient.
        if (index > 63) break;
        const int at = StorageOrder.at[index];
        // Level 3 with scale 8 and matrix entry 16 gives (3 * 128) >> 3 = 48, which Reconstruct
        // makes 47.
        coefficients_[at] = Reconstruct((magnitude * intraQuantiser_[at]) >> 3, negative);
    }
    const bool valid = run >= 0 && index <= 63;
    // No coefficient was stored after the DC term, so the block is flat and there is nothing to
    // clear.
    if (index == 0) {
        PutConstant((dc + 4) >> 3, destination, stride);
    } else {
        coefficients_[0] = static_cast<std::int16_t>(dc);
        // Positions only grow, so the last index bounds them all: below 10, every coefficient lies
        // in the 4 x 4 lowest frequencies and the short transform applies.
        InverseDctPut(coefficients_, index < LowFrequencyScan, destination, stride);
        ClearCoefficients();
    }
    return valid;
}

// Decodes a residual and adds it to the prediction already in the destination. Unlike in an intra
// block, the DC term is an ordinary coefficient, which is why index starts at -1.
bool VideoDecoder::DecodePredictedBlock(BitReader& bits, std::uint8_t* destination, int stride) {
    UpdateQuantiserTables();
    const VlcTable& codes = CoefficientCodes();
    int index = -1;
    int run = 0, magnitude = 1;
    bool negative = false;
    bool more = true;
    // Run and magnitude already hold 0 and 1 for this case, so just the sign is taken from the two
    // bits. An end of block cannot come first, which leaves the leading 1 free for this use.
    if (bits.Peek(1)) { // the first coefficient's short code: run 0, level +-1
        negative = (bits.Read(2) & 1) != 0;
    } else {
        more = ReadCoefficient(bits, codes, run, magnitude, negative);
    }
    while (more) {
        index += run + 1;
        if (index > 63) break;
        const int at = StorageOrder.at[index];
        // The added half step puts the value in the middle of its quantiser interval: level 1 with
        // scale 8 and matrix entry 16 gives (3 * 128) >> 4 = 24, which becomes 23.
        coefficients_[at] = Reconstruct(((2 * magnitude + 1) * nonIntraQuantiser_[at]) >> 4, negative);
        more = ReadCoefficient(bits, codes, run, magnitude, negative);
    }
    // An index of -1 means the very first code was bad. Nothing was stored then, and the
    // prediction stays as it is.
    const bool valid = run >= 0 && index >= 0 && index <= 63;
    if (index == 0) {
        const int dc = coefficients_[0];
        // Just this one coefficient was written, so clearing it alone restores the all-zero array.
        coefficients_[0] = 0;
        AddConstant((dc + 4) >> 3, destination, stride);
    } else if (index > 0) {
        InverseDctAdd(coefficients_, index < LowFrequencyScan, destination, stride);
        ClearCoefficients();
    }
    return valid;
}

} // namespace vesk::mpeg1
