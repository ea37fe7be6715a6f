/*
 * Decodes a sound file in pieces into a ring of frames, so one voice can play it without holding
 * it whole. Opening sizes the ring and fills it once; later fills top it up as the mixer moves
 * `consumed`. `written` and `consumed` are running totals; only the slot in the ring wraps, by
 * taking the total modulo the capacity.
 */
#include "audio/sound/SoundStream.h"

#include <algorithm>

#include "platform/Log.h"

namespace vesk {

std::unique_ptr<SoundStream> OpenSoundStream(const std::string& path, int channels, int sampleRate,
                                             std::int64_t soundFrames, bool looping) {
    auto stream = std::make_unique<SoundStream>();
    stream->path = path;
    stream->decoder = OpenStreamDecoder(path.c_str());
    if (!stream->decoder) return nullptr;
    stream->channels = channels;
    // Half a second of frames: 24000 at 48 kHz. The floor of 1024 takes over below 2048 Hz.
    stream->capacity =
        std::max<std::int64_t>(1024, static_cast<std::int64_t>(sampleRate * StreamRingSeconds));
    stream->ring.assign(static_cast<std::size_t>(stream->capacity * channels), 0.0f);
    stream->soundFrames = soundFrames;
    stream->looping.store(looping);
    FillSoundStream(*stream, stream->capacity);
    return stream;
}

void FillSoundStream(SoundStream& stream, std::int64_t ahead) {
    std::int64_t written = stream.written.load(std::memory_order_relaxed);
    // Staying within one capacity of `consumed` keeps unplayed frames from being overwritten.
    const std::int64_t limit =
        stream.consumed.load(std::memory_order_acquire) + std::min(ahead, stream.capacity);
    while (written < limit && !stream.failed) {
        if (stream.nextFrame >= stream.soundFrames) {
            // A one-shot ends here; one looping (now or since) goes on from the start.
            if (!stream.looping.load(std::memory_order_relaxed)) {
                // Not final: if looping is switched on later, the next fill comes past here and
                // rewinds.
                stream.atEnd = true;
                break;
            }
            if (!RewindStream(*stream.decoder)) {
                stream.failed = true;
                Log(LogLevel::Warning, "Sound", stream.path,
                    " could not be read again from its start; the rest of it is silent");
                break;
            }
            stream.nextFrame = 0;
            stream.atEnd = false;
        }
        // Up to the ring's wrap, the sound's end and the limit, in one read.
        const std::int64_t slot = written % stream.capacity;
        // With capacity 24000, `written` 23000 and limit 34000, this reads 1000 frames up to the
        // wrap; the next pass goes on at slot 0.
        const std::int64_t want =
            std::min({limit - written, stream.capacity - slot, stream.soundFrames - stream.nextFrame});
        const std::int64_t got =
            ReadStreamFrames(*stream.decoder, stream.ring.data() + slot * stream.channels, want);
        if (got <= 0) {
            stream.failed = true;
            Log(LogLevel::Warning, "Sound", stream.path, " could not be read on from frame ",
                stream.nextFrame, " while it played; the rest of it is silent");
            break;
        }
        stream.nextFrame += got;
        written += got;
        // Published after the samples are in the ring, so a reader that acquires this total also
        // sees them.
        stream.written.store(written, std::memory_order_release);
    }
}

} // namespace vesk
