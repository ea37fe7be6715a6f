#pragma once
// Program-stream layer: the file-backed read buffer, the parser of packs, system headers and
// packets, and the growable buffers that collect one elementary stream each.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <vector>

namespace vesk::mpeg1 {

constexpr std::uint8_t PackStartCode = 0xBA;
constexpr std::uint8_t SystemHeaderCode = 0xBB;
constexpr std::uint8_t ProgramEndCode = 0xB9;
constexpr std::uint8_t PrivateStream1 = 0xBD;
constexpr std::uint8_t PaddingStream = 0xBE;
constexpr std::uint8_t PrivateStream2 = 0xBF;
constexpr std::uint8_t FirstAudioStream = 0xC0;
constexpr std::uint8_t LastAudioStream = 0xC3;
constexpr std::uint8_t VideoStream = 0xE0;
constexpr double NoTimeStamp = -1.0;

// Reads the file through a window of bytes that is refilled with fread as the parser advances.
class FileBuffer {
public:
    static constexpr std::size_t InitialCapacity = 131072;

    // Takes ownership of the file; Valid() is false when its size cannot be determined.
    explicit FileBuffer(std::FILE* file);
    ~FileBuffer();
    FileBuffer(const FileBuffer&) = delete;
    FileBuffer& operator=(const FileBuffer&) = delete;

    bool Valid() const { return file_ != nullptr && size_ >= 0; }
    std::int64_t FileSize();
    // Makes at least `count` bytes available from the read position (fewer at the end of the file)
    // and returns how many are.
    std::size_t Ensure(std::size_t count);
    const std::uint8_t* Data() const { return bytes_.data() + begin_; }
    std::size_t Available() const { return end_ - begin_; }
    // File offset of Data()[0].
    std::int64_t Position() const { return fileOffset_ - static_cast<std::int64_t>(end_ - begin_); }
    void Advance(std::size_t count);
    // True when every byte of the file has been consumed.
    bool Exhausted();
    void Rewind();
    // Reads `count` bytes at `offset` without disturbing the buffered position; returns the count read.
    std::size_t ReadAt(std::int64_t offset, std::uint8_t* out, std::size_t count);

private:
    std::FILE* file_;
    std::int64_t size_ = -1;
    std::int64_t fileOffset_ = 0; // file offset of bytes_[end_]
    std::vector<std::uint8_t> bytes_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool atEnd_ = false;
};

// What starts at a start code of the system layer.
struct SystemUnit {
    enum class Kind { Pack, SystemHeader, Packet, End, Other };
    Kind kind = Kind::Other;
    std::uint8_t code = 0;
    std::size_t size = 0; // bytes from the start code to the next unit
    // System header:
    int audioBound = 0;
    int videoBound = 0;
    // Packet:
    double pts = NoTimeStamp;
    std::size_t payloadOffset = 0;
    std::size_t payloadSize = 0;
};

enum class ParseResult { Complete, NeedMore, Invalid };

// Parses the unit whose start code (00 00 01 code) begins at `data`, of which `available` bytes are
// present. Invalid means the bytes there do not form a unit of an MPEG-1 system stream.
ParseResult ParseSystemUnit(const std::uint8_t* data, std::size_t available, SystemUnit& unit);

// Offset of the first 00 00 01 prefix in data[from, size), or `size` when there is none.
std::size_t FindStartCode(const std::uint8_t* data, std::size_t from, std::size_t size);

// The bytes of one elementary stream, with the time stamps of the packets that carried them.
// The bytes are always followed by zero padding, so bit readers may run past the end.
class ElementaryStream {
public:
    static constexpr std::size_t MaxPending = 8u << 20;

    ElementaryStream();
    void Append(const std::uint8_t* data, std::size_t size, double pts);
    void Clear();

    const std::uint8_t* Data() const { return bytes_.data(); }
    std::size_t Begin() const { return begin_; }
    std::size_t End() const { return end_; }
    void SetBegin(std::size_t begin);
    // Indices into Data() change when bytes are appended; stream offsets (bytes since the start) do not.
    std::uint64_t Base() const { return base_; }
    // Time stamp of the packet in which the byte at stream offset `offset` begins an access unit,
    // used once; NoTimeStamp when that packet carried none or it was used already.
    double TakeTimeStamp(std::uint64_t offset);

private:
    struct Stamp {
        std::uint64_t begin;
        std::uint64_t end;
        double pts;
    };
    std::vector<std::uint8_t> bytes_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::uint64_t base_ = 0;
    std::deque<Stamp> stamps_;
};

} // namespace vesk::mpeg1
