// Layer data: CSV, base64, and base64 compressed with zlib, gzip or zstd; and the merge of solid
// cells into rectangles.
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>
#include <zstd.h>

#include "tilemap/TiledMap.h"

namespace vesk {

namespace {

// Gives the six bits a base64 character stands for, or -1 for anything outside the standard
// alphabet. That includes '=' and white space, which DecodeBase64 handles before it asks.
int Base64Value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Used by both text decoders, since map files break and indent their data. Any other control
// character is treated as data and refused there.
bool IsSpace(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// Collects six bits per character and writes three bytes for every four characters. "TWFu" gives
// 19, 22, 5 and 46, together 0x4D616E, which is "Man". After a failure out may hold the bytes
// decoded so far.
bool DecodeBase64(std::string_view text, std::string& out, std::string& error) {
    out.clear();
    out.reserve(text.size() / 4 * 3);
    std::uint32_t bits = 0;
    int count = 0;
    bool ended = false;
    for (char c : text) {
        if (IsSpace(c)) continue;
        // Padding ends the data. More '=' or white space may follow, but another data character is
        // refused through ended. The length of the tail comes from count below, not from the
        // number of '='.
        if (c == '=') {
            ended = true;
            continue;
        }
        const int value = Base64Value(static_cast<unsigned char>(c));
        if (value < 0 || ended) {
            error = "the layer data is not base64";
            return false;
        }
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        if (++count == 4) {
            out.push_back(static_cast<char>((bits >> 16) & 0xff));
            out.push_back(static_cast<char>((bits >> 8) & 0xff));
            out.push_back(static_cast<char>(bits & 0xff));
            bits = 0;
            count = 0;
        }
    }
    // A single left-over character carries six bits, which is not enough for a byte.
    if (count == 1) {
        error = "the layer data is not base64";
        return false;
    }
    // Two left-over characters hold 12 bits, one byte and four bits of filling. "TQ==" gives 19
    // and 16, so bits is 1232, and 1232 >> 4 is 77, the letter M. Three hold 18 bits: two bytes
    // and two bits of filling.
    if (count == 2) out.push_back(static_cast<char>((bits >> 4) & 0xff));
    if (count == 3) {
        out.push_back(static_cast<char>((bits >> 10) & 0xff));
        out.push_back(static_cast<char>((bits >> 2) & 0xff));
    }
    return true;
}

// Inflates a zlib (windowBits 15) or gzip (15 + 16) stream into exactly `size` bytes.
bool Inflate(const std::string& in, int windowBits, std::size_t size, std::string& out, std::string& error) {
    // The output gets its final size first, so avail_out stops a stream that would grow far beyond
    // what the layer needs.
    out.assign(size, '\0');
    z_stream stream{};
    if (inflateInit2(&stream, windowBits) != Z_OK) {
        error = "the layer data cannot be inflated";
        return false;
    }
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    stream.avail_in = static_cast<uInt>(in.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(size);
    // Input and output are both complete, so one call with Z_FINISH does the whole job. It returns
    // Z_STREAM_END only when the stream ended within the space given.
    const int result = inflate(&stream, Z_FINISH);
    const std::size_t produced = size - stream.avail_out;
    // Released before the result is judged, so the error path below frees the state as well.
    inflateEnd(&stream);
    if (result != Z_STREAM_END || produced != size) {
        // Z_BUF_ERROR with a full output means the stream had more to give; with room left it
        // means the input ran out early. A stream that ended properly gets here only when it was
        // too short. Other results are damage.
        error = result == Z_STREAM_END || result == Z_BUF_ERROR
                    ? "the layer data holds " + std::string(produced == size ? "more" : "fewer") +
                          " tiles than the layer has cells"
                    : "the layer's compressed data is damaged";
        return false;
    }
    return true;
}

// The given size is also the limit for zstd: data that would not fit comes back as an error and is
// reported with zstd's own text. That leaves too few bytes as the one mismatch to check
// afterwards.
bool DecompressZstd(const std::string& in, std::size_t size, std::string& out, std::string& error) {
    out.assign(size, '\0');
    const std::size_t result = ZSTD_decompress(out.data(), size, in.data(), in.size());
    if (ZSTD_isError(result)) {
        error = std::string("the layer's zstd data is damaged (") + ZSTD_getErrorName(result) + ")";
        return false;
    }
    if (result != size) {
        error = "the layer data holds fewer tiles than the layer has cells";
        return false;
    }
    return true;
}

// Reads decimal ids separated by commas and demands exactly count of them. White space may stand
// around an id, and a comma after the last one is accepted: "1,2," gives two ids. Empty text is
// right only for a count of 0.
bool DecodeCsv(std::string_view text, std::size_t count, std::vector<std::uint32_t>& out,
               std::string& error) {
    out.clear();
    out.reserve(count);
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (true) {
        while (i < n && IsSpace(text[i]))
            ++i;
        if (i == n) break;
        if (text[i] < '0' || text[i] > '9') {
            error = "the layer's CSV data holds something that is not a tile id";
            return false;
        }
        // 64 bits wide, so the next digit can be added before the test: the value is at most
        // 0xffffffff beforehand, and ten times that still fits.
        std::uint64_t value = 0;
        while (i < n && text[i] >= '0' && text[i] <= '9') {
            value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
            if (value > 0xffffffffull) {
                error = "the layer's CSV data holds a tile id beyond 32 bits";
                return false;
            }
            ++i;
        }
        // Tested before the id is stored, so overlong data stops at the first id too many.
        if (out.size() == count) {
            error = "the layer data holds more tiles than the layer has cells";
            return false;
        }
        out.push_back(static_cast<std::uint32_t>(value));
        while (i < n && IsSpace(text[i]))
            ++i;
        // After an id comes a comma or the end, so "1 2" is refused and not read as two ids.
        if (i < n) {
            if (text[i] != ',') {
                error = "the layer's CSV data holds something that is not a tile id";
                return false;
            }
            ++i;
        }
    }
    if (out.size() != count) {
        error = "the layer data holds fewer tiles than the layer has cells";
        return false;
    }
    return true;
}

} // namespace

// Chooses the decoder and returns one 32-bit id per cell, in the order of the data. The count is
// what the data is measured against: too many or too few ids is a failure. On false, out must not
// be used.
bool DecodeTileData(std::string_view encoding, std::string_view compression, std::string_view text,
                    std::size_t count, std::vector<std::uint32_t>& out, std::string& error) {
    if (encoding == "csv") {
        if (!compression.empty()) {
            error = "CSV layer data cannot be compressed";
            return false;
        }
        return DecodeCsv(text, count, out, error);
    }
    if (encoding != "base64") {
        error =
            "the layer data's encoding \"" + std::string(encoding) + "\" is not supported (csv or base64)";
        return false;
    }
    std::string bytes, raw;
    if (!DecodeBase64(text, bytes, error)) return false;
    // Four bytes per id: a layer of 100 x 100 cells needs exactly 40000 bytes.
    const std::size_t size = count * 4;
    if (compression.empty()) {
        raw = std::move(bytes);
        if (raw.size() != size) {
            error = "the layer data holds " + std::string(raw.size() > size ? "more" : "fewer") +
                    " tiles than the layer has cells";
            return false;
        }
    } else if (compression == "zlib" || compression == "gzip") {
        if (!Inflate(bytes, compression == "zlib" ? 15 : 15 + 16, size, raw, error)) return false;
    } else if (compression == "zstd") {
        if (!DecompressZstd(bytes, size, raw, error)) return false;
    } else {
        error = "the layer data's compression \"" + std::string(compression) +
                "\" is not supported (zlib, gzip or zstd)";
        return false;
    }
    out.resize(count);
    // The ids are stored with the lowest byte first. Putting them together byte by byte gives the
    // same result on any machine and needs no alignment: 05 00 00 80 becomes 0x80000005.
    const auto* p = reinterpret_cast<const unsigned char*>(raw.data());
    for (std::size_t i = 0; i < count; ++i, p += 4)
        out[i] = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                 std::uint32_t{p[3]} << 24;
    return true;
}

// Walks the rows from the top, cuts each into runs of solid cells and lets a run extend the
// rectangle above it when both have the same columns. Rows 110 and 110 give one 2 x 2 rectangle;
// 110 and 111 give two, as the widths differ. The rectangles do not overlap and cover each solid
// cell once, but need not be the fewest possible. A size of 0 or too short a vector gives none.
std::vector<CellRect> MergeSolidCells(const std::vector<std::uint8_t>& solid, int width, int height) {
    std::vector<CellRect> done;
    if (width <= 0 || height <= 0 ||
        solid.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
        return done;
    // Rectangles still open at the row above, by first column: each may grow down by a run of the
    // same first and last column.
    std::vector<CellRect> open, next;
    for (int y = 0; y < height; ++y) {
        next.clear();
        std::size_t o = 0; // open is ordered by x, and so are this row's runs
        const std::uint8_t* row =
            solid.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        for (int x = 0; x < width;) {
            if (!row[x]) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < width && row[x])
                ++x;
            const int runWidth = x - start;
            // Open rectangles that begin left of this run have no matching run in this row, so
            // they are finished.
            while (o < open.size() && open[o].x < start)
                done.push_back(open[o++]);
            // Column and width must both match. With the same column but another width the old
            // rectangle stays in open and is closed by the next run or at the end of the row.
            if (o < open.size() && open[o].x == start && open[o].width == runWidth) {
                CellRect grown = open[o++];
                ++grown.height;
                next.push_back(grown);
            } else {
                next.push_back({start, y, runWidth, 1});
            }
        }
        // Whatever is left begins right of the row's last run or did not match it, so it cannot
        // grow any further.
        while (o < open.size())
            done.push_back(open[o++]);
        // The rectangles that touch this row are the candidates for the next one. Swapping keeps
        // both buffers for reuse.
        open.swap(next);
    }
    // Rectangles that reach the bottom row were still open when the loop ended.
    done.insert(done.end(), open.begin(), open.end());
    return done;
}

} // namespace vesk
