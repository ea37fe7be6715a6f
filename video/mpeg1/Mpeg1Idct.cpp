#include "video/mpeg1/Mpeg1Idct.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vesk::mpeg1 {

namespace {
// cos(k pi / 16) / 2: the 1-D transform with its C(k) / 2 factor folded in (C(0) / 2 = W4).
constexpr float W1 = 0.490392640201615f;
constexpr float W2 = 0.461939766255643f;
constexpr float W3 = 0.415734806151273f;
constexpr float W4 = 0.353553390593274f;
constexpr float W5 = 0.277785116509801f;
constexpr float W6 = 0.191341716182545f;
constexpr float W7 = 0.097545161008064f;

// One 8-point inverse transform of x[0], x[s], ..., x[7s] into y[0], y[t], ..., y[7t].
inline void Transform8(const float* x, int s, float* y, int t) {
    const float x0 = x[0], x1 = x[s], x2 = x[2 * s], x3 = x[3 * s];
    const float x4 = x[4 * s], x5 = x[5 * s], x6 = x[6 * s], x7 = x[7 * s];
    const float e0 = W4 * (x0 + x4);
    const float e1 = W4 * (x0 - x4);
    const float e2 = W2 * x2 + W6 * x6;
    const float e3 = W6 * x2 - W2 * x6;
    const float even0 = e0 + e2, even3 = e0 - e2, even1 = e1 + e3, even2 = e1 - e3;
    const float odd0 = W1 * x1 + W3 * x3 + W5 * x5 + W7 * x7;
    const float odd1 = W3 * x1 - W7 * x3 - W1 * x5 - W5 * x7;
    const float odd2 = W5 * x1 - W1 * x3 + W7 * x5 + W3 * x7;
    const float odd3 = W7 * x1 - W5 * x3 + W3 * x5 - W1 * x7;
    y[0] = even0 + odd0;
    y[7 * t] = even0 - odd0;
    y[t] = even1 + odd1;
    y[6 * t] = even1 - odd1;
    y[2 * t] = even2 + odd2;
    y[5 * t] = even2 - odd2;
    y[3 * t] = even3 + odd3;
    y[4 * t] = even3 - odd3;
}

inline std::uint8_t Clamp255(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }
} // namespace

void InverseDct(const float coefficients[64], unsigned rowMask, std::int16_t result[64]) {
    alignas(32) float rows[64];
    for (int r = 0; r < 8; ++r) {
        const float* in = coefficients + 8 * r;
        float* out = rows + 8 * r;
        if (!(rowMask & (1u << r))) {
            std::memset(out, 0, 8 * sizeof(float));
        } else if (in[1] == 0 && in[2] == 0 && in[3] == 0 && in[4] == 0 && in[5] == 0 && in[6] == 0 && in[7] == 0) {
            const float dc = in[0] * W4;
            for (int c = 0; c < 8; ++c) out[c] = dc;
        } else {
            Transform8(in, 1, out, 1);
        }
    }
    // Columns side by side, so the compiler can run them as vectors.
    alignas(32) float columns[64];
    for (int c = 0; c < 8; ++c) Transform8(rows + c, 8, columns + c, 8);
    // Round half up: limit first, then shift into the positive range where truncation is floor.
    for (int i = 0; i < 64; ++i) {
        const float v = std::min(std::max(columns[i], -1024.0f), 1023.0f);
        result[i] = static_cast<std::int16_t>(static_cast<int>(v + 1024.5f) - 1024);
    }
}

void PutBlock(const std::int16_t block[64], std::uint8_t* destination, int stride) {
    for (int y = 0; y < 8; ++y, destination += stride)
        for (int x = 0; x < 8; ++x) destination[x] = Clamp255(block[8 * y + x]);
}

void AddBlock(const std::int16_t block[64], std::uint8_t* destination, int stride) {
    for (int y = 0; y < 8; ++y, destination += stride)
        for (int x = 0; x < 8; ++x) destination[x] = Clamp255(destination[x] + block[8 * y + x]);
}

void PutConstant(int value, std::uint8_t* destination, int stride) {
    const std::uint8_t v = Clamp255(value);
    for (int y = 0; y < 8; ++y, destination += stride) std::memset(destination, v, 8);
}

void AddConstant(int value, std::uint8_t* destination, int stride) {
    for (int y = 0; y < 8; ++y, destination += stride)
        for (int x = 0; x < 8; ++x) destination[x] = Clamp255(destination[x] + value);
}

} // namespace vesk::mpeg1
