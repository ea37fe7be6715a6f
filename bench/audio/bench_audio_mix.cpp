// Mixing cost: 32 playing channels (mono and stereo, some panned, some looping, some ending) for
// 10 s of 48 kHz output through the sound layer's own mix, against a bare loop that sums the same
// samples with the same gains in the same blocks (every clip shorter than the streaming threshold,
// so both sides mix decoded samples). Both outputs must agree before a ratio is printed. Also: the
// memory a streamed 3-minute Ogg adds while it plays.
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "audio/sound/SoundLayer.h"
#include "platform/Memory.h"

namespace {

using namespace vesk;

constexpr int SampleRate = 48000;
constexpr int TotalFrames = 10 * SampleRate;
constexpr int BlockFrames = 512; // what SDL asks for per callback
// Odd, so the median is one measured round.
constexpr int Rounds = 9;
constexpr float MasterVolume = 0.8f;

// One test sound and how it is played. Samples are interleaved, and `gains` is indexed by output
// side first, then by input channel.
struct Clip {
    int channels;
    bool loop;
    float volume;
    float pan; // applied as the engine does; NAN: the default matrix
    double seconds;
    std::vector<float> samples;
    float gains[2][2] = {}; // the reference's gains, matrix times volume times master
};

// Channel count alternates with each index and looping with each pair of indices, so four
// neighbours cover mono and stereo, looping and one-shot. Nothing is random, so each run mixes the
// same input.
std::vector<Clip> MakeClips() {
    std::vector<Clip> clips;
    for (int i = 0; i < SoundMaxChannels; ++i) {
        Clip clip;
        clip.channels = i % 2 == 0 ? 1 : 2;
        clip.loop = i % 4 < 2;
        clip.volume = 0.2f + 0.025f * static_cast<float>(i);
        // Every third clip keeps the default matrix; the others step through the pans -1, -0.5, 0,
        // 0.5 and 1.
        clip.pan = i % 3 == 0 ? NAN : -1.0f + static_cast<float>(i % 5) * 0.5f;
        // With 32 channels the loops last 0.3 s to 1.75 s and wrap many times, while the one-shots
        // last 3.4 s (i = 2) to 9.2 s (i = 31), which is below the 10 s from which sounds are
        // streamed.
        clip.seconds = clip.loop ? 0.3 + 0.05 * i : 3.0 + 0.2 * i; // some one-shots end within the 10 s
        const std::size_t frames = static_cast<std::size_t>(clip.seconds * SampleRate);
        clip.samples.resize(frames * static_cast<std::size_t>(clip.channels));
        // Each clip has its own pitch, and the second channel lies 100 Hz above the first, so a
        // mixed-up clip or swapped sides would show when the outputs are compared.
        for (std::size_t f = 0; f < frames; ++f)
            for (int c = 0; c < clip.channels; ++c)
                clip.samples[f * clip.channels + c] =
                    static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * (220.0 + 37.0 * i + 100.0 * c) *
                                                      static_cast<double>(f) / SampleRate));
        clips.push_back(std::move(clip));
    }
    return clips;
}

// The matrix the engine sets for a pan (left = (1 - pan) / 2, right = (pan + 1) / 2), or none.
bool PanMatrix(const Clip& clip, float matrix[4]) {
    // The caller's matrix stays unwritten here, so it may be read only after a true result.
    if (std::isnan(clip.pan)) return false;
    // A side below 0.01 is cut to exactly 0. Pan 0.5 gives left 0.25 and right 0.75.
    const float left = (1 - clip.pan) / 2 < 0.01f ? 0 : (1 - clip.pan) / 2;
    const float right = (clip.pan + 1) / 2 < 0.01f ? 0 : (clip.pan + 1) / 2;
    if (clip.channels == 1) {
        matrix[0] = left;
        matrix[1] = right;
    } else {
        // Row by row, output by input: each input stays on its own side and is only scaled, with
        // nothing crossing over.
        matrix[0] = left, matrix[1] = 0, matrix[2] = 0, matrix[3] = right;
    }
    return true;
}

// Folds everything that scales a clip into one 2x2 table, so the bare loop needs a single
// multiplication per input. Clip 1, stereo with pan -0.5 and volume 0.225, has level 0.225 * 0.8 =
// 0.18 and so gains of 0.135 left and 0.045 right.
void SetReferenceGains(Clip& clip) {
    float matrix[4];
    // Without a pan, stereo passes straight through and mono goes to both sides at full gain. This
    // has to equal the mixer's own default, or the outputs would not agree.
    float m[2][2] = {{1, 0}, {0, 1}};
    if (clip.channels == 1) m[0][0] = m[1][0] = 1;
    if (PanMatrix(clip, matrix)) {
        if (clip.channels == 1) {
            m[0][0] = matrix[0], m[1][0] = matrix[1];
        } else {
            m[0][0] = matrix[0], m[0][1] = matrix[1], m[1][0] = matrix[2], m[1][1] = matrix[3];
        }
    }
    const float level = clip.volume * MasterVolume;
    for (int o = 0; o < 2; ++o)
        for (int c = 0; c < 2; ++c)
            clip.gains[o][c] = m[o][c] * level;
}

// Float WAV keeps the samples unrounded, so both sides start from the same values. A short write
// counts as failure.
bool WriteClip(const std::string& path, const Clip& clip) {
    SF_INFO info{};
    info.samplerate = SampleRate;
    info.channels = clip.channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) return false;
    const sf_count_t frames = static_cast<sf_count_t>(clip.samples.size()) / clip.channels;
    const bool written = sf_writef_float(file, clip.samples.data(), frames) == frames;
    sf_close(file);
    return written;
}

// The bare loop: every voice's samples times its gains, summed, block after block.
struct ReferenceVoice {
    // Points into the caller's clips, which must neither move nor go away while the voice is in
    // use.
    const Clip* clip;
    std::size_t position = 0;
    bool ended = false;
};

// Mixes one block by adding each voice in runs that stop at the clip's end or the block's end,
// whichever comes first. Positions carry over between calls, so blocks must be asked for in order.
void ReferenceMix(std::vector<ReferenceVoice>& voices, float* out, int frames) {
    std::fill(out, out + 2 * frames, 0.0f);
    for (ReferenceVoice& voice : voices) {
        const Clip& clip = *voice.clip;
        const std::size_t length = clip.samples.size() / clip.channels;
        const float(&g)[2][2] = clip.gains;
        int done = 0;
        while (done < frames && !voice.ended) {
            // Tested before each run, so a clip that ends exactly on a block's edge wraps or ends
            // in the next block. A looping clip needs at least one frame for the loop to advance.
            if (voice.position == length) {
                if (!clip.loop) {
                    voice.ended = true;
                    break;
                }
                voice.position = 0;
            }
            // A loop of 14400 frames has 64 left after 28 blocks of 512; the next block takes
            // those 64, then 448 from the start.
            const int count = static_cast<int>(std::min<std::size_t>(frames - done, length - voice.position));
            const float* s = clip.samples.data() + voice.position * clip.channels;
            float* o = out + 2 * done;
            if (clip.channels == 1) {
                for (int i = 0; i < count; ++i) {
                    o[2 * i] += g[0][0] * s[i];
                    o[2 * i + 1] += g[1][0] * s[i];
                }
            } else {
                for (int i = 0; i < count; ++i) {
                    o[2 * i] += g[0][0] * s[2 * i] + g[0][1] * s[2 * i + 1];
                    o[2 * i + 1] += g[1][0] * s[2 * i] + g[1][1] * s[2 * i + 1];
                }
            }
            voice.position += static_cast<std::size_t>(count);
            done += count;
        }
    }
}

double Seconds(std::chrono::steady_clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

// Takes its own copy to sort, so the caller's order is kept. The list must not be empty; for an
// even count it gives the upper of the two middle values.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Resident memory that a 3-minute stereo Ogg adds while it plays, in megabytes, measured from
// before the sound is created; negative when it cannot be measured or played.
double StreamedMusicMegabytes(const std::filesystem::path& folder) {
    constexpr int Rate = 44100, Seconds = 180;
    const std::string path = (folder / "music.ogg").string();
    // Written by a child process, so the encoder's memory is not there for the sound to reuse.
    const pid_t writer = fork();
    if (writer < 0) return -1;
    if (writer == 0) {
        SF_INFO info{};
        info.samplerate = Rate;
        info.channels = 2;
        info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        // The child leaves through _exit, so it neither runs the parent's exit handlers nor
        // flushes output buffers copied by the fork.
        if (!file) _exit(1);
        std::vector<float> block(2 * Rate);
        for (int second = 0; second < Seconds; ++second) {
            for (int f = 0; f < Rate; ++f) {
                // Time counts from the start of the file, so the tones run on without a jump
                // between the one-second blocks.
                const double t = second + static_cast<double>(f) / Rate;
                block[2 * f] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 220.0 * t));
                block[2 * f + 1] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 330.0 * t));
            }
            sf_writef_float(file, block.data(), Rate);
        }
        sf_close(file);
        _exit(0);
    }
    int status = 0;
    if (waitpid(writer, &status, 0) != writer || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    SoundSystem system;
    if (SoundSystemCreate(system) != SoundResult::Ok ||
        SoundSystemInitializeManual(system, 4, SampleRate) != SoundResult::Ok)
        return -1;
    // Read once the system is running, so its own memory is left out and only what the sound and
    // its playing add is counted.
    const long before = vesk::ResidentKilobytes();
    Sound sound;
    Channel channel;
    if (SoundSystemCreateSound(system, path.c_str(), sound) != SoundResult::Ok ||
        SoundSystemPlaySound(system, sound, false, channel) != SoundResult::Ok)
        return -1;
    std::vector<float> out(2 * BlockFrames);
    // 375 blocks. Four seconds is eight times what a stream's ring holds, so the figure covers
    // refilling and not just the first fill.
    for (int block = 0; block < 4 * SampleRate / BlockFrames; ++block) // 4 s of it
        SoundSystemMix(system, out.data(), BlockFrames);
    const long after = vesk::ResidentKilobytes();
    SoundSystemRelease(system);
    return before < 0 || after < 0 ? -1 : static_cast<double>(after - before) / 1024.0;
}

// Returns the exit code, so main can report and leave in one statement.
int Fail(const std::string& message) {
    std::fprintf(stderr, "[bench_audio_mix] %s\n", message.c_str());
    return 1;
}

} // namespace

int main() {
    std::vector<Clip> clips = MakeClips();
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "vesk-bench-audio";
    std::filesystem::create_directories(folder);

    SoundSystem system;
    if (SoundSystemCreate(system) != SoundResult::Ok ||
        SoundSystemInitializeManual(system, SoundMaxChannels, SampleRate) != SoundResult::Ok)
        return Fail("cannot start the sound system");
    ChannelGroup master;
    SoundSystemGetMasterChannelGroup(system, master);
    // The reference has this factor in its gains already, so both sides must use the same
    // constant.
    ChannelGroupSetVolume(master, MasterVolume);
    std::vector<Sound> sounds;
    for (std::size_t i = 0; i < clips.size(); ++i) {
        SetReferenceGains(clips[i]);
        const std::string path = (folder / ("clip" + std::to_string(i) + ".wav")).string();
        Sound sound;
        if (!WriteClip(path, clips[i]) ||
            SoundSystemCreateSound(system, path.c_str(), sound) != SoundResult::Ok)
            return Fail("cannot make " + path);
        sounds.push_back(sound);
    }

    // `ours` is declared first because `reference` takes its size from it.
    std::vector<float> ours(2 * static_cast<std::size_t>(TotalFrames)), reference(ours.size());
    std::vector<Channel> channels(clips.size());
    std::vector<double> ourTimes, referenceTimes;
    for (int round = 0; round < Rounds; ++round) {
        // Start every channel the way the engine does: paused, mode, panning, volume, go.
        for (std::size_t i = 0; i < clips.size(); ++i) {
            // Frees the channels of the round before; in the first round the handles are still
            // default ones, and the result is not looked at.
            ChannelStop(channels[i]);
            if (SoundSystemPlaySound(system, sounds[i], true, channels[i]) != SoundResult::Ok)
                return Fail("cannot play clip " + std::to_string(i));
            ChannelSetMode(channels[i], clips[i].loop ? ChannelLoopNormal : ChannelLoopOff);
            ChannelSetMode(channels[i], Channel2D);
            float matrix[4];
            // Clips without a pan get no matrix call at all, so the mixer's default matrix is
            // compared too.
            if (PanMatrix(clips[i], matrix))
                ChannelSetMixMatrix(channels[i], matrix, 2, clips[i].channels, 0);
            ChannelSetVolume(channels[i], clips[i].volume);
            ChannelSetPaused(channels[i], false);
        }
        // Fresh voices start at frame 0, matching the channels just restarted.
        std::vector<ReferenceVoice> voices;
        for (const Clip& clip : clips)
            voices.push_back({&clip});

        const auto ourStart = std::chrono::steady_clock::now();
        // 480000 frames make 937 full blocks and a last one of 256, hence the min. The reference
        // below is cut up the same way.
        for (int frame = 0; frame < TotalFrames; frame += BlockFrames)
            SoundSystemMix(system, ours.data() + 2 * frame, std::min(BlockFrames, TotalFrames - frame));
        ourTimes.push_back(Seconds(std::chrono::steady_clock::now() - ourStart));

        const auto referenceStart = std::chrono::steady_clock::now();
        for (int frame = 0; frame < TotalFrames; frame += BlockFrames)
            ReferenceMix(voices, reference.data() + 2 * frame, std::min(BlockFrames, TotalFrames - frame));
        referenceTimes.push_back(Seconds(std::chrono::steady_clock::now() - referenceStart));

        // The loudness check is there because two silent outputs would agree perfectly; the
        // reference must reach 0.5 somewhere.
        float worst = 0, loudest = 0;
        for (std::size_t i = 0; i < ours.size(); ++i) {
            worst = std::max(worst, std::fabs(ours[i] - reference[i]));
            loudest = std::max(loudest, std::fabs(reference[i]));
        }
        if (worst > 1e-5f || loudest < 0.5f)
            return Fail("outputs disagree: largest difference " + std::to_string(worst) +
                        ", loudest sample " + std::to_string(loudest));
    }
    // Must be asked before the system is released, while the channel handles still belong to it.
    int stillPlaying = 0;
    for (Channel channel : channels) {
        bool playing = false;
        ChannelIsPlaying(channel, playing);
        stillPlaying += playing ? 1 : 0;
    }
    SoundSystemRelease(system);

    const double ourTime = Median(ourTimes), referenceTime = Median(referenceTimes);
    std::printf("channels: 32 (16 mono, 16 stereo, 16 looping), %d still playing after 10 s\n", stillPlaying);
    std::printf("sound layer mix: %.2f ms for 10 s of output (median of %d)\n", ourTime * 1e3, Rounds);
    std::printf("bare loop:       %.2f ms\n", referenceTime * 1e3);
    const double music = StreamedMusicMegabytes(folder);
    // Comes before the check of `music`, so the folder is removed even when that measurement
    // failed.
    std::filesystem::remove_all(folder);
    if (music < 0) return Fail("cannot measure a streamed 3-minute Ogg");
    // The comparison figure is calculated, not measured: 180 s of stereo floats at 44.1 kHz come
    // to 60.6 MB.
    std::printf(
        "resident memory a 3-minute stereo Ogg adds while it plays: %.2f MB (decoded whole: %.1f MB)\n",
        music, 180.0 * 44100 * 2 * sizeof(float) / (1024.0 * 1024.0));
    // Above 1 the sound layer is slower than the bare loop.
    std::printf("ratio: %.3f\n", ourTime / referenceTime);
    return 0;
}
