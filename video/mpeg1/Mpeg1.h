#pragma once
// MPEG-1 decoder: program-stream demultiplexer, video decoder (all picture types) and Layer II audio
// decoder over one file. A decoder is an opaque handle; every function accepts a null handle and then
// does nothing or returns the empty value. A damaged file never crashes the decoder: decoding stops
// where the data stops making sense and everything decoded before stays valid.
#include <cstdint>
#include <cstdio>

namespace vesk {

struct Mpeg1Decoder;

// One plane of 8-bit samples, rows `stride` bytes apart.
struct Mpeg1Plane {
    int width = 0;
    int height = 0;
    int stride = 0;
    const std::uint8_t* data = nullptr;
};

// A decoded picture in display order. Chroma planes are 4:2:0: half the width and height, rounded up.
struct Mpeg1Frame {
    double time = 0.0; // presentation time in seconds, counted from the first video time stamp
    int width = 0;
    int height = 0;
    Mpeg1Plane y;
    Mpeg1Plane cr;
    Mpeg1Plane cb;
};

// 1152 decoded samples per channel (one Layer II frame), interleaved when stereo, full scale +-1.
struct Mpeg1Samples {
    double time = 0.0; // presentation time in seconds, counted from the first video time stamp
    int channels = 0;
    int count = 0; // samples per channel
    const float* interleaved = nullptr;
};

// Takes ownership of `file` (opened "rb"), also on failure, and returns null when the file cannot
// be read. A file that is no MPEG-1 system stream still gives a decoder, whose HeadersReady is false.
Mpeg1Decoder* OpenDecoder(std::FILE* file);
// Frees the decoders and buffers and closes the file.
void CloseDecoder(Mpeg1Decoder* decoder);

// Video stream 0xE0 and audio stream 0xC0 are decoded when enabled (both are at creation) and the
// system header announces such a stream. Streams that are off are skipped by the demultiplexer.
void EnableVideo(Mpeg1Decoder* decoder, bool enabled);
void EnableAudio(Mpeg1Decoder* decoder, bool enabled);
bool VideoEnabled(const Mpeg1Decoder* decoder);
bool AudioEnabled(const Mpeg1Decoder* decoder);
// With loop on, reaching the end of the file rewinds to its start instead of ending.
void SetLoop(Mpeg1Decoder* decoder, bool loop);

// True once the system header and the video sequence header have been read (reads ahead to find them).
bool HeadersReady(Mpeg1Decoder* decoder);
int PictureWidth(Mpeg1Decoder* decoder);
int PictureHeight(Mpeg1Decoder* decoder);
// Frames per second from the sequence header's picture-rate code; 0 without headers.
double PictureRate(Mpeg1Decoder* decoder);
// Presentation time of the last frame minus that of the first, in seconds, as a whole number of frame
// periods: one frame shorter than the playing time, so duration x rate (truncated) is the number of
// frames after the first. 0 without video time stamps. Reads the start and the end of the file and
// leaves the decoding position where it was.
double StreamDuration(Mpeg1Decoder* decoder);

// The next picture in display order, or null when no further picture can be decoded. Every frame
// has the size of PictureWidth x PictureHeight. The frame and its planes stay valid until the next
// NextVideoFrame or CloseDecoder on this decoder.
const Mpeg1Frame* NextVideoFrame(Mpeg1Decoder* decoder);

// Audio stream 0xC0: sample rate (Hz) and channel count of its first frame; 0 without audio.
int AudioSampleRate(Mpeg1Decoder* decoder);
int AudioChannels(Mpeg1Decoder* decoder);
// The next decoded Layer II frame, or null when no further frame can be decoded. Valid until the
// next NextAudioSamples or CloseDecoder.
const Mpeg1Samples* NextAudioSamples(Mpeg1Decoder* decoder);

// True when the file is exhausted.
bool SourceEnded(const Mpeg1Decoder* decoder);

// Writes width x height pixels of 3 bytes (R, G, B), rows `stride` bytes apart, with the BT.601
// limited-range equations in 16.16 fixed point; each chroma sample covers two rows and two columns.
void ConvertFrameToRGB(const Mpeg1Frame& frame, std::uint8_t* destination, int stride);

} // namespace vesk
