#pragma once
#include "ecs/System.h"

namespace vesk {

// Sprite-sheet animation; its behaviour arrives with the animation work.
class AnimationSystem : public System {};

} // namespace vesk
