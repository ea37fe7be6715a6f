// The configuration reader over any text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/ApplicationConfig.h"
#include "fuzz/FuzzQuiet.h"

// libFuzzer calls this once before the first input, so the streams are quiet from the start.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vesk::SilenceStandardStreams();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vesk::ApplicationConfig config;
    std::string problem;
    // The view carries its length, so the input needs no terminator. The outcome is ignored:
    // rejecting a text is as good as reading it.
    vesk::ParseApplicationConfig(std::string_view(reinterpret_cast<const char*>(data), size), config, &problem);
    return 0;
}
