/*
 * Runs a private PulseAudio daemon for tests and supplies the audio on both ends. The constructor
 * gives each instance its own numbered folder with a startup script that opens an anonymous unix
 * socket and two null sinks, and points PULSE_SERVER at that socket for the whole process. start()
 * launches the daemon and polls `pactl info` until it answers. play(), record() and
 * startRecording() run the PulseAudio client tools against that socket. writeToneWav() makes a
 * test signal as a mono 16-bit WAV, and hearsTone() finds it in recorded samples by sliding
 * one-second windows and measuring the tone's share of each window's energy with the Goertzel
 * filter.
 */
#include "tests/support/PulseAudioServer.h"

#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <thread>

#include "platform/base/Paths.h"
#include "tests/support/ChildProcess.h"

namespace {

// Seconds start() waits for the daemon to answer before giving up.
constexpr double kStartWait = 20;

// Writes the low `bytes` bytes of value, least significant first, as the RIFF header fields are
// laid out.
void writeLittle(std::ofstream& file, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) file.put(char((value >> (8 * i)) & 0xFF));
}

// Goertzel's power at one frequency against the block's whole energy, as a fraction.
double toneShare(const int16_t* samples, size_t count, int sampleRate, double frequency) {
    const double omega = 2 * std::numbers::pi * frequency / sampleRate;
    const double coefficient = 2 * std::cos(omega);
    double previous = 0, beforePrevious = 0, energy = 0;
    for (size_t i = 0; i < count; ++i) {
        const double value = samples[i] / 32768.0;
        energy += value * value;
        // Goertzel recurrence s[n] = x[n] + 2cos(ω)s[n-1] - s[n-2], on samples scaled to [-1, 1).
        const double current = value + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    // Squared magnitude of the frequency's DFT term, taken from the last two states. By the ratio
    // below, a pure tone at the frequency scores about 1, and an all-zero block scores 0.
    const double power = previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
    // A pure tone of N samples gives power N²A²/4 and energy NA²/2.
    return energy > 0 ? power / (energy * double(count) / 2) : 0;
}

}  // namespace

PulseAudioServer::PulseAudioServer() {
    // Counts instances across the process, so servers made one after another get separate folders:
    // pulse-1, pulse-2 and so on.
    static int made = 0;
    directory_ = base::Paths::temporary() + "/pulse-" + std::to_string(++made);
    // Cleared first so a folder left by an earlier run with the same number starts empty.
    std::filesystem::remove_all(directory_);
    std::filesystem::create_directories(directory_ + "/runtime");
    // Startup script: a native-protocol socket inside the folder with anonymous access, two null
    // sinks, and the speaker sink and room source as defaults.
    std::ofstream(directory_ + "/server.pa") << "load-module module-native-protocol-unix auth-anonymous=1 socket="
                                             << directory_ << "/native\n"
                                             << "load-module module-null-sink sink_name=" << kRoomSink << "\n"
                                             << "load-module module-null-sink sink_name=" << kSpeakerSink << "\n"
                                             << "set-default-sink " << kSpeakerSink << "\n"
                                             << "set-default-source " << kRoomSource << "\n";
    // Overwrites any existing value, so clients started later in this process connect here. The
    // destructor unsets it.
    setenv("PULSE_SERVER", address().c_str(), 1);
}

PulseAudioServer::~PulseAudioServer() {
    stop();
    unsetenv("PULSE_SERVER");
    std::filesystem::remove_all(directory_);
}

std::string PulseAudioServer::address() const { return "unix:" + directory_ + "/native"; }

bool PulseAudioServer::start() {
    // Stops any earlier daemon first, so start() also serves as a restart.
    stop();
    server_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
                                 "--log-target=stderr", "-F", directory_ + "/server.pa"},
        std::map<std::string, std::string>{{"HOME", directory_}, {"XDG_RUNTIME_DIR", directory_ + "/runtime"}},
        directory_ + "/server.log");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kStartWait);
    while (std::chrono::steady_clock::now() < deadline) {
        // A daemon that has already exited fails at once rather than after the full wait.
        if (!server_->running()) return false;
        if (answers()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

void PulseAudioServer::stop() {
    // Resumes a frozen daemon first, since a process under SIGSTOP leaves other signals pending.
    thaw();
    if (server_) server_->stop();
    server_.reset();
}

void PulseAudioServer::freeze() {
    if (server_) server_->signal(SIGSTOP);
}

void PulseAudioServer::thaw() {
    if (server_) server_->signal(SIGCONT);
}

bool PulseAudioServer::isRunning() const { return server_ && server_->running(); }

std::string PulseAudioServer::log() const { return contentsOf(directory_ + "/server.log"); }

bool PulseAudioServer::answers() const {
    // Exit status 0 from `pactl info`, cut off after 5 s by timeout, means the daemon takes
    // connections.
    const std::string command = "PULSE_SERVER='" + address() + "' timeout 5 pactl info >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

std::unique_ptr<ChildProcess> PulseAudioServer::play(const std::string& wavFile, const std::string& sink) const {
    return std::make_unique<ChildProcess>(std::vector<std::string>{"paplay", "--device=" + sink, wavFile},
                                          std::map<std::string, std::string>{{"PULSE_SERVER", address()}},
                                          directory_ + "/paplay.log");
}

std::vector<int16_t> PulseAudioServer::record(const std::string& source, double seconds, int sampleRate) const {
    // timeout ends parec after `seconds`, which is how the read loop below reaches end of file.
    // The stream is raw mono s16le at sampleRate.
    const std::string command = "PULSE_SERVER='" + address() + "' timeout " + std::to_string(seconds) +
                                " parec --raw --format=s16le --channels=1 --rate=" + std::to_string(sampleRate) +
                                " --latency-msec=20 --device=" + source + " 2>/dev/null";
    std::vector<int16_t> samples;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return samples;
    int16_t block[4096];
    // fread counts whole samples only, so a trailing odd byte is dropped.
    for (size_t read; (read = fread(block, sizeof(int16_t), std::size(block), pipe)) > 0;) {
        samples.insert(samples.end(), block, block + read);
    }
    pclose(pipe);
    return samples;
}

std::unique_ptr<ChildProcess> PulseAudioServer::startRecording(const std::string& source, const std::string& rawFile,
                                                               int sampleRate) const {
    return std::make_unique<ChildProcess>(
        std::vector<std::string>{"parec", "--raw", "--format=s16le", "--channels=1", "--rate=" + std::to_string(sampleRate),
                                 "--latency-msec=20", "--device=" + source, rawFile},
        std::map<std::string, std::string>{{"PULSE_SERVER", address()}}, directory_ + "/parec.log");
}

std::vector<int16_t> readRawSamples(const std::string& path) {
    const std::string bytes = contentsOf(path);
    // A trailing odd byte is dropped. Bytes are copied in host order.
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

void writeToneWav(const std::string& path, double frequency, double seconds, double amplitude, int sampleRate) {
    // Example: 1 s at 48000 Hz gives 48000 frames, 96000 data bytes and a RIFF size of 36 + 96000.
    const auto frames = uint32_t(seconds * sampleRate);
    std::ofstream file(path, std::ios::binary);
    file.write("RIFF", 4);
    writeLittle(file, 36 + frames * 2, 4);
    file.write("WAVEfmt ", 8);
    // fmt chunk of 16 bytes: PCM format 1, one channel, the rate, byte rate of rate × 2, block
    // align 2, 16 bits per sample.
    writeLittle(file, 16, 4);
    writeLittle(file, 1, 2);
    writeLittle(file, 1, 2);
    writeLittle(file, uint32_t(sampleRate), 4);
    writeLittle(file, uint32_t(sampleRate) * 2, 4);
    writeLittle(file, 2, 2);
    writeLittle(file, 16, 2);
    file.write("data", 4);
    writeLittle(file, frames * 2, 4);
    for (uint32_t i = 0; i < frames; ++i) {
        const double value = amplitude * std::sin(2 * std::numbers::pi * frequency * i / sampleRate);
        // Scaled to 16-bit, rounded, and written as its two's-complement bit pattern, low byte
        // first.
        writeLittle(file, uint32_t(uint16_t(int16_t(std::lround(value * 32767)))), 2);
    }
}

bool hearsTone(const std::vector<int16_t>& samples, int sampleRate, double frequency) {
    constexpr double kMostOfTheEnergy = 0.5;
    constexpr double kAudible = 1e-4;  // mean square of about -40 dBFS
    const auto second = size_t(sampleRate);
    // One-second windows stepped by a quarter second. At 48000 Hz with 2 s of samples, the windows
    // start at 0, 12000, 24000, 36000 and 48000. Less than one second of samples checks no window
    // and returns false.
    for (size_t start = 0; start + second <= samples.size(); start += second / 4) {
        double energy = 0;
        for (size_t i = start; i < start + second; ++i) energy += (samples[i] / 32768.0) * (samples[i] / 32768.0);
        // Quiet windows are skipped, so a faint trace of the frequency in near-silence cannot
        // count.
        if (energy / double(second) < kAudible) continue;
        // Heard when more than half the window's energy lies at the frequency.
        if (toneShare(samples.data() + start, second, sampleRate, frequency) > kMostOfTheEnergy) return true;
    }
    return false;
}
