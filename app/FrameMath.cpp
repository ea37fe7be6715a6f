#include "app/FrameMath.h"

namespace vesk {

FixedSteps CountFixedSteps(double accumulator, double deltaSeconds, double stepSeconds) {
    FixedSteps steps{0, accumulator + deltaSeconds};
    while (steps.accumulator >= stepSeconds) {
        steps.accumulator -= stepSeconds;
        ++steps.count;
    }
    return steps;
}

void CountFrame(FrameRateCounter& counter, double deltaSeconds) {
    ++counter.frames;
    counter.timer += deltaSeconds;
    if (counter.timer >= 1.0) {
        counter.timer = 0.0;
        counter.framesPerSecond = counter.frames;
        counter.frames = 0;
    }
}

WindowSize FullscreenSize(int modeWidth, int modeHeight) {
    WindowSize size{(modeHeight / 9) * 16, modeHeight};
    if (size.width > modeWidth) size = {modeWidth, modeWidth * 9 / 16};
    return size;
}

std::uint32_t TextureFormatForQuality(std::string_view quality) {
    if (quality == "Low" || quality == "GL_RGBA4") return TextureFormatRGBA4;
    return TextureFormatRGBA8;
}

} // namespace vesk
