// Colour conversion of decoded frames: BT.601 limited range in 16.16 fixed point.
//   y' = (Y * 76309 - 1220944) >> 16
//   R = y' + ((Cr * 104597 - 13388416) >> 16)
//   G = y' - ((Cr * 53278 + Cb * 25674 - 10105856) >> 16)
//   B = y' + ((Cb * 132201 - 16921728) >> 16)
// Each product is K * (X - offset), so with K = n * 65536 + k the term is n * d + ((k * d) >> 16):
// the vector paths compute that in 16-bit lanes, with exactly the results of the equations.
// 76309 = 65536 + 10773, 104597 = 2 * 65536 - 26475, 132201 = 2 * 65536 + 1129, 53278 = 65536 - 12258.
#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#if defined(__GNUC__)
#include <immintrin.h>
// The per-function target attributes and __builtin_cpu_supports used under this macro are GCC and
// Clang extensions, so SSE2 builds with other compilers get the scalar and SSE2 code.
#define VESK_RGB_WIDE 1 // byte shuffles and 256-bit vectors where the processor has them
#endif
#endif

#include "video/mpeg1/Mpeg1Rgb.h"

namespace vesk {

namespace {
inline std::uint8_t Clamp255(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

// Pixels [from, width) of one row; `cr` and `cb` are the chroma rows that cover it.
void ConvertRowTail(const std::uint8_t* luma, const std::uint8_t* cr, const std::uint8_t* cb, int from, int width,
                    std::uint8_t* out) {
    // The caller passes the first pixel the vector loops left over, or 0 for the whole row. Pixels
    // 2n and 2n + 1 share chroma sample n, so an odd width needs (width + 1) / 2 chroma samples.
    for (int x = from; x < width; ++x) {
        const int v = cr[x >> 1], u = cb[x >> 1];
        // The right shift of a negative value rounds down, and the vector code depends on the same
        // rounding: luma 0 gives -1220944 >> 16 = -19. Luma 16 gives 0 and luma 235 gives 16711671
        // >> 16 = 254.
        const int y = (luma[x] * 76309 - 1220944) >> 16;
        // Chroma 128 contributes nothing. Cr 255 gives 13283819 >> 16 = 202, so with luma 235 the
        // sum is 456 and needs the clamp.
        out[3 * x] = Clamp255(y + ((v * 104597 - 13388416) >> 16));
        // Both chroma products are summed before the one shift. Shifting each by itself would
        // round twice and could differ by one.
        out[3 * x + 1] = Clamp255(y - ((v * 53278 + u * 25674 - 10105856) >> 16));
        out[3 * x + 2] = Clamp255(y + ((u * 132201 - 16921728) >> 16));
    }
}

#if defined(__SSE2__)
// Four pixels held as 32-bit R, G, B, 0 words, packed into their 12 bytes.
inline __m128i PackPixels(__m128i pixels) {
    const __m128i low24 = _mm_set1_epi64x(0x0000000000FFFFFF);
    const __m128i next24 = _mm_set1_epi64x(0x0000FFFFFF000000);
    // Within each 64-bit half, the first pixel keeps bytes 0-2 and the second moves down from
    // bytes 4-6 to bytes 3-5, over the zero byte between them. That leaves six used bytes and two
    // zero bytes per half.
    const __m128i lanes = _mm_or_si128(_mm_and_si128(pixels, low24), _mm_and_si128(_mm_srli_epi64(pixels, 8), next24));
    const __m128i low = _mm_and_si128(lanes, _mm_set_epi64x(0, -1));
    // Moving the upper half down by two bytes closes the gap left by the lower half: its bytes
    // 8-13 land at 6-11. The top four bytes of the result are zero.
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
        // Interleaving the RG pairs with the B, 0 pairs yields R, G, B, 0 for four pixels at a
        // time, so p0 to p3 hold pixels 0-3, 4-7, 8-11 and 12-15.
        const __m128i p0 = PackPixels(_mm_unpacklo_epi16(rgLow, bLow));
        const __m128i p1 = PackPixels(_mm_unpackhi_epi16(rgLow, bLow));
        const __m128i p2 = PackPixels(_mm_unpacklo_epi16(rgHigh, bHigh));
        const __m128i p3 = PackPixels(_mm_unpackhi_epi16(rgHigh, bHigh));
        // Each 16-byte store's last 4 bytes are overwritten by the next one.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), p0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12), p1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 24), p2);
        // No later store would cover an overrun here, so the last 12 bytes go out as 8 + 4. A full
        // 16-byte store would write past the row when these are its last pixels.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 36), p3);
        const int last = _mm_cvtsi128_si32(_mm_srli_si128(p3, 8));
        std::memcpy(out + 44, &last, 4);
    }
};

// Chroma terms of 8 chroma samples, each repeated for the two pixels it covers.
struct ChromaTerms {
    __m128i red[2], green[2], blue[2]; // pixels 0-7 and 8-15
};

// Reads exactly 8 samples from each chroma row. The results are signed 16-bit offsets that
// ConvertSixteen adds to the luma term, or subtracts from it for green.
inline ChromaTerms ComputeChroma(const std::uint8_t* cr, const std::uint8_t* cb) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi16(128);
    const __m128i dr = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr)), zero), half);
    const __m128i db = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb)), zero), half);
    // 104597 does not fit a signed 16-bit lane, so twice the difference is added and the high half
    // of the product takes the negative rest. For Cr 255, d = 127: 254 + (-3362325 >> 16) = 254 -
    // 52 = 202, as in the scalar code.
    const __m128i red = _mm_add_epi16(_mm_add_epi16(dr, dr), _mm_mulhi_epi16(dr, _mm_set1_epi16(-26475)));
    const __m128i blue = _mm_add_epi16(_mm_add_epi16(db, db), _mm_mulhi_epi16(db, _mm_set1_epi16(1129)));
    // The low half of each 32-bit weight meets dr and the high half meets db, matching the order
    // in which the unpacking below pairs them. Swapping either would mix up the two factors.
    const __m128i weights = _mm_set1_epi32(static_cast<int>((25674u << 16) | static_cast<std::uint16_t>(-12258)));
    // The multiply-add sums both products in 32 bits before the shift, as the scalar code does.
    // With dr = db = 1 the sum 13416 shifts to 0, while separate shifts would give -1 + 0.
    const __m128i mixLow = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(dr, db), weights), 16);
    const __m128i mixHigh = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(dr, db), weights), 16);
    // Adding dr restores the 65536 taken out of 53278. The packing cannot saturate, because the
    // mixed terms stay below 75 in magnitude.
    const __m128i green = _mm_add_epi16(dr, _mm_packs_epi32(mixLow, mixHigh));
    return {{_mm_unpacklo_epi16(red, red), _mm_unpackhi_epi16(red, red)},
            {_mm_unpacklo_epi16(green, green), _mm_unpackhi_epi16(green, green)},
            {_mm_unpacklo_epi16(blue, blue), _mm_unpackhi_epi16(blue, blue)}};
}

// y' for 8 luma samples held in 16-bit lanes.
inline __m128i LumaTerm(__m128i y) {
    // d runs from -16 to 239. For luma 235, d = 219 and the result is 219 + (2359287 >> 16) = 219
    // + 35 = 254.
    const __m128i d = _mm_sub_epi16(y, _mm_set1_epi16(16));
    return _mm_add_epi16(d, _mm_mulhi_epi16(d, _mm_set1_epi16(10773)));
}

// 16 pixels of one row from their luma samples and chroma terms.
template <typename Store>
__attribute__((always_inline)) inline void ConvertSixteen(const std::uint8_t* luma, const ChromaTerms& c,
                                                          std::uint8_t* out) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(luma));
    const __m128i y0 = LumaTerm(_mm_unpacklo_epi8(y, zero));
    const __m128i y1 = LumaTerm(_mm_unpackhi_epi8(y, zero));
    // Packing with unsigned saturation does the work of Clamp255. The sums before it lie well
    // within 16 bits, since the luma term is -19 ... 278 and the chroma terms stay within -259 ...
    // 256.
    const __m128i r = _mm_packus_epi16(_mm_add_epi16(y0, c.red[0]), _mm_add_epi16(y1, c.red[1]));
    const __m128i g = _mm_packus_epi16(_mm_sub_epi16(y0, c.green[0]), _mm_sub_epi16(y1, c.green[1]));
    const __m128i b = _mm_packus_epi16(_mm_add_epi16(y0, c.blue[0]), _mm_add_epi16(y1, c.blue[1]));
    Store{}(out, r, g, b);
}

// One or two rows that share a chroma row, 16 pixels at a time from `x`; returns the first pixel
// not converted.
template <typename Store>
__attribute__((always_inline)) inline int ConvertRowsVector(const std::uint8_t* luma0, const std::uint8_t* luma1,
                                                            const std::uint8_t* cr, const std::uint8_t* cb, int x,
                                                            int width, std::uint8_t* out0, std::uint8_t* out1) {
    // `x` must be even on entry so that x / 2 is the chroma sample of pixel x. Only whole groups
    // of 16 are taken, so neither reads nor writes pass `width`.
    for (; x + 16 <= width; x += 16) {
        // The chroma terms are computed once and serve both rows. A null `luma1` means there is no
        // second row, and then `out1` is left alone.
        const ChromaTerms chroma = ComputeChroma(cr + x / 2, cb + x / 2);
        ConvertSixteen<Store>(luma0 + x, chroma, out0 + 3 * x);
        if (luma1) ConvertSixteen<Store>(luma1 + x, chroma, out1 + 3 * x);
    }
    return x;
}

int ConvertRowsPlain(const std::uint8_t* luma0, const std::uint8_t* luma1, const std::uint8_t* cr,
                     const std::uint8_t* cb, int x, int width, std::uint8_t* out0, std::uint8_t* out1) {
    return ConvertRowsVector<StoreInterleaved>(luma0, luma1, cr, cb, x, width, out0, out1);
}

#if defined(VESK_RGB_WIDE)
#define VESK_SSSE3 __attribute__((target("ssse3"), always_inline)) inline
#define VESK_AVX2 __attribute__((target("avx2"), always_inline)) inline

// Byte shuffles that interleave 16 pixels: output byte i takes channel i % 3 of pixel i / 3;
// -1 clears a byte. Chunk k holds output bytes 16k ... 16k + 15.
struct InterleaveMasks {
    // The 16-byte alignment is required by the aligned loads of the masks, and every row of the
    // arrays keeps it because each is 16 bytes long.
    alignas(16) std::int8_t red[3][16], green[3][16], blue[3][16];
    constexpr InterleaveMasks() : red{}, green{}, blue{} {
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 16; ++i) {
                const int n = 16 * k + i;
                // Pixels may straddle chunks: output byte 15 is the red of pixel 5, and byte 16,
                // the first of chunk 1, is its green.
                red[k][i] = n % 3 == 0 ? static_cast<std::int8_t>(n / 3) : -1;
                green[k][i] = n % 3 == 1 ? static_cast<std::int8_t>(n / 3) : -1;
                blue[k][i] = n % 3 == 2 ? static_cast<std::int8_t>(n / 3) : -1;
            }
    }
};
constexpr InterleaveMasks Masks;

VESK_SSSE3 __m128i Interleave(int chunk, __m128i r, __m128i g, __m128i b) {
    const auto mask = [](const std::int8_t* m) { return _mm_load_si128(reinterpret_cast<const __m128i*>(m)); };
    // For each output byte just one of the three masks selects a sample and the other two give
    // zero, so OR merges the channels without loss.
    return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(r, mask(Masks.red[chunk])), _mm_shuffle_epi8(g, mask(Masks.green[chunk]))),
                        _mm_shuffle_epi8(b, mask(Masks.blue[chunk])));
}

struct StoreShuffled {
    __attribute__((target("ssse3"))) void operator()(std::uint8_t* out, __m128i r, __m128i g, __m128i b) const {
        for (int k = 0; k < 3; ++k) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * k), Interleave(k, r, g, b));
    }
};

__attribute__((target("ssse3"))) int ConvertRowsShuffled(const std::uint8_t* luma0, const std::uint8_t* luma1,
                                                         const std::uint8_t* cr, const std::uint8_t* cb, int x,
                                                         int width, std::uint8_t* out0, std::uint8_t* out1) {
    // ConvertRowsVector is always inlined, so its loop is compiled inside this function, where
    // SSSE3 is enabled for the shuffling store.
    return ConvertRowsVector<StoreShuffled>(luma0, luma1, cr, cb, x, width, out0, out1);
}

// 32 pixels of one row: luma terms for pixels 0-15 and 16-31 plus chroma terms laid out the same way.
VESK_AVX2 void ConvertThirtyTwo(const std::uint8_t* luma, const __m256i (&red)[2], const __m256i (&green)[2],
                                const __m256i (&blue)[2], std::uint8_t* out) {
    __m256i y[2];
    for (int h = 0; h < 2; ++h) {
        // The widening load keeps 16 samples in pixel order across both lanes, so y[h] lines up
        // with the chroma terms of index h without a permutation.
        const __m256i d = _mm256_sub_epi16(
            _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(luma + 16 * h))), _mm256_set1_epi16(16));
        y[h] = _mm256_add_epi16(d, _mm256_mulhi_epi16(d, _mm256_set1_epi16(10773)));
    }
    // Packing works per 128-bit lane; the 64-bit permutation puts the pixels back in order.
    const __m256i r = _mm256_permute4x64_epi64(
        _mm256_packus_epi16(_mm256_add_epi16(y[0], red[0]), _mm256_add_epi16(y[1], red[1])), 0xD8);
    // After packing, the four 64-bit parts hold pixels 0-7, 16-23, 8-15 and 24-31. 0xD8 picks
    // parts 0, 2, 1, 3, which swaps the middle two.
    const __m256i g = _mm256_permute4x64_epi64(
        _mm256_packus_epi16(_mm256_sub_epi16(y[0], green[0]), _mm256_sub_epi16(y[1], green[1])), 0xD8);
    const __m256i b = _mm256_permute4x64_epi64(
        _mm256_packus_epi16(_mm256_add_epi16(y[0], blue[0]), _mm256_add_epi16(y[1], blue[1])), 0xD8);
    // Each lane (16 pixels) interleaves to 48 bytes in three chunks.
    __m256i chunk[3];
    for (int k = 0; k < 3; ++k) {
        // The byte shuffle works within a lane, so the same mask goes into both: the lower lane
        // builds a chunk for pixels 0-15 and the upper lane the same chunk for pixels 16-31.
        const __m256i mr = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(Masks.red[k])));
        const __m256i mg = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(Masks.green[k])));
        const __m256i mb = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(Masks.blue[k])));
        chunk[k] = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(r, mr), _mm256_shuffle_epi8(g, mg)),
                                   _mm256_shuffle_epi8(b, mb));
    }
    // In output order the chunks are the lower lanes of 0, 1, 2 and then the upper lanes of 0, 1,
    // 2. The three stores pair them as 0 and 1 lower, 2 lower with 0 upper, 1 and 2 upper, 96
    // bytes in all.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute2x128_si256(chunk[0], chunk[1], 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), _mm256_permute2x128_si256(chunk[2], chunk[0], 0x30));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 64), _mm256_permute2x128_si256(chunk[1], chunk[2], 0x31));
}

// Each term repeated for its two pixels, for pixels 0-15 and 16-31. Unpacking works per lane,
// giving terms [0-3 | 8-11] and [4-7 | 12-15].
VESK_AVX2 void RepeatForPixelPairs(__m256i terms, __m256i (&out)[2]) {
    const __m256i low = _mm256_unpacklo_epi16(terms, terms);
    const __m256i high = _mm256_unpackhi_epi16(terms, terms);
    out[0] = _mm256_permute2x128_si256(low, high, 0x20);
    out[1] = _mm256_permute2x128_si256(low, high, 0x31);
}

// Chroma terms of 16 chroma samples for pixels 0-15 and 16-31.
VESK_AVX2 void ChromaThirtyTwo(const std::uint8_t* cr, const std::uint8_t* cb, __m256i (&red)[2], __m256i (&green)[2],
                               __m256i (&blue)[2]) {
    const __m256i half = _mm256_set1_epi16(128);
    const __m256i dr = _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cr))), half);
    const __m256i db = _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cb))), half);
    const __m256i r = _mm256_add_epi16(_mm256_add_epi16(dr, dr), _mm256_mulhi_epi16(dr, _mm256_set1_epi16(-26475)));
    const __m256i b = _mm256_add_epi16(_mm256_add_epi16(db, db), _mm256_mulhi_epi16(db, _mm256_set1_epi16(1129)));
    const __m256i weights = _mm256_set1_epi32(static_cast<int>((25674u << 16) | static_cast<std::uint16_t>(-12258)));
    const __m256i mixLow = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(dr, db), weights), 16);
    const __m256i mixHigh = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(dr, db), weights), 16);
    // The per-lane unpacking above and this per-lane packing cancel out, so the green terms are
    // back in sample order 0-15 like red and blue.
    const __m256i g = _mm256_add_epi16(dr, _mm256_packs_epi32(mixLow, mixHigh));
    RepeatForPixelPairs(r, red);
    RepeatForPixelPairs(g, green);
    RepeatForPixelPairs(b, blue);
}

__attribute__((target("avx2"))) int ConvertRowsAvx2(const std::uint8_t* luma0, const std::uint8_t* luma1,
                                                    const std::uint8_t* cr, const std::uint8_t* cb, int width,
                                                    std::uint8_t* out0, std::uint8_t* out1) {
    int x = 0;
    // Up to 31 pixels remain, and the returned position is where the narrower loops continue.
    for (; x + 32 <= width; x += 32) {
        __m256i red[2], green[2], blue[2];
        ChromaThirtyTwo(cr + x / 2, cb + x / 2, red, green, blue);
        ConvertThirtyTwo(luma0 + x, red, green, blue, out0 + 3 * x);
        if (luma1) ConvertThirtyTwo(luma1 + x, red, green, blue, out1 + 3 * x);
    }
    return x;
}

#endif
#endif

// `path` must be one the processor supports, as no check is made here. The wider loops run first
// and each narrower one takes over at `x`.
void ConvertRows([[maybe_unused]] mpeg1::RgbPath path, const std::uint8_t* luma0, const std::uint8_t* luma1, const std::uint8_t* cr,
                 const std::uint8_t* cb, int width, std::uint8_t* out0, std::uint8_t* out1) {
    int x = 0;
#if defined(VESK_RGB_WIDE)
    // With AVX2 and a width of 50, this converts pixels 0-31, the 16-pixel shuffle loop 32-47, and
    // the tail pixels 48 and 49.
    if (path == mpeg1::RgbPath::Avx2) x = ConvertRowsAvx2(luma0, luma1, cr, cb, width, out0, out1);
    if (path == mpeg1::RgbPath::Avx2 || path == mpeg1::RgbPath::Ssse3)
        x = ConvertRowsShuffled(luma0, luma1, cr, cb, x, width, out0, out1);
#endif
#if defined(__SSE2__)
    if (path != mpeg1::RgbPath::Scalar) x = ConvertRowsPlain(luma0, luma1, cr, cb, x, width, out0, out1);
#endif
    ConvertRowTail(luma0, cr, cb, x, width, out0);
    if (luma1) ConvertRowTail(luma1, cr, cb, x, width, out1);
}
} // namespace

namespace mpeg1 {

// Scalar is present in every build, so the list is never empty, and the order matters because the
// overload without a path takes the last entry as the fastest.
std::vector<RgbPath> AvailableRgbPaths() {
    std::vector<RgbPath> paths = {RgbPath::Scalar};
#if defined(__SSE2__)
    paths.push_back(RgbPath::Sse2);
#endif
#if defined(VESK_RGB_WIDE)
    if (__builtin_cpu_supports("ssse3")) paths.push_back(RgbPath::Ssse3);
    if (__builtin_cpu_supports("avx2")) paths.push_back(RgbPath::Avx2);
#endif
    return paths;
}

// Writes 3 * width bytes per row at multiples of `stride` bytes and leaves any padding untouched.
// A missing plane, a null destination or an empty size returns without writing.
void ConvertFrameToRGB(const Mpeg1Frame& frame, std::uint8_t* destination, int stride, RgbPath path) {
    if (!destination || !frame.y.data || !frame.cr.data || !frame.cb.data || frame.width <= 0 || frame.height <= 0)
        return;
    // Rows go in pairs because two luma rows share chroma row row / 2. With a height of 5, the
    // last step has row 4 alone and passes a null second row.
    for (int row = 0; row < frame.height; row += 2) {
        const std::uint8_t* luma0 = frame.y.data + static_cast<std::ptrdiff_t>(row) * frame.y.stride;
        const std::uint8_t* luma1 = row + 1 < frame.height ? luma0 + frame.y.stride : nullptr;
        std::uint8_t* out0 = destination + static_cast<std::ptrdiff_t>(row) * stride;
        ConvertRows(path, luma0, luma1, frame.cr.data + static_cast<std::ptrdiff_t>(row / 2) * frame.cr.stride,
                    frame.cb.data + static_cast<std::ptrdiff_t>(row / 2) * frame.cb.stride, frame.width, out0,
                    out0 + stride);
    }
}

} // namespace mpeg1

void ConvertFrameToRGB(const Mpeg1Frame& frame, std::uint8_t* destination, int stride) {
    // The processor is queried once, on the first call. Initialisation of a local static is safe
    // when several threads make that call together.
    static const mpeg1::RgbPath fastest = mpeg1::AvailableRgbPaths().back();
    mpeg1::ConvertFrameToRGB(frame, destination, stride, fastest);
}

} // namespace vesk
