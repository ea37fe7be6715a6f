/*
 * Keeps one listener pointer for the process in a function-local static, null until a listener is
 * set.
 */
#include "physics/ContactListener.h"

namespace vesk {

namespace {
ContactListener*& ListenerSlot() {
    static ContactListener* listener = nullptr;
    return listener;
}
} // namespace

void SetContactListener(ContactListener* listener) { ListenerSlot() = listener; }

ContactListener* GetContactListener() { return ListenerSlot(); }

} // namespace vesk
