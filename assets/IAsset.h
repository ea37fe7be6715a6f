#pragma once
#include <string>

namespace vesk {

// Base of every asset: created empty, filled only by LoadFromFile (true on success).
class IAsset {
public:
    virtual ~IAsset() = default;
    virtual bool LoadFromFile(const std::string& path) = 0;
};

} // namespace vesk
