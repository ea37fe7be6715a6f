#pragma once
// Map files for the tests: written as .tmx in a fresh folder, converted by Tiled's own command line.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace vesk::test {

// A fresh folder under the system's temporary folder, removed with the object.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vesk-tiled-XXXXXX").string();
        path = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

inline void WriteText(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Tiled converts `from` into `to` in `format` ("json" or "tmx"; tilesets with `tileset`).
inline bool TiledExport(const std::string& from, const std::string& to, const std::string& format = "json",
                        bool tileset = false) {
    const std::string command = "QT_QPA_PLATFORM=offscreen tiled " +
                                std::string(tileset ? "--export-tileset " : "--export-map ") + format + " '" +
                                from + "' '" + to + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0 && std::filesystem::exists(to);
}

} // namespace vesk::test
