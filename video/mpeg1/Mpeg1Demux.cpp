/*
 * Reads an MPEG-1 system stream from a file, splits it into units and gathers payload bytes with
 * their time stamps. FileBuffer keeps a sliding window over the file, ParseSystemUnit describes
 * the unit at the front of a byte range without copying it, and ElementaryStream stores payloads
 * along with the stream range that each time stamp covers. Pointers from either buffer hold only
 * until its next Ensure or Append, since both may move or reallocate their bytes.
 */
#include "video/mpeg1/Mpeg1Demux.h"

#include <algorithm>
#include <cstring>

#include "video/mpeg1/Mpeg1Bits.h"

namespace vesk::mpeg1 {

FileBuffer::FileBuffer(std::FILE* file) : file_(file) {
    if (!file_) return;
    if (std::fseek(file_, 0, SEEK_END) == 0) {
        const long size = std::ftell(file_);
        if (size >= 0 && std::fseek(file_, 0, SEEK_SET) == 0) size_ = size;
    }
    bytes_.resize(InitialCapacity);
}

FileBuffer::~FileBuffer() {
    if (file_) std::fclose(file_);
}

std::int64_t FileBuffer::FileSize() {
    // The file may still be growing; its size is taken again on request.
    if (std::fseek(file_, 0, SEEK_END) == 0) {
        const long size = std::ftell(file_);
        if (size >= 0) size_ = size;
    }
    // Ensure reads on from the current file position, so it must return to fileOffset_ or the next
    // refill would continue from the end.
    std::fseek(file_, static_cast<long>(fileOffset_), SEEK_SET);
    return size_;
}

std::size_t FileBuffer::Ensure(std::size_t count) {
    while (end_ - begin_ < count && !atEnd_) {
        // Moving the unread bytes to the front makes room before the window has to grow.
        if (begin_ > 0) {
            std::memmove(bytes_.data(), bytes_.data() + begin_, end_ - begin_);
            end_ -= begin_;
            begin_ = 0;
        }
        if (bytes_.size() < count) bytes_.resize(count);
        // begin_ is 0 here and end_ is below count, so the request is never for zero bytes and a
        // result of 0 means end of file or a read error.
        const std::size_t got = std::fread(bytes_.data() + end_, 1, bytes_.size() - end_, file_);
        if (got == 0) atEnd_ = true;
        end_ += got;
        fileOffset_ += static_cast<std::int64_t>(got);
    }
    return std::min(count, end_ - begin_);
}

void FileBuffer::Advance(std::size_t count) { begin_ += std::min(count, end_ - begin_); }

bool FileBuffer::Exhausted() { return Ensure(1) == 0; }

void FileBuffer::Rewind() {
    std::fseek(file_, 0, SEEK_SET);
    std::clearerr(file_);
    fileOffset_ = 0;
    begin_ = end_ = 0;
    atEnd_ = false;
}

std::size_t FileBuffer::ReadAt(std::int64_t offset, std::uint8_t* out, std::size_t count) {
    std::size_t got = 0;
    if (std::fseek(file_, static_cast<long>(offset), SEEK_SET) == 0) got = std::fread(out, 1, count, file_);
    // Reaching the end sets a flag on the stream; clearing it and restoring the position lets
    // buffered reading go on undisturbed.
    std::clearerr(file_);
    std::fseek(file_, static_cast<long>(fileOffset_), SEEK_SET);
    return got;
}

namespace {
double ReadTimeStamp(const std::uint8_t* p) {
    // The 33-bit count is split into 3, 8, 7, 8 and 7 bits, with the marker bits shifted or masked
    // away. Bytes 21 00 05 BF 21 give 65536 + 24448 + 16 = 90000 ticks, which is 1.0 second.
    const std::uint64_t ticks = (static_cast<std::uint64_t>((p[0] >> 1) & 7) << 30) |
                                (static_cast<std::uint64_t>(p[1]) << 22) |
                                (static_cast<std::uint64_t>(p[2] >> 1) << 15) |
                                (static_cast<std::uint64_t>(p[3]) << 7) | (p[4] >> 1);
    return static_cast<double>(ticks) / 90000.0;
}

// The packet header after the length field: stuffing, buffer size, time stamps.
bool ParsePacketHeader(const std::uint8_t* data, std::size_t size, SystemUnit& unit) {
    std::size_t i = 6;
    for (int stuffing = 0; i < size && data[i] == 0xFF; ++i)
        if (++stuffing > 16) return false;
    // The two-byte buffer size field is skipped unread. This can carry i past size, which the next
    // check catches.
    if (i < size && (data[i] >> 6) == 1) i += 2;
    if (i >= size) return false;
    const std::uint8_t flags = data[i] >> 4;
    if (flags == 2) {
        if (i + 5 > size) return false;
        unit.pts = ReadTimeStamp(data + i);
        i += 5;
    } else if (flags == 3) {
        // The last five of these ten bytes hold a second stamp, which is skipped; only the first
        // is kept.
        if (i + 10 > size) return false;
        unit.pts = ReadTimeStamp(data + i);
        i += 10;
    } else if (data[i] == 0x0F) {
        i += 1;
    } else {
        return false;
    }
    unit.payloadOffset = i;
    unit.payloadSize = size - i;
    return true;
}
} // namespace

ParseResult ParseSystemUnit(const std::uint8_t* data, std::size_t available, SystemUnit& unit) {
    unit = SystemUnit{};
    if (available < 4) return ParseResult::NeedMore;
    unit.code = data[3];
    switch (unit.code) {
    case ProgramEndCode:
        unit.kind = SystemUnit::Kind::End;
        unit.size = 4;
        return ParseResult::Complete;
    case PackStartCode:
        unit.kind = SystemUnit::Kind::Pack;
        unit.size = 12;
        // size is set before NeedMore is returned, so the caller can tell how much to gather. It
        // stays 0 while the length field itself is incomplete.
        if (available < 12) return ParseResult::NeedMore;
        // '0010', then the clock reference and the mux rate, each field followed by a marker bit.
        if ((data[4] & 0xF1) != 0x21 || !(data[6] & 1) || !(data[8] & 1) || !(data[9] & 0x80) || !(data[11] & 1))
            return ParseResult::Invalid;
        return ParseResult::Complete;
    case SystemHeaderCode: {
        if (available < 6) return ParseResult::NeedMore;
        const std::size_t length = (static_cast<std::size_t>(data[4]) << 8) | data[5];
        unit.kind = SystemUnit::Kind::SystemHeader;
        unit.size = 6 + length;
        // The stream bounds sit in bytes 9 and 10, within the six bytes demanded here. A length of
        // 12 makes a unit of 18 bytes.
        if (length < 6) return ParseResult::Invalid;
        if (available < unit.size) return ParseResult::NeedMore;
        unit.audioBound = data[9] >> 2;
        unit.videoBound = data[10] & 0x1F;
        return ParseResult::Complete;
    }
    default:
        break;
    }
    if (unit.code < 0xBC) return ParseResult::Invalid; // a video start code: not at a unit of this layer
    if (available < 6) return ParseResult::NeedMore;
    unit.kind = SystemUnit::Kind::Packet;
    unit.size = 6 + ((static_cast<std::size_t>(data[4]) << 8) | data[5]);
    if (available < unit.size) return ParseResult::NeedMore;
    if (unit.code == PaddingStream || unit.code == PrivateStream2) {
        unit.payloadOffset = 6;
        unit.payloadSize = unit.size - 6;
        return ParseResult::Complete;
    }
    // Passing the unit's own size, not `available`, keeps the header parser from running into the
    // following unit.
    return ParsePacketHeader(data, unit.size, unit) ? ParseResult::Complete : ParseResult::Invalid;
}

std::size_t FindStartCode(const std::uint8_t* data, std::size_t from, std::size_t size) {
    std::size_t i = from;
    while (i + 2 < size) {
        // The third byte decides the step. Above 1 it cannot belong to any prefix, so all three
        // are skipped; 0 may still start one, so the step is 1. In 00 00 00 01 the search moves
        // from 0 to 1 and returns 1.
        const std::uint8_t b = data[i + 2];
        if (b > 1) {
            i += 3;
        } else if (b == 0) {
            i += 1;
        } else {
            if (data[i] == 0 && data[i + 1] == 0) return i;
            i += 3;
        }
    }
    return size;
}

ElementaryStream::ElementaryStream() { bytes_.assign(BitReaderPadding, 0); }

void ElementaryStream::Append(const std::uint8_t* data, std::size_t size, double pts) {
    if (end_ - begin_ + size > MaxPending) begin_ = end_; // nobody reads this stream: drop what waits
    // Compacting once the consumed part is at least as long as the rest keeps the copying cheap;
    // otherwise it waits until space runs out.
    if (begin_ > 0 && (begin_ >= end_ - begin_ || end_ + size + BitReaderPadding > bytes_.size())) {
        std::memmove(bytes_.data(), bytes_.data() + begin_, end_ - begin_);
        // base_ grows by what the indices lose, so base_ + index still names the same byte.
        base_ += begin_;
        end_ -= begin_;
        begin_ = 0;
    }
    if (end_ + size + BitReaderPadding > bytes_.size())
        bytes_.resize(std::max(end_ + size + BitReaderPadding, bytes_.size() * 2));
    std::memcpy(bytes_.data() + end_, data, size);
    if (pts != NoTimeStamp) stamps_.push_back({base_ + end_, base_ + end_ + size, pts});
    end_ += size;
    std::memset(bytes_.data() + end_, 0, BitReaderPadding);
    while (!stamps_.empty() && stamps_.front().end <= base_ + begin_) stamps_.pop_front();
}

void ElementaryStream::Clear() {
    // Offsets continue after a clear instead of restarting, so an old offset cannot match a new
    // byte.
    base_ += end_;
    begin_ = end_ = 0;
    std::memset(bytes_.data(), 0, BitReaderPadding);
    stamps_.clear();
}

void ElementaryStream::SetBegin(std::size_t begin) { begin_ = std::min(begin, end_); }

double ElementaryStream::TakeTimeStamp(std::uint64_t offset) {
    while (!stamps_.empty() && stamps_.front().end <= offset) stamps_.pop_front();
    // Offsets must not decrease between calls, as passed stamps are gone. With stamps on [0,100)
    // and [300,400), offset 150 drops the first, returns NoTimeStamp and leaves the second for
    // later.
    if (stamps_.empty() || stamps_.front().begin > offset) return NoTimeStamp;
    const double pts = stamps_.front().pts;
    stamps_.pop_front();
    return pts;
}

} // namespace vesk::mpeg1
