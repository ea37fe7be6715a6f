#pragma once
// A temporary game folder: application.config, Assets/ and bin/ (the engine's working directory).
// Removed with everything in it when the object goes.
#include <filesystem>
#include <string>


class GameFolder {
public:
    GameFolder();
    ~GameFolder();
    GameFolder(const GameFolder&) = delete;
    GameFolder& operator=(const GameFolder&) = delete;

    const std::filesystem::path& Root() const { return root; }
    std::filesystem::path Bin() const { return root / "bin"; }
    // Writes `text` to the file at `relative` under the root, making its folders.
    void Write(const std::filesystem::path& relative, const std::string& text) const;
    void WriteConfig(const std::string& json) const { Write("application.config", json); }
    // Makes `relative` under the root a symbolic link to `target` (shaders, built assemblies).
    void Link(const std::filesystem::path& relative, const std::filesystem::path& target) const;

private:
    std::filesystem::path root;
};

// The whole content of a file, empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);
