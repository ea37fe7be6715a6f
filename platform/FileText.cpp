#include "platform/FileText.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <stdexcept>

namespace vesk {

bool ReadWholeFile(const std::string& path, std::string& bytes) {
    bytes.clear();
    // A directory opens and reports an enormous end offset; it is no file to read.
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return false;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) return false;
    try {
        // Read in one go when the size is known; keep reading in case the file grew meanwhile.
        if (std::fseek(file.get(), 0, SEEK_END) == 0) {
            const long size = std::ftell(file.get());
            std::rewind(file.get());
            if (size > 0) {
                bytes.resize(static_cast<std::size_t>(size));
                bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file.get()));
            }
        }
        char chunk[65536];
        std::size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, file.get())) > 0)
            bytes.append(chunk, n);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return !std::ferror(file.get());
}

} // namespace vesk
