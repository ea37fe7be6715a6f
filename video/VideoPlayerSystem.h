#pragma once
#include "ecs/System.h"

// Video players on entity meshes; its behaviour arrives with the video work.
class VideoPlayerSystem : public System {};
