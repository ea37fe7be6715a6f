/*
 * Works out a frame's fixed steps, the frame rate, the fullscreen size and the texture format from
 * the arguments alone, keeping no state here.
 */
#include "app/FrameMath.h"

#include <cmath>

namespace vesk {

FixedSteps CountFixedSteps(double accumulator, double deltaSeconds, double stepSeconds, std::int32_t maxSteps) {
    FixedSteps steps{0, accumulator + deltaSeconds, false};
    // Negated so that a NaN step is refused along with zero, which would never shrink the
    // accumulator.
    if (!(stepSeconds > 0.0) || !std::isfinite(steps.accumulator)) return {0, 0.0, false};
    while (steps.accumulator >= stepSeconds && steps.count < maxSteps) {
        steps.accumulator -= stepSeconds;
        ++steps.count;
    }
    // With 5.25 s due, 0.5 s steps and a limit of 8, 1.25 s remain here and 0.25 s is kept.
    if (steps.accumulator >= stepSeconds) {
        steps.accumulator = std::fmod(steps.accumulator, stepSeconds);
        steps.capped = true;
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
    // Dividing first keeps this width a multiple of 16: 768 rows give 85 * 16 = 1360.
    WindowSize size{(modeHeight / 9) * 16, modeHeight};
    if (size.width > modeWidth) size = {modeWidth, modeWidth * 9 / 16};
    return size;
}

std::uint32_t TextureFormatForQuality(std::string_view quality) {
    if (quality == "Low" || quality == "GL_RGBA4") return TextureFormatRGBA4;
    return TextureFormatRGBA8;
}

} // namespace vesk
