#pragma once
#include "ecs/System.h"

// Audio sources of entities; its behaviour arrives with the audio work.
class AudioSystem : public System {};
