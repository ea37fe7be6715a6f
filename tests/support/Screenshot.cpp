/*
 * Takes a window's picture by running ImageMagick's import inside an XSession, which writes a
 * temporary PPM file that is read into memory and then deleted. Two such pictures can be compared
 * by their mean channel difference within an area. Sound is judged from a capture file that may
 * still be growing: a byte position, such as an earlier result of SizeOf, tells AudibleAfter where
 * to start listening.
 */
#include "tests/support/Screenshot.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>

std::optional<Picture> ReadPpm(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::string magic;
    int maximum = 0;
    Picture picture;
    // A maximum of 255 means one byte per channel, which the size computed below relies on.
    if (!(file >> magic >> picture.width >> picture.height >> maximum) || magic != "P6" || maximum != 255)
        return std::nullopt;
    file.get(); // the one white-space byte before the pixels
    picture.rgb.resize(static_cast<std::size_t>(picture.width) * picture.height * 3);
    if (!file.read(reinterpret_cast<char*>(picture.rgb.data()),
                   static_cast<std::streamsize>(picture.rgb.size())))
        return std::nullopt;
    return picture;
}

bool WritePpm(const Picture& picture, const std::filesystem::path& path) {
    std::ofstream file(path, std::ios::binary);
    file << "P6\n" << picture.width << " " << picture.height << "\n255\n";
    file.write(reinterpret_cast<const char*>(picture.rgb.data()),
               static_cast<std::streamsize>(picture.rgb.size()));
    return static_cast<bool>(file);
}

std::optional<Picture> Screenshot(const XSession& x, const std::string& window) {
    static std::atomic<int> count{0};
    // The process id separates test programs running at once, the counter separates calls within
    // one program.
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() /
        ("vesk-screenshot-" + std::to_string(getpid()) + "-" + std::to_string(count++) + ".ppm");
    const CommandResult shot = x.Run("/usr/bin/import -window " + window + " -depth 8 ppm:" + file.string());
    std::optional<Picture> picture = shot.status == 0 ? ReadPpm(file) : std::nullopt;
    std::filesystem::remove(file);
    return picture;
}

// The area's right and bottom edges are exclusive and it is clamped to the picture; an area wholly
// outside gives 0.
double Difference(const Picture& a, const Picture& b, Area area) {
    if (a.width != b.width || a.height != b.height) return 255.0;
    double sum = 0;
    long count = 0;
    for (int y = std::max(area.y0, 0); y < std::min(area.y1, a.height); ++y)
        for (int x = std::max(area.x0, 0); x < std::min(area.x1, a.width); ++x)
            for (int c = 0; c < 3; ++c, ++count) {
                const std::size_t i = (static_cast<std::size_t>(y) * a.width + x) * 3 + c;
                sum += std::abs(int(a.rgb[i]) - int(b.rgb[i]));
            }
    return count ? sum / count : 0.0;
}

bool AudibleAfter(const std::filesystem::path& capture, std::uintmax_t from) {
    std::ifstream file(capture, std::ios::binary);
    // Rounds down to a whole sample, so that a start of 10 reads from byte 8.
    file.seekg(static_cast<std::streamoff>(from - from % sizeof(float)));
    float sample = 0;
    while (file.read(reinterpret_cast<char*>(&sample), sizeof sample))
        if (std::abs(sample) > 0.01f) return true;
    return false;
}

std::uintmax_t SizeOf(const std::filesystem::path& file) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    return error ? 0 : size;
}
