// The meta-file reader over any text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "assets/AssetManager.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The view covers exactly size bytes with no terminating zero, so the reader has to stop at
    // the view's length.
    const std::string uuid =
        vesk::AssetManager::UUIDFromMetaText(std::string_view(reinterpret_cast<const char*>(data), size));
    return uuid.size() > size ? 1 : 0;
}
