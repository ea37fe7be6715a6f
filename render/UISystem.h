#pragma once
#include "ecs/System.h"

namespace vesk {

// Screen-space UI elements and text boxes; its behaviour arrives with the UI and text work.
class UISystem : public System {};

} // namespace vesk
