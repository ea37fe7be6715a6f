// Colour conversion of decoded frames: BT.601 limited range in 16.16 fixed point.
//   y' = (Y * 76309 - 1220944) >> 16
//   R = y' + ((Cr * 104597 - 13388416) >> 16)
//   G = y' - ((Cr * 53278 + Cb * 25674 - 10105856) >> 16)
//   B = y' + ((Cb * 132201 - 16921728) >> 16)
// Each product is K * (X - offset), so with K = n * 65536 + k the term is n * d + ((k * d) >> 16):
// that is what the vector path computes in 16-bit lanes, with exactly the same results.
#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#if defined(__GNUC__)
#include <tmmintrin.h>
#define VESK_RGB_SHUFFLE 1 // byte shuffles where the processor has them (chosen at run time)
#endif
#endif

#include "video/mpeg1/Mpeg1.h"

namespace vesk {

namespace {
inline std::uint8_t Clamp255(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

struct Chroma {
    int red, green, blue;
};

inline Chroma ChromaTerms(int cr, int cb) {
    return {(cr * 104597 - 13388416) >> 16, (cr * 53278 + cb * 25674 - 10105856) >> 16, (cb * 132201 - 16921728) >> 16};
}

inline void StorePixel(std::uint8_t* out, int luma, const Chroma& c) {
    const int y = (luma * 76309 - 1220944) >> 16;
    out[0] = Clamp255(y + c.red);
    out[1] = Clamp255(y - c.green);
    out[2] = Clamp255(y + c.blue);
}

// Pixels [from, width) of one row; `cr` and `cb` are the chroma rows that cover it.
void ConvertRowTail(const std::uint8_t* luma, const std::uint8_t* cr, const std::uint8_t* cb, int from, int width,
                    std::uint8_t* out) {
    for (int x = from; x < width; ++x) StorePixel(out + 3 * x, luma[x], ChromaTerms(cr[x >> 1], cb[x >> 1]));
}

#if defined(__SSE2__)
// Four pixels held as 32-bit R, G, B, 0 words, packed into their 12 bytes.
inline __m128i PackPixels(__m128i pixels) {
    const __m128i low24 = _mm_set1_epi64x(0x0000000000FFFFFF);
    const __m128i next24 = _mm_set1_epi64x(0x0000FFFFFF000000);
    const __m128i lanes = _mm_or_si128(_mm_and_si128(pixels, low24), _mm_and_si128(_mm_srli_epi64(pixels, 8), next24));
    const __m128i low = _mm_and_si128(lanes, _mm_set_epi64x(0, -1));
    const __m128i high = _mm_srli_si128(_mm_and_si128(lanes, _mm_set_epi64x(-1, 0)), 2);
    return _mm_or_si128(low, high);
}

// 16 pixels of R, G and B bytes into 48 interleaved bytes; writes exactly those 48 bytes.
struct StoreInterleaved {
    void operator()(std::uint8_t* out, __m128i r, __m128i g, __m128i b) const {
        const __m128i zero = _mm_setzero_si128();
        const __m128i rgLow = _mm_unpacklo_epi8(r, g);
        const __m128i rgHigh = _mm_unpackhi_epi8(r, g);
        const __m128i bLow = _mm_unpacklo_epi8(b, zero);
        const __m128i bHigh = _mm_unpackhi_epi8(b, zero);
        const __m128i p0 = PackPixels(_mm_unpacklo_epi16(rgLow, bLow));
        const __m128i p1 = PackPixels(_mm_unpackhi_epi16(rgLow, bLow));
        const __m128i p2 = PackPixels(_mm_unpacklo_epi16(rgHigh, bHigh));
        const __m128i p3 = PackPixels(_mm_unpackhi_epi16(rgHigh, bHigh));
        // Each 16-byte store's last 4 bytes are overwritten by the next one.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), p0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12), p1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 24), p2);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 36), p3);
        const int last = _mm_cvtsi128_si32(_mm_srli_si128(p3, 8));
        std::memcpy(out + 44, &last, 4);
    }
};

#if defined(VESK_RGB_SHUFFLE)
// The same with byte shuffles: output byte i takes channel i % 3 of pixel i / 3 (-1 clears a byte).
struct StoreShuffled {
    __attribute__((target("ssse3"))) void operator()(std::uint8_t* out, __m128i r, __m128i g, __m128i b) const {
        const __m128i r0 = _mm_setr_epi8(0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1, -1, 5);
        const __m128i g0 = _mm_setr_epi8(-1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1, -1);
        const __m128i b0 = _mm_setr_epi8(-1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1);
        const __m128i r1 = _mm_setr_epi8(-1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1, 10, -1);
        const __m128i g1 = _mm_setr_epi8(5, -1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1, 10);
        const __m128i b1 = _mm_setr_epi8(-1, 5, -1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1);
        const __m128i r2 = _mm_setr_epi8(-1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15, -1, -1);
        const __m128i g2 = _mm_setr_epi8(-1, -1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15, -1);
        const __m128i b2 = _mm_setr_epi8(10, -1, -1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15);
        const __m128i out0 = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(r, r0), _mm_shuffle_epi8(g, g0)), _mm_shuffle_epi8(b, b0));
        const __m128i out1 = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(r, r1), _mm_shuffle_epi8(g, g1)), _mm_shuffle_epi8(b, b1));
        const __m128i out2 = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(r, r2), _mm_shuffle_epi8(g, g2)), _mm_shuffle_epi8(b, b2));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), out0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), out1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), out2);
    }
};
#endif

// y' for 8 luma samples held in 16-bit lanes.
inline __m128i LumaTerm(__m128i y) {
    const __m128i d = _mm_sub_epi16(y, _mm_set1_epi16(16));
    return _mm_add_epi16(d, _mm_mulhi_epi16(d, _mm_set1_epi16(10773)));
}

// 16 pixels of one row from 16 luma samples and the 8 chroma terms that cover them.
template <typename Store>
__attribute__((always_inline)) inline void ConvertSixteen(const std::uint8_t* luma, __m128i red, __m128i green,
                                                          __m128i blue, std::uint8_t* out) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(luma));
    const __m128i yLow = LumaTerm(_mm_unpacklo_epi8(y, zero));
    const __m128i yHigh = LumaTerm(_mm_unpackhi_epi8(y, zero));
    const __m128i redLow = _mm_unpacklo_epi16(red, red), redHigh = _mm_unpackhi_epi16(red, red);
    const __m128i greenLow = _mm_unpacklo_epi16(green, green), greenHigh = _mm_unpackhi_epi16(green, green);
    const __m128i blueLow = _mm_unpacklo_epi16(blue, blue), blueHigh = _mm_unpackhi_epi16(blue, blue);
    const __m128i r = _mm_packus_epi16(_mm_add_epi16(yLow, redLow), _mm_add_epi16(yHigh, redHigh));
    const __m128i g = _mm_packus_epi16(_mm_sub_epi16(yLow, greenLow), _mm_sub_epi16(yHigh, greenHigh));
    const __m128i b = _mm_packus_epi16(_mm_add_epi16(yLow, blueLow), _mm_add_epi16(yHigh, blueHigh));
    Store{}(out, r, g, b);
}

// One or two rows that share a chroma row, 16 pixels at a time; returns the first pixel not converted.
template <typename Store>
__attribute__((always_inline)) inline int ConvertRowsVector(const std::uint8_t* luma0, const std::uint8_t* luma1, const std::uint8_t* cr,
                      const std::uint8_t* cb, int width, std::uint8_t* out0, std::uint8_t* out1) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi16(128);
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m128i dr = _mm_sub_epi16(
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr + x / 2)), zero), half);
        const __m128i db = _mm_sub_epi16(
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb + x / 2)), zero), half);
        // 104597 = 2 * 65536 - 26475, 132201 = 2 * 65536 + 1129, 53278 = 65536 - 12258.
        const __m128i red = _mm_add_epi16(_mm_add_epi16(dr, dr), _mm_mulhi_epi16(dr, _mm_set1_epi16(-26475)));
        const __m128i blue = _mm_add_epi16(_mm_add_epi16(db, db), _mm_mulhi_epi16(db, _mm_set1_epi16(1129)));
        const __m128i weights = _mm_set1_epi32(static_cast<int>((25674u << 16) | static_cast<std::uint16_t>(-12258)));
        const __m128i mixLow = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(dr, db), weights), 16);
        const __m128i mixHigh = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(dr, db), weights), 16);
        const __m128i green = _mm_add_epi16(dr, _mm_packs_epi32(mixLow, mixHigh));
        ConvertSixteen<Store>(luma0 + x, red, green, blue, out0 + 3 * x);
        if (luma1) ConvertSixteen<Store>(luma1 + x, red, green, blue, out1 + 3 * x);
    }
    return x;
}

int ConvertRowsPlain(const std::uint8_t* luma0, const std::uint8_t* luma1, const std::uint8_t* cr,
                     const std::uint8_t* cb, int width, std::uint8_t* out0, std::uint8_t* out1) {
    return ConvertRowsVector<StoreInterleaved>(luma0, luma1, cr, cb, width, out0, out1);
}

#if defined(VESK_RGB_SHUFFLE)
__attribute__((target("ssse3"))) int ConvertRowsShuffled(const std::uint8_t* luma0, const std::uint8_t* luma1,
                                                         const std::uint8_t* cr, const std::uint8_t* cb, int width,
                                                         std::uint8_t* out0, std::uint8_t* out1) {
    return ConvertRowsVector<StoreShuffled>(luma0, luma1, cr, cb, width, out0, out1);
}

bool HasShuffles() {
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}
#endif
#endif

void ConvertRows(const std::uint8_t* luma0, const std::uint8_t* luma1, const std::uint8_t* cr, const std::uint8_t* cb,
                 int width, std::uint8_t* out0, std::uint8_t* out1) {
    int x = 0;
#if defined(VESK_RGB_SHUFFLE)
    x = HasShuffles() ? ConvertRowsShuffled(luma0, luma1, cr, cb, width, out0, out1)
                      : ConvertRowsPlain(luma0, luma1, cr, cb, width, out0, out1);
#elif defined(__SSE2__)
    x = ConvertRowsPlain(luma0, luma1, cr, cb, width, out0, out1);
#endif
    ConvertRowTail(luma0, cr, cb, x, width, out0);
    if (luma1) ConvertRowTail(luma1, cr, cb, x, width, out1);
}
} // namespace

void ConvertFrameToRGB(const Mpeg1Frame& frame, std::uint8_t* destination, int stride) {
    if (!destination || !frame.y.data || !frame.cr.data || !frame.cb.data || frame.width <= 0 || frame.height <= 0)
        return;
    for (int row = 0; row < frame.height; row += 2) {
        const std::uint8_t* luma0 = frame.y.data + static_cast<std::ptrdiff_t>(row) * frame.y.stride;
        const std::uint8_t* luma1 = row + 1 < frame.height ? luma0 + frame.y.stride : nullptr;
        std::uint8_t* out0 = destination + static_cast<std::ptrdiff_t>(row) * stride;
        ConvertRows(luma0, luma1, frame.cr.data + static_cast<std::ptrdiff_t>(row / 2) * frame.cr.stride,
                    frame.cb.data + static_cast<std::ptrdiff_t>(row / 2) * frame.cb.stride, frame.width, out0,
                    out0 + stride);
    }
}

} // namespace vesk
