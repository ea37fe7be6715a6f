#pragma once
// The one object of a kind that a running game shares (its coordinator, asset registry, input state
// ...). The game context owns these objects and installs each one here for the accessors that reach
// them by kind; with none installed, the accessor makes one on first use that lives until exit.
namespace vesk {

template <typename T> class Installed {
public:
    static T& Get() {
        if (T* object = slot) return *object;
        return Fallback();
    }
    // Installs `object` (null: none) and returns what was installed before.
    static T* Exchange(T* object) {
        T* previous = slot;
        slot = object;
        return previous;
    }

private:
    static T& Fallback() {
        static T object;
        return object;
    }
    static inline T* slot = nullptr;
};

} // namespace vesk
