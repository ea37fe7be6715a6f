#include "physics/ContactListener.h"

namespace {
ContactListener*& ListenerSlot() {
    static ContactListener* listener = nullptr;
    return listener;
}
} // namespace

void SetContactListener(ContactListener* listener) { ListenerSlot() = listener; }

ContactListener* GetContactListener() { return ListenerSlot(); }
