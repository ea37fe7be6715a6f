#pragma once
#include "ecs/System.h"

namespace vesk {

// Video players on entity meshes; its behaviour arrives with the video work.
class VideoPlayerSystem : public System {};

} // namespace vesk
