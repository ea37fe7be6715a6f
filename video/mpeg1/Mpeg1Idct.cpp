/*
 * Turns 8x8 blocks of frequency coefficients into samples, which are stored as 16-bit values,
 * written as pixels or added to a prediction. Both implementations run Transform8 along one
 * direction of the block and then along the other; TransformVector handles four lanes at a time,
 * TransformScalar one value. The Put and Add functions clamp to bytes only at the end, so samples
 * may lie outside 0 to 255 until then. PutConstant and AddConstant skip the transform for blocks
 * of one value. No state is kept between calls.
 */
#include "video/mpeg1/Mpeg1Idct.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The 8-point inverse transform of x[0..7] into y[0..7], on floats or on vectors of them. With
// `LowOnly`, x[4..7] are known to be zero and are not read.
template <bool LowOnly = false, typename T, typename Splat>
inline void Transform8(const T* x, T* y, Splat splat) {
    // splat turns a constant into T: a plain copy for float, four equal lanes for a vector. This
    // lets one body serve both implementations.
    const T w1 = splat(W1), w2 = splat(W2), w3 = splat(W3), w4 = splat(W4);
    const T w5 = splat(W5), w6 = splat(W6), w7 = splat(W7);
    T e0, e1, e2, e3, odd0, odd1, odd2, odd3;
    if constexpr (LowOnly) {
        // With x[4] zero, the sum and the difference of x[0] and x[4] are the same value.
        e0 = e1 = w4 * x[0];
        e2 = w2 * x[2];
        e3 = w6 * x[2];
        odd0 = w1 * x[1] + w3 * x[3];
        odd1 = w3 * x[1] - w7 * x[3];
        odd2 = w5 * x[1] - w1 * x[3];
        odd3 = w7 * x[1] - w5 * x[3];
    } else {
        e0 = w4 * (x[0] + x[4]);
        e1 = w4 * (x[0] - x[4]);
        e2 = w2 * x[2] + w6 * x[6];
        e3 = w6 * x[2] - w2 * x[6];
        odd0 = w1 * x[1] + w3 * x[3] + w5 * x[5] + w7 * x[7];
        odd1 = w3 * x[1] - w7 * x[3] - w1 * x[5] - w5 * x[7];
        odd2 = w5 * x[1] - w1 * x[3] + w7 * x[5] + w3 * x[7];
        odd3 = w7 * x[1] - w5 * x[3] + w3 * x[5] - w1 * x[7];
    }
    // Mirrored outputs share their even part and differ only in the sign of the odd part, so four
    // sums and four differences give all eight. A lone DC coefficient of 8 becomes about 2.83
    // after one pass and 1 in every sample after both.
    const T even0 = e0 + e2, even3 = e0 - e2, even1 = e1 + e3, even2 = e1 - e3;
    y[0] = even0 + odd0;
    y[7] = even0 - odd0;
    y[1] = even1 + odd1;
    y[6] = even1 - odd1;
    y[2] = even2 + odd2;
    y[5] = even2 - odd2;
    y[3] = even3 + odd3;
    y[4] = even3 - odd3;
}

inline std::uint8_t Clamp255(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

#if defined(__SSE2__)
// The whole transform on vectors: rows of samples as 16-bit integers, two rows per register.
struct SampleRows {
    // rows[i] holds the eight samples of picture row i.
    __m128i rows[8];
};

inline __m128 Widen(__m128i packed, bool high) {
    // Each 16-bit value is doubled into both halves of a 32-bit lane, and the arithmetic shift
    // then leaves it sign-extended: -3 becomes FFFDFFFD, then FFFFFFFD, still -3.
    const __m128i halves = high ? _mm_unpackhi_epi16(packed, packed) : _mm_unpacklo_epi16(packed, packed);
    return _mm_cvtepi32_ps(_mm_srai_epi32(halves, 16));
}

inline void Transpose(__m128 (&left)[8], __m128 (&right)[8]) {
    // Four 4x4 blocks: [left 0-3 | right 0-3] over [left 4-7 | right 4-7].
    _MM_TRANSPOSE4_PS(left[0], left[1], left[2], left[3]);
    _MM_TRANSPOSE4_PS(right[0], right[1], right[2], right[3]);
    _MM_TRANSPOSE4_PS(left[4], left[5], left[6], left[7]);
    _MM_TRANSPOSE4_PS(right[4], right[5], right[6], right[7]);
    // Each 4x4 block is now transposed in place, so only the top right and bottom left blocks have
    // to trade places.
    for (int i = 0; i < 4; ++i) std::swap(right[i], left[4 + i]);
}

// `lowOnly`: every coefficient of frequency 4 or more (either way) is zero, which halves the work.
inline SampleRows TransformVector(const std::int16_t coefficients[64], bool lowOnly) {
    // left[i] / right[i]: entries 0-3 / 4-7 of column i of the coefficients, i.e. of row i of the
    // stored (transposed) block.
    __m128 left[8], right[8];
    // With lowOnly, entries 4 to 7 of left and right stay unset; this is sound only because
    // Transform8<true> never reads them.
    const int storedRows = lowOnly ? 4 : 8;
    for (int i = 0; i < storedRows; ++i) {
        const __m128i packed = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coefficients + 8 * i));
        left[i] = Widen(packed, false);
        right[i] = Widen(packed, true);
    }
    const auto splat = [](float v) { return _mm_set1_ps(v); };
    // Vertical transform (across the stored rows), then the horizontal one after transposing.
    __m128 a[8], b[8];
    if (lowOnly) {
        Transform8<true>(left, a, splat);
        // These lanes would come from vertical frequencies 4 to 7, which are zero, so their
        // transform is replaced by zeros. Transpose still needs them as input.
        for (__m128& v : b) v = _mm_setzero_ps();
        Transpose(a, b);
        Transform8<true>(a, left, splat);
        Transform8<true>(b, right, splat);
    } else {
        // This pass combines the stored rows, that is the horizontal frequencies, with the
        // vertical frequency in the lanes. After the transposition the second pass combines the
        // vertical ones, which leaves output row y in left[y] and right[y].
        Transform8(left, a, splat);
        Transform8(right, b, splat);
        Transpose(a, b);
        Transform8(a, left, splat);
        Transform8(b, right, splat);
    }
    SampleRows out;
    // The conversion follows the current rounding mode, by default to nearest with ties to even,
    // so 2.5 gives 2. The pack then saturates to 16 bits.
    for (int i = 0; i < 8; ++i) out.rows[i] = _mm_packs_epi32(_mm_cvtps_epi32(left[i]), _mm_cvtps_epi32(right[i]));
    return out;
}
#endif

// The same transform on plain floats, for processors without the vector instructions.
struct ScalarRows {
    int rows[8][8];
};

inline ScalarRows TransformScalar(const std::int16_t coefficients[64]) {
    // Vertical frequencies of column u are coefficients[8u .. 8u + 7].
    float columns[8][8]; // columns[u][y]: horizontal frequency u at output row y
    const auto splat = [](float v) { return v; };
    for (int u = 0; u < 8; ++u) {
        float x[8];
        for (int v = 0; v < 8; ++v) x[v] = coefficients[8 * u + v];
        Transform8(x, columns[u], splat);
    }
    ScalarRows out;
    for (int y = 0; y < 8; ++y) {
        float x[8], r[8];
        for (int u = 0; u < 8; ++u) x[u] = columns[u][y];
        Transform8(x, r, splat);
        // Clamping comes first because converting an out-of-range float to int is undefined. floor
        // rounds negatives properly where a bare cast would not: -2.6 + 0.5 = -2.1 gives -3. Exact
        // halves go up, so 2.5 gives 3.
        for (int c = 0; c < 8; ++c)
            out.rows[y][c] = static_cast<int>(std::floor(std::clamp(r[c], -32768.0f, 32767.0f) + 0.5f));
    }
    return out;
}
} // namespace

void InverseDctPortable(const std::int16_t coefficients[64], std::int16_t samples[64]) {
    const ScalarRows out = TransformScalar(coefficients);
    for (int i = 0; i < 64; ++i) samples[i] = static_cast<std::int16_t>(std::clamp(out.rows[i / 8][i % 8], -32768, 32767));
}

void InverseDct(const std::int16_t coefficients[64], std::int16_t samples[64]) {
#if defined(__SSE2__)
    // The caller makes no promise about high frequencies here, so the full transform is needed.
    const SampleRows out = TransformVector(coefficients, false);
    for (int i = 0; i < 8; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(samples + 8 * i), out.rows[i]);
#else
    InverseDctPortable(coefficients, samples);
#endif
}

void InverseDctPut(const std::int16_t coefficients[64], bool lowOnly, std::uint8_t* destination, int stride) {
#if defined(__SSE2__)
    const SampleRows out = TransformVector(coefficients, lowOnly);
    for (int i = 0; i < 8; i += 2) {
        // The unsigned pack clamps as it narrows, so -20 becomes 0 and 300 becomes 255. Row i
        // lands in the low eight bytes and row i + 1 in the high eight.
        const __m128i bytes = _mm_packus_epi16(out.rows[i], out.rows[i + 1]);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(destination + i * stride), bytes);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(destination + (i + 1) * stride), _mm_srli_si128(bytes, 8));
    }
#else
    (void)lowOnly;
    // The full transform gives the right result whether or not the high frequencies are zero, so
    // the hint is not needed.
    const ScalarRows out = TransformScalar(coefficients);
    for (int y = 0; y < 8; ++y, destination += stride)
        for (int x = 0; x < 8; ++x) destination[x] = Clamp255(out.rows[y][x]);
#endif
}

void InverseDctAdd(const std::int16_t coefficients[64], bool lowOnly, std::uint8_t* destination, int stride) {
#if defined(__SSE2__)
    const SampleRows out = TransformVector(coefficients, lowOnly);
    const __m128i zero = _mm_setzero_si128();
    for (int i = 0; i < 8; ++i) {
        std::uint8_t* row = destination + i * stride;
        const __m128i prediction = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row)), zero);
        // The saturating add stops a large residual from wrapping: 200 + 32767 stays at 32767 and
        // packs to 255 instead of turning negative and packing to 0.
        const __m128i sum = _mm_adds_epi16(prediction, out.rows[i]);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(row), _mm_packus_epi16(sum, sum));
    }
#else
    (void)lowOnly;
    const ScalarRows out = TransformScalar(coefficients);
    for (int y = 0; y < 8; ++y, destination += stride)
        for (int x = 0; x < 8; ++x) destination[x] = Clamp255(destination[x] + out.rows[y][x]);
#endif
}

void PutConstant(int value, std::uint8_t* destination, int stride) {
    // value is a finished sample level, not a raw coefficient, so it needs only the clamp.
    const std::uint8_t v = Clamp255(value);
    for (int y = 0; y < 8; ++y, destination += stride) std::memset(destination, v, 8);
}

void AddConstant(int value, std::uint8_t* destination, int stride) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    // Limiting to 16 bits before narrowing keeps the sign: 40000 would otherwise wrap to -25536
    // and darken the block to 0 instead of brightening it to 255.
    const __m128i add = _mm_set1_epi16(static_cast<short>(std::clamp(value, -32768, 32767)));
    for (int y = 0; y < 8; ++y, destination += stride) {
        const __m128i prediction = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(destination)), zero);
        const __m128i sum = _mm_adds_epi16(prediction, add);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(destination), _mm_packus_epi16(sum, sum));
    }
#else
    for (int y = 0; y < 8; ++y, destination += stride)
        for (int x = 0; x < 8; ++x) destination[x] = Clamp255(destination[x] + value);
#endif
}

} // namespace vesk::mpeg1
