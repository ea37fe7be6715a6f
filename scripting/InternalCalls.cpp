#include "scripting/InternalCalls.h"

void RegisterInternalCalls() {}
