#pragma once
// One sound, decoded whole into memory when loaded.
#include <string>

#include "assets/IAsset.h"

namespace vesk {

class AudioClip : public IAsset {
public:
    bool LoadFromFile(const std::string& path) override;
};

} // namespace vesk
