#pragma once
#include "ecs/System.h"

namespace vesk {

// Audio sources of entities; its behaviour arrives with the audio work.
class AudioSystem : public System {};

} // namespace vesk
