// Colour conversion of decoded frames: BT.601 limited range in 16.16 fixed point.
#include <algorithm>

#include "video/mpeg1/Mpeg1.h"

namespace vesk {

namespace {
inline std::uint8_t Clamp255(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

inline void StorePixel(std::uint8_t* out, int luma, int red, int green, int blue) {
    const int y = (luma * 76309 - 1220944) >> 16;
    out[0] = Clamp255(y + red);
    out[1] = Clamp255(y - green);
    out[2] = Clamp255(y + blue);
}

// One row of pixels; `cr` and `cb` are the chroma rows that cover it.
void ConvertRow(const std::uint8_t* luma, const std::uint8_t* cr, const std::uint8_t* cb, int width,
                std::uint8_t* out) {
    int x = 0;
    for (; x + 1 < width; x += 2, out += 6) {
        const int v = cr[x >> 1];
        const int u = cb[x >> 1];
        const int red = (v * 104597 - 13388416) >> 16;
        const int green = (v * 53278 + u * 25674 - 10105856) >> 16;
        const int blue = (u * 132201 - 16921728) >> 16;
        StorePixel(out, luma[x], red, green, blue);
        StorePixel(out + 3, luma[x + 1], red, green, blue);
    }
    if (x < width) {
        const int v = cr[x >> 1];
        const int u = cb[x >> 1];
        StorePixel(out, luma[x], (v * 104597 - 13388416) >> 16, (v * 53278 + u * 25674 - 10105856) >> 16,
                   (u * 132201 - 16921728) >> 16);
    }
}
} // namespace

void ConvertFrameToRGB(const Mpeg1Frame& frame, std::uint8_t* destination, int stride) {
    if (!destination || !frame.y.data || !frame.cr.data || !frame.cb.data || frame.width <= 0 || frame.height <= 0)
        return;
    for (int row = 0; row < frame.height; ++row) {
        const int chromaRow = row >> 1;
        ConvertRow(frame.y.data + static_cast<std::ptrdiff_t>(row) * frame.y.stride,
                   frame.cr.data + static_cast<std::ptrdiff_t>(chromaRow) * frame.cr.stride,
                   frame.cb.data + static_cast<std::ptrdiff_t>(chromaRow) * frame.cb.stride, frame.width,
                   destination + static_cast<std::ptrdiff_t>(row) * stride);
    }
}

} // namespace vesk
