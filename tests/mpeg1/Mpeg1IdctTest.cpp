// The inverse DCT against the accuracy requirements of IEEE 1180: random blocks in three ranges and
// both signs, transformed forward and back in double precision as the reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "video/mpeg1/Mpeg1Idct.h"

namespace vesk::mpeg1 {
namespace {

// The pseudo-random generator of the IEEE 1180 test procedure: integers in [-low, high].
class Generator {
public:
    // low is given as a magnitude: Next(256, 255) scales to [0, 512), cuts the fraction and
    // subtracts 256, giving -256 ... 255. The quotient stays below 1, so high + 1 is never
    // reached.
    long Next(long low, long high) {
        state_ = (state_ * 1103515245u + 12345u) & 0xFFFFFFFFu;
        const double x = static_cast<double>(state_ & 0x7FFFFFFEu) / static_cast<double>(0x7FFFFFFF) * (low + high + 1);
        return static_cast<long>(x) - low;
    }

private:
    // The fixed seed gives each new Generator the same sequence, so a failing block number can be
    // reproduced.
    std::uint64_t state_ = 1;
};

// The factor for frequency 0 makes the basis orthonormal, so the inverse only swaps the roles of
// the two indices. In two dimensions a flat block of 10 has a DC coefficient of 80.
double Basis(int frequency, int position) {
    const double c = frequency == 0 ? std::sqrt(0.5) : 1.0;
    return c / 2.0 * std::cos((2 * position + 1) * frequency * 3.14159265358979323846 / 16.0);
}

// out[a][b] = sum over i, j of in[i][j] * basis(i, a) * basis(j, b) (forward: basis(a, i) ...).
void Transform(const double in[8][8], double out[8][8], bool forward) {
    double half[8][8];
    // The transform is separable: this pass works along the second index, the next along the
    // first.
    for (int i = 0; i < 8; ++i)
        for (int b = 0; b < 8; ++b) {
            double s = 0;
            for (int j = 0; j < 8; ++j) s += in[i][j] * (forward ? Basis(b, j) : Basis(j, b));
            half[i][b] = s;
        }
    for (int a = 0; a < 8; ++a)
        for (int b = 0; b < 8; ++b) {
            double s = 0;
            for (int i = 0; i < 8; ++i) s += half[i][b] * (forward ? Basis(a, i) : Basis(i, a));
            out[a][b] = s;
        }
}

struct Range {
    long low, high;
    // 1 or -1, multiplied into every sample: 256/255 with -1 covers -255 ... 256.
    int sign;
    bool portable; // the plain code instead of the vector one
};

class IdctAccuracyTest : public ::testing::TestWithParam<Range> {};

TEST_P(IdctAccuracyTest, MeetsIeee1180) {
    const Range range = GetParam();
    constexpr int Blocks = 10000;
    Generator random;
    double errorSum[64] = {}, squaredSum[64] = {};
    int peak = 0;
    for (int n = 0; n < Blocks; ++n) {
        double samples[8][8], coefficients[8][8], reference[8][8];
        for (auto& row : samples)
            for (double& s : row) s = static_cast<double>(random.Next(range.low, range.high) * range.sign);
        Transform(samples, coefficients, true);
        std::int16_t input[64];
        double rounded[8][8];
        for (int v = 0; v < 8; ++v)
            for (int u = 0; u < 8; ++u) {
                // Rounded and limited to 12 bits, as a decoder would receive them. The reference
                // is computed from these values, not from the original samples, so coefficient
                // rounding is not counted as an error of the tested transform.
                rounded[v][u] = std::clamp(std::floor(coefficients[v][u] + 0.5), -2048.0, 2047.0);
                // The input is transposed, with horizontal frequency u choosing the group of
                // eight, while the output is read row by row.
                input[8 * u + v] = static_cast<std::int16_t>(rounded[v][u]); // column by column
            }
        Transform(rounded, reference, false);
        std::int16_t output[64];
        (range.portable ? InverseDctPortable : InverseDct)(input, output);
        for (int i = 0; i < 64; ++i) {
            // Both sides are limited to the same range, so a difference beyond it does not count.
            const double expected = std::clamp(std::floor(reference[i / 8][i % 8] + 0.5), -256.0, 255.0);
            const int error = std::clamp<int>(output[i], -256, 255) - static_cast<int>(expected);
            peak = std::max(peak, std::abs(error));
            // Signed errors cancel unless the transform leans one way; the squared sum catches
            // errors of either sign.
            errorSum[i] += error;
            squaredSum[i] += error * error;
        }
    }
    double overallError = 0.0, overallSquared = 0.0, worstMean = 0.0, worstSquared = 0.0;
    for (int i = 0; i < 64; ++i) {
        // Sums are kept per sample position, so a fault in one position is not averaged away by
        // the other 63.
        worstMean = std::max(worstMean, std::abs(errorSum[i]) / Blocks);
        worstSquared = std::max(worstSquared, squaredSum[i] / Blocks);
        overallError += errorSum[i];
        overallSquared += squaredSum[i];
    }
    EXPECT_LE(peak, 1);
    // With 10000 blocks this allows at most 600 errors of one at any single position.
    EXPECT_LE(worstSquared, 0.06);
    EXPECT_LE(overallSquared / (64.0 * Blocks), 0.02);
    EXPECT_LE(worstMean, 0.015);
    EXPECT_LE(std::abs(overallError) / (64.0 * Blocks), 0.0015);
}

INSTANTIATE_TEST_SUITE_P(Ranges, IdctAccuracyTest,
                         ::testing::Values(Range{256, 255, 1, false}, Range{256, 255, -1, false}, Range{5, 5, 1, false},
                                           Range{5, 5, -1, false}, Range{300, 300, 1, false}, Range{300, 300, -1, false},
                                           Range{256, 255, 1, true}, Range{256, 255, -1, true}, Range{5, 5, 1, true},
                                           Range{5, 5, -1, true}, Range{300, 300, 1, true}, Range{300, 300, -1, true}),
                         [](const ::testing::TestParamInfo<Range>& info) {
                             // Test names must be unique and may hold only letters, digits and
                             // underscores, so the sign is spelled out, as in
                             // L256H255MinusPortable.
                             std::string name = "L";
                             name += std::to_string(info.param.low);
                             name += "H";
                             name += std::to_string(info.param.high);
                             name += info.param.sign > 0 ? "Plus" : "Minus";
                             if (info.param.portable) name += "Portable";
                             return name;
                         });

TEST(IdctTest, ZeroInGivesZeroOut) {
    const std::int16_t zero[64] = {};
    for (const auto transform : {InverseDct, InverseDctPortable}) {
        std::int16_t output[64];
        // Filled with ones so that a sample the transform fails to write shows up.
        std::fill(output, output + 64, 1);
        transform(zero, output);
        for (int i = 0; i < 64; ++i) EXPECT_EQ(output[i], 0) << i;
    }
}

// The flag may be set only when the non-zero coefficients lie in the lowest 4 x 4 frequencies,
// which the loops below ensure. About a third of those 16 are filled, so sparse blocks are covered
// too.
TEST(IdctTest, LowFrequencyPathGivesTheSameSamples) {
    Generator random;
    for (int n = 0; n < 2000; ++n) {
        std::int16_t coefficients[64] = {};
        for (int u = 0; u < 4; ++u)
            for (int v = 0; v < 4; ++v)
                if (random.Next(0, 2) == 0) coefficients[8 * u + v] = static_cast<std::int16_t>(random.Next(300, 300));
        std::uint8_t full[64], low[64], fullAdded[64], lowAdded[64];
        // Both paths must add to the same prediction for the results to be comparable.
        for (int i = 0; i < 64; ++i) fullAdded[i] = lowAdded[i] = static_cast<std::uint8_t>(random.Next(0, 255));
        InverseDctPut(coefficients, false, full, 8);
        InverseDctPut(coefficients, true, low, 8);
        InverseDctAdd(coefficients, false, fullAdded, 8);
        InverseDctAdd(coefficients, true, lowAdded, 8);
        ASSERT_TRUE(std::equal(full, full + 64, low)) << n;
        ASSERT_TRUE(std::equal(fullAdded, fullAdded + 64, lowAdded)) << n;
    }
}

TEST(IdctTest, PutAndAddClampToSampleRange) {
    // A strong DC term over a prediction near white: the sum is clamped, not wrapped.
    std::int16_t coefficients[64] = {};
    coefficients[0] = 1600; // 200 per sample
    // Index 8 is u = 1, v = 0 in the column order. It adds a wave of about 52 either way, so the
    // residual runs from about 148 to 252 and each sum with 200 passes 255.
    coefficients[8] = 300; // horizontal frequency 1 makes the rows uneven
    // Rows are 10 bytes apart, leaving two spare columns that show a write past the eighth sample.
    std::uint8_t block[8 * 10];
    std::fill(std::begin(block), std::end(block), 200);
    InverseDctAdd(coefficients, false, block, 10);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(block[y * 10 + x], 255) << x << " " << y;
    EXPECT_EQ(block[8], 200); // outside the block
    // The wave stays, so samples lie between about -252 and -148 and must all become 0.
    coefficients[0] = -1600;
    InverseDctPut(coefficients, false, block, 10);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(block[y * 10 + x], 0) << x << " " << y;
}

} // namespace
} // namespace vesk::mpeg1
