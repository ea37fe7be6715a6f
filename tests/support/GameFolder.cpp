/*
 * Creates a uniquely named game folder under the system's temporary directory, fills it with files
 * and links, and deletes it in the destructor.
 */
#include "tests/support/GameFolder.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>


namespace fs = std::filesystem;

GameFolder::GameFolder() {
    std::string pattern = (fs::temp_directory_path() / "vesk-game-XXXXXX").string();
    // mkdtemp writes the final name into the pattern, so root is taken from it only afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary game folder");
    root = pattern;
    fs::create_directories(root / "bin");
    fs::create_directories(root / "Assets");
}

GameFolder::~GameFolder() {
    std::error_code error;
    // The error code overload does not throw, as a destructor requires. Symbolic links are removed
    // without touching their targets.
    fs::remove_all(root, error);
}

void GameFolder::Write(const fs::path& relative, const std::string& text) const {
    const fs::path path = root / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

void GameFolder::Link(const fs::path& relative, const fs::path& target) const {
    const fs::path path = root / relative;
    fs::create_directories(path.parent_path());
    fs::create_symlink(target, path);
}

std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}
