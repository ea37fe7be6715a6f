// The decoder object: the file buffer, the demultiplexer loop that feeds the two elementary
// streams, the video and audio decoders, and the stream duration.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "video/mpeg1/Mpeg1.h"
#include "video/mpeg1/Mpeg1Audio.h"
#include "video/mpeg1/Mpeg1Demux.h"
#include "video/mpeg1/Mpeg1Video.h"

namespace vesk {

using mpeg1::NoTimeStamp;

struct Mpeg1Decoder {
    explicit Mpeg1Decoder(std::FILE* file) : buffer(file) {}

    mpeg1::FileBuffer buffer;
    mpeg1::ElementaryStream videoStream;
    mpeg1::ElementaryStream audioStream;
    std::unique_ptr<mpeg1::VideoDecoder> video;
    std::unique_ptr<mpeg1::AudioDecoder> audio;
    bool videoEnabled = true;
    bool audioEnabled = true;
    bool loop = false;
    bool ended = false;
    bool systemHeaderSeen = false;

    bool startTimeKnown = false;
    double startTime = NoTimeStamp;
    std::int64_t durationFileSize = -1;
    double duration = 0.0;
};

namespace {

// Headers that have not turned up this far into the file are taken to be missing.
constexpr std::int64_t HeaderSearchLimit = 4 << 20;
constexpr std::size_t FirstWindow = 64 << 10;
constexpr std::size_t LastWindow = 4 << 20;

// Reads the next unit of the system layer and hands a packet's payload to its stream.
// False when the file is exhausted.
bool DemuxUnit(Mpeg1Decoder& d) {
    mpeg1::FileBuffer& buffer = d.buffer;
    for (;;) {
        std::size_t available = buffer.Ensure(6);
        if (available < 4) {
            buffer.Advance(available);
            return false;
        }
        const std::uint8_t* data = buffer.Data();
        if (data[0] != 0 || data[1] != 0 || data[2] != 1) {
            available = buffer.Ensure(4096);
            data = buffer.Data();
            const std::size_t at = mpeg1::FindStartCode(data, 0, available);
            buffer.Advance(at < available ? at : available - 2);
            continue;
        }
        mpeg1::SystemUnit unit;
        mpeg1::ParseResult result = mpeg1::ParseSystemUnit(data, available, unit);
        if (result == mpeg1::ParseResult::NeedMore && unit.size > available) {
            available = buffer.Ensure(unit.size);
            data = buffer.Data();
            result = mpeg1::ParseSystemUnit(data, available, unit);
        }
        if (result == mpeg1::ParseResult::NeedMore) { // cut off by the end of the file
            buffer.Advance(available);
            return false;
        }
        if (result == mpeg1::ParseResult::Invalid) {
            buffer.Advance(3);
            continue;
        }
        if (unit.kind == mpeg1::SystemUnit::Kind::SystemHeader && !d.systemHeaderSeen) {
            d.systemHeaderSeen = true;
            if (unit.videoBound > 0) d.video = std::make_unique<mpeg1::VideoDecoder>();
            if (unit.audioBound > 0) d.audio = std::make_unique<mpeg1::AudioDecoder>();
            if (!d.video) d.videoEnabled = false;
            if (!d.audio) d.audioEnabled = false;
        } else if (unit.kind == mpeg1::SystemUnit::Kind::Packet) {
            if (unit.code == mpeg1::VideoStream && d.videoEnabled)
                d.videoStream.Append(data + unit.payloadOffset, unit.payloadSize, unit.pts);
            else if (unit.code == mpeg1::FirstAudioStream && d.audioEnabled)
                d.audioStream.Append(data + unit.payloadOffset, unit.payloadSize, unit.pts);
        }
        buffer.Advance(unit.size);
        return true;
    }
}

void Rewind(Mpeg1Decoder& d) {
    d.buffer.Rewind();
    d.videoStream.Clear();
    d.audioStream.Clear();
    if (d.video) d.video->Reset();
    if (d.audio) d.audio->Reset();
    d.ended = false;
}

// Calls `visit` with every packet that lies whole in `data`.
template <typename Visit>
void ForEachPacket(const std::uint8_t* data, std::size_t size, Visit visit) {
    std::size_t at = 0;
    for (;;) {
        at = mpeg1::FindStartCode(data, at, size);
        if (at + 4 > size) return;
        mpeg1::SystemUnit unit;
        const mpeg1::ParseResult result = mpeg1::ParseSystemUnit(data + at, size - at, unit);
        if (result == mpeg1::ParseResult::NeedMore) return;
        if (result == mpeg1::ParseResult::Invalid) {
            at += 3;
            continue;
        }
        if (unit.kind == mpeg1::SystemUnit::Kind::Packet && !visit(data + at, unit)) return;
        at += unit.size;
    }
}

double FirstVideoTimeStamp(const std::uint8_t* data, std::size_t size) {
    double found = NoTimeStamp;
    ForEachPacket(data, size, [&](const std::uint8_t*, const mpeg1::SystemUnit& unit) {
        if (unit.code == mpeg1::VideoStream && unit.pts != NoTimeStamp) found = unit.pts;
        return found == NoTimeStamp;
    });
    return found;
}

// Presentation time of the last picture whose packets lie in `data`. A time stamp belongs to the
// first picture that starts in its packet; later pictures of the same group are placed by their
// temporal reference, and whole groups after the last stamped one add one frame period per picture.
double LastFrameTime(const std::uint8_t* data, std::size_t size, double rate) {
    struct Stamp {
        std::size_t begin, end;
        double pts;
    };
    std::vector<std::uint8_t> video;
    std::vector<Stamp> stamps;
    ForEachPacket(data, size, [&](const std::uint8_t* packet, const mpeg1::SystemUnit& unit) {
        if (unit.code != mpeg1::VideoStream) return true;
        if (unit.pts != NoTimeStamp) stamps.push_back({video.size(), video.size() + unit.payloadSize, unit.pts});
        video.insert(video.end(), packet + unit.payloadOffset, packet + unit.payloadOffset + unit.payloadSize);
        return true;
    });

    struct Group {
        int pictures = 0;
        int lastReference = -1; // largest temporal reference
        bool stamped = false;
        double pts = 0.0;
        int reference = 0; // temporal reference of the stamped picture
    };
    Group group, lastStamped;
    bool anyStamped = false;
    int picturesAfter = 0; // pictures of the groups after the last stamped one
    auto closeGroup = [&] {
        if (group.stamped) {
            lastStamped = group;
            anyStamped = true;
            picturesAfter = 0;
        } else {
            picturesAfter += group.pictures;
        }
        group = Group{};
    };
    std::size_t stamp = 0;
    for (std::size_t at = mpeg1::FindStartCode(video.data(), 0, video.size()); at + 6 <= video.size();
         at = mpeg1::FindStartCode(video.data(), at + 3, video.size())) {
        const std::uint8_t code = video[at + 3];
        if (code == 0xB8) {
            closeGroup();
        } else if (code == 0x00) {
            const int reference = (video[at + 4] << 2) | (video[at + 5] >> 6);
            ++group.pictures;
            group.lastReference = std::max(group.lastReference, reference);
            while (stamp < stamps.size() && stamps[stamp].end <= at) ++stamp;
            if (stamp < stamps.size() && stamps[stamp].begin <= at) {
                group.stamped = true;
                group.pts = stamps[stamp].pts;
                group.reference = reference;
                ++stamp;
            }
        }
    }
    closeGroup();
    if (!anyStamped) return NoTimeStamp;
    if (rate <= 0.0) return lastStamped.pts;
    return lastStamped.pts + (lastStamped.lastReference - lastStamped.reference + picturesAfter) / rate;
}

// Time stamp of the first video packet that has one, searched from the start of the file.
double StartTime(Mpeg1Decoder& d) {
    if (d.startTimeKnown) return d.startTime;
    const std::int64_t fileSize = d.buffer.FileSize();
    std::vector<std::uint8_t> window;
    double found = NoTimeStamp;
    for (std::size_t size = FirstWindow; found == NoTimeStamp; size *= 2) {
        const std::size_t wanted = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(size), fileSize));
        window.resize(wanted);
        window.resize(d.buffer.ReadAt(0, window.data(), wanted));
        found = FirstVideoTimeStamp(window.data(), window.size());
        if (static_cast<std::int64_t>(size) >= fileSize || size >= LastWindow) break;
    }
    d.startTime = found;
    d.startTimeKnown = true;
    if (d.video) d.video->SetStartTime(found == NoTimeStamp ? 0.0 : found);
    if (d.audio) d.audio->SetStartTime(found == NoTimeStamp ? 0.0 : found);
    return found;
}

// Reads ahead until the video sequence header has been parsed, the file ends or the search gives up.
bool ReadVideoHeaders(Mpeg1Decoder& d) {
    if (!d.systemHeaderSeen || !d.video) return false;
    while (!d.video->ReadSequenceHeader(d.videoStream, d.ended)) {
        if (!d.videoEnabled || d.ended || d.buffer.Position() > HeaderSearchLimit) return false;
        if (!DemuxUnit(d)) d.ended = true;
    }
    return true;
}

} // namespace

Mpeg1Decoder* OpenDecoder(std::FILE* file) {
    if (!file) return nullptr;
    auto decoder = std::make_unique<Mpeg1Decoder>(file);
    if (!decoder->buffer.Valid()) return nullptr; // the buffer closes the file
    // The system header comes first in a system stream; without it the decoders stay absent.
    while (!decoder->systemHeaderSeen && decoder->buffer.Position() <= HeaderSearchLimit)
        if (!DemuxUnit(*decoder)) break;
    if (!decoder->systemHeaderSeen) decoder->videoEnabled = decoder->audioEnabled = false;
    if (decoder->buffer.Exhausted()) decoder->ended = true;
    return decoder.release();
}

void CloseDecoder(Mpeg1Decoder* decoder) { delete decoder; }

// A stream switched off loses what it had collected; switched on again, its decoder starts afresh
// (pictures wait for the next intra picture) rather than mixing old and new data.
void EnableVideo(Mpeg1Decoder* decoder, bool enabled) {
    if (!decoder) return;
    const bool was = decoder->videoEnabled;
    decoder->videoEnabled = enabled && decoder->video;
    if (!decoder->videoEnabled) decoder->videoStream.Clear();
    if (decoder->videoEnabled && !was) decoder->video->Reset();
}

void EnableAudio(Mpeg1Decoder* decoder, bool enabled) {
    if (!decoder) return;
    const bool was = decoder->audioEnabled;
    decoder->audioEnabled = enabled && decoder->audio;
    if (!decoder->audioEnabled) decoder->audioStream.Clear();
    if (decoder->audioEnabled && !was) decoder->audio->Reset();
}

bool VideoEnabled(const Mpeg1Decoder* decoder) { return decoder && decoder->videoEnabled; }
bool AudioEnabled(const Mpeg1Decoder* decoder) { return decoder && decoder->audioEnabled; }

void SetLoop(Mpeg1Decoder* decoder, bool loop) {
    if (decoder) decoder->loop = loop;
}

bool HeadersReady(Mpeg1Decoder* decoder) { return decoder && ReadVideoHeaders(*decoder); }

int PictureWidth(Mpeg1Decoder* decoder) { return HeadersReady(decoder) ? decoder->video->Width() : 0; }

int PictureHeight(Mpeg1Decoder* decoder) { return HeadersReady(decoder) ? decoder->video->Height() : 0; }

double PictureRate(Mpeg1Decoder* decoder) { return HeadersReady(decoder) ? decoder->video->Rate() : 0.0; }

double StreamDuration(Mpeg1Decoder* decoder) {
    if (!decoder) return 0.0;
    Mpeg1Decoder& d = *decoder;
    const std::int64_t fileSize = d.buffer.FileSize();
    if (fileSize == d.durationFileSize) return d.duration;
    const double rate = ReadVideoHeaders(d) ? d.video->Rate() : 0.0;
    const double start = StartTime(d);
    double end = NoTimeStamp;
    std::vector<std::uint8_t> window;
    for (std::size_t size = FirstWindow; end == NoTimeStamp && size <= LastWindow; size *= 2) {
        const std::int64_t offset = std::max<std::int64_t>(0, fileSize - static_cast<std::int64_t>(size));
        window.resize(static_cast<std::size_t>(fileSize - offset));
        window.resize(d.buffer.ReadAt(offset, window.data(), window.size()));
        end = LastFrameTime(window.data(), window.size(), rate);
        if (offset == 0) break;
    }
    double duration = (start != NoTimeStamp && end != NoTimeStamp) ? std::max(0.0, end - start) : 0.0;
    if (rate > 0.0) {
        // Whole frame periods, and the smallest such value whose product with the rate truncates to
        // the period count, so that duration x rate counts the frames after the first exactly.
        const double periods = std::round(duration * rate);
        duration = periods / rate;
        while (static_cast<long long>(duration * rate) < static_cast<long long>(periods))
            duration = std::nextafter(duration, 2.0 * duration + 1.0);
    }
    d.duration = duration;
    d.durationFileSize = fileSize;
    return d.duration;
}

const Mpeg1Frame* NextVideoFrame(Mpeg1Decoder* decoder) {
    if (!decoder || !decoder->videoEnabled || !ReadVideoHeaders(*decoder)) return nullptr;
    Mpeg1Decoder& d = *decoder;
    StartTime(d);
    bool rewound = false;
    for (;;) {
        switch (d.video->Decode(d.videoStream, d.ended)) {
        case mpeg1::VideoDecoder::Status::Frame:
            return &d.video->Frame();
        case mpeg1::VideoDecoder::Status::NeedData:
            if (!DemuxUnit(d)) d.ended = true;
            break;
        case mpeg1::VideoDecoder::Status::Ended:
            if (!d.loop || rewound) return nullptr; // a file without a single frame does not loop
            Rewind(d);
            rewound = true;
            break;
        }
    }
}

int AudioSampleRate(Mpeg1Decoder* decoder) {
    if (!decoder || !decoder->audio || !decoder->audioEnabled) return 0;
    Mpeg1Decoder& d = *decoder;
    while (!d.audio->ReadHeader(d.audioStream) && !d.ended && d.buffer.Position() <= HeaderSearchLimit)
        if (!DemuxUnit(d)) d.ended = true;
    return d.audio->SampleRate();
}

int AudioChannels(Mpeg1Decoder* decoder) { return AudioSampleRate(decoder) > 0 ? decoder->audio->Channels() : 0; }

const Mpeg1Samples* NextAudioSamples(Mpeg1Decoder* decoder) {
    if (!decoder || !decoder->audio || !decoder->audioEnabled) return nullptr;
    Mpeg1Decoder& d = *decoder;
    StartTime(d);
    bool rewound = false;
    for (;;) {
        switch (d.audio->Decode(d.audioStream, d.ended)) {
        case mpeg1::AudioDecoder::Status::Samples:
            return &d.audio->Samples();
        case mpeg1::AudioDecoder::Status::NeedData:
            if (!DemuxUnit(d)) d.ended = true;
            break;
        case mpeg1::AudioDecoder::Status::Ended:
            if (!d.loop || rewound) return nullptr;
            Rewind(d);
            rewound = true;
            break;
        }
    }
}

bool SourceEnded(const Mpeg1Decoder* decoder) { return !decoder || decoder->ended; }

} // namespace vesk
