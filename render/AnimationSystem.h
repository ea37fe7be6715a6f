#pragma once
#include "ecs/System.h"

// Sprite-sheet animation; its behaviour arrives with the animation work.
class AnimationSystem : public System {};
