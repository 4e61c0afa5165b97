/*
 * Keeps the synthetic sound as an immutable Sound snapshot behind a mutex: each setter copies the
 * current one, changes the copy and swaps it in, so a read evaluates one consistent sound while
 * others change it. read hands the whole buffer to the opened PulseAudio source when there is one.
 * Otherwise each sample time goes through Sound::at, with bursts taking precedence over the base
 * sound. WAV files are parsed and mixed to mono once, when chosen.
 */
#include "platform/media/Microphone.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <optional>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/media/MachineDevices.h"
#include "platform/media/SoundDevices.h"

namespace media {

namespace {

// Readers look back at most this far (a meter's window), so older bursts can go.
constexpr double kBurstMemorySeconds = 2;

struct WavSound {
    std::vector<float> samples;  // mono
    double sampleRate = 0;
};

uint32_t readLittle32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

uint16_t readLittle16(const uint8_t* bytes) { return uint16_t(bytes[0] | bytes[1] << 8); }

// 16-bit PCM (plain or extensible format tag), any channel count, mixed down to mono.
std::optional<WavSound> readWav(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        return std::nullopt;
    }
    int channels = 0;
    uint32_t sampleRate = 0;
    const uint8_t* data = nullptr;
    size_t dataSize = 0;
    // Walks the chunks after the 12-byte RIFF header; each is an 8-byte id and size followed by
    // its body padded to an even length, so a 3-byte chunk advances the walk by 12.
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const uint8_t* chunk = bytes.data() + at;
        const size_t size = readLittle32(chunk + 4);
        // A size running past the end of the file rejects the whole file instead of reading beyond
        // the buffer.
        if (size > bytes.size() - at - 8) return std::nullopt;
        if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
            const uint16_t tag = readLittle16(chunk + 8);
            const uint16_t bits = readLittle16(chunk + 22);
            // Tag 1 is plain PCM and 0xFFFE the extensible form; either way only 16-bit samples
            // are taken. A later fmt or data chunk replaces an earlier one.
            if ((tag != 1 && tag != 0xFFFE) || bits != 16) return std::nullopt;
            channels = readLittle16(chunk + 10);
            sampleRate = readLittle32(chunk + 12);
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            data = chunk + 8;
            dataSize = size;
        }
        at += 8 + size + (size & 1);
    }
    if (channels <= 0 || sampleRate == 0 || !data) return std::nullopt;
    // A trailing partial frame is dropped: 10 bytes of stereo make 2 frames, and the last 2 bytes
    // go unused.
    const size_t frames = dataSize / (2 * size_t(channels));
    if (frames == 0) return std::nullopt;
    WavSound sound;
    sound.sampleRate = sampleRate;
    sound.samples.resize(frames);
    for (size_t frame = 0; frame < frames; ++frame) {
        double sum = 0;
        for (int channel = 0; channel < channels; ++channel) {
            sum += int16_t(readLittle16(data + 2 * (frame * channels + channel)));
        }
        // Channels are averaged, then scaled so that -32768 maps to -1 and 32767 to just under 1.
        sound.samples[frame] = float(sum / channels / 32768.0);
    }
    return sound;
}

}  // namespace

struct Microphone::Sound {
    enum class Kind { silence, tone, wav };
    struct Burst {
        double start;
        double end;
        double amplitude;
    };

    Kind kind = Kind::tone;
    double frequency = kQuietToneFrequency;
    double amplitude = kQuietToneAmplitude;
    double since = 0;  // process-clock time the tone or file began
    std::shared_ptr<const WavSound> wav;
    std::vector<Burst> bursts;

    double at(double time) const {
        for (const auto& burst : bursts) {
            if (time >= burst.start && time < burst.end) {
                // Example: at 1000 Hz, 0.25 ms into a burst the phase is 0.25, giving +amplitude;
                // at 0.75 ms it is 0.75, giving -amplitude.
                const double phase = std::fmod((time - burst.start) * kBurstFrequency, 1.0);
                return phase < 0.5 ? burst.amplitude : -burst.amplitude;
            }
        }
        switch (kind) {
        case Kind::silence:
            return 0;
        case Kind::tone:
            return amplitude * std::sin(2 * std::numbers::pi * frequency * (time - since));
        case Kind::wav: {
            const auto count = int64_t(wav->samples.size());
            // A hair of tolerance keeps times computed as start + i / rate on sample i.
            int64_t index = int64_t(std::floor((time - since) * wav->sampleRate + 1e-6)) % count;
            // A time before since leaves a negative remainder; adding count brings the index back
            // in range, so the loop also runs backwards in time.
            if (index < 0) index += count;
            return wav->samples[size_t(index)];
        }
        }
        return 0;
    }
};

Microphone& Microphone::shared() {
    static Microphone microphone;
    return microphone;
}

Microphone::Microphone() : sound_(std::make_shared<const Sound>()) { listenTo(SoundDevices::input()); }

// The device is opened before the lock is taken. The old one is moved into previous, which is
// declared before the lock, so it is released only after the mutex is unlocked. No source means no
// device, and reads fall back to the synthetic sound.
void Microphone::listenTo(const std::optional<std::string>& source) {
    auto device = source ? MachineDevices::installed().openSoundInput(*source) : nullptr;
    std::shared_ptr<SoundSource> previous;
    std::lock_guard lock(mutex_);
    previous = std::move(device_);
    device_ = std::move(device);
}

bool Microphone::hearsDevice() const {
    std::lock_guard lock(mutex_);
    return device_ != nullptr;
}

bool Microphone::hearsNow() const {
    std::shared_ptr<SoundSource> device;
    {
        std::lock_guard lock(mutex_);
        device = device_;
    }
    return !device || device->hearsNow();
}

std::shared_ptr<const Microphone::Sound> Microphone::currentSound() const {
    std::lock_guard lock(mutex_);
    return sound_;
}

void Microphone::replaceSound(std::shared_ptr<const Sound> sound) {
    std::lock_guard lock(mutex_);
    sound_ = std::move(sound);
}

void Microphone::setSilence() {
    // Bursts, tone settings and since carry over from the current sound; only the kind changes and
    // the file is let go.
    auto sound = std::make_shared<Sound>(*currentSound());
    sound->kind = Sound::Kind::silence;
    sound->wav.reset();
    replaceSound(std::move(sound));
}

void Microphone::setTone(double frequency, double amplitude) {
    auto sound = std::make_shared<Sound>(*currentSound());
    sound->kind = Sound::Kind::tone;
    sound->frequency = frequency;
    sound->amplitude = amplitude;
    sound->since = base::Clock::now();
    sound->wav.reset();
    replaceSound(std::move(sound));
}

bool Microphone::setWavFile(const std::string& path) {
    // The file is read before the sound is touched, so a failure leaves the sound as it was.
    auto wav = readWav(path);
    if (!wav) return false;
    auto sound = std::make_shared<Sound>(*currentSound());
    sound->kind = Sound::Kind::wav;
    sound->wav = std::make_shared<const WavSound>(std::move(*wav));
    sound->since = base::Clock::now();
    replaceSound(std::move(sound));
    return true;
}

void Microphone::burst(double duration, double amplitude) {
    const double now = base::Clock::now();
    auto sound = std::make_shared<Sound>(*currentSound());
    // Bursts that ended more than kBurstMemorySeconds ago are removed: with now at 10, one ending
    // at 7.5 is dropped and one ending at 8.5 is kept.
    std::erase_if(sound->bursts, [now](const Sound::Burst& burst) { return burst.end < now - kBurstMemorySeconds; });
    sound->bursts.push_back({now, now + duration, amplitude});
    replaceSound(std::move(sound));
}

void Microphone::setAvailable(bool available) {
    std::lock_guard lock(mutex_);
    available_ = available;
}

bool Microphone::isAvailable() const {
    std::lock_guard lock(mutex_);
    return available_;
}

void Microphone::read(double startTime, double sampleRate, std::span<float> samples) const {
    std::shared_ptr<SoundSource> device;
    {
        std::lock_guard lock(mutex_);
        device = device_;
    }
    if (device) {
        device->read(startTime, sampleRate, samples);
        return;
    }
    // One snapshot serves every sample, so a change made during the read does not split the buffer
    // between two sounds.
    const auto sound = currentSound();
    for (size_t index = 0; index < samples.size(); ++index) {
        samples[index] = float(sound->at(startTime + double(index) / sampleRate));
    }
}

void Microphone::resetForTesting() {
    auto sound = std::make_shared<Sound>();
    sound->since = base::Clock::now();
    // The old device is swapped into a local declared before the lock, so it is released after the
    // mutex is unlocked.
    std::shared_ptr<SoundSource> device;
    std::lock_guard lock(mutex_);
    sound_ = std::move(sound);
    available_ = true;
    device.swap(device_);
}

}  // namespace media
