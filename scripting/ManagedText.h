#pragma once
// Managed strings as UTF-8 text.
#include <string>
#include <string_view>

#include <mono/metadata/object.h>

namespace vesk {

// A managed string as UTF-8 for the length of one call; a null string reads as empty text.
class ManagedText {
public:
    explicit ManagedText(MonoString* text) : utf8(text ? mono_string_to_utf8(text) : nullptr) {}
    ~ManagedText() {
        if (utf8) mono_free(utf8);
    }
    ManagedText(const ManagedText&) = delete;
    ManagedText& operator=(const ManagedText&) = delete;
    std::string_view View() const { return utf8 ? std::string_view(utf8) : std::string_view(); }
    std::string Str() const { return std::string(View()); }

private:
    char* utf8;
};

} // namespace vesk
