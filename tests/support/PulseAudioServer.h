#pragma once
// A PulseAudio server for tests, in user mode without a session bus, in a folder of its own (its
// HOME and private XDG_RUNTIME_DIR) with its native socket there. Two null sinks: "room", whose
// monitor "room.monitor" is what the microphone hears (sound played into "room" reaches it), and
// "speaker", where played sound goes (recorded from "speaker.monitor"). Waited for by polling
// `pactl info`; stopped by its pid; it can be stopped and started again on the same socket. While
// it exists this process's sound clients, and the programs it starts, find it through PULSE_SERVER.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ChildProcess;

class PulseAudioServer {
public:
    static constexpr const char* kRoomSink = "room";
    static constexpr const char* kRoomSource = "room.monitor";
    static constexpr const char* kSpeakerSink = "speaker";
    static constexpr const char* kSpeakerMonitor = "speaker.monitor";

    PulseAudioServer();
    ~PulseAudioServer();
    PulseAudioServer(const PulseAudioServer&) = delete;
    PulseAudioServer& operator=(const PulseAudioServer&) = delete;

    // Starts (or starts again) and waits until it answers.
    bool start();
    // SIGTERM and wait.
    void stop();
    // SIGSTOP: the server keeps its clients' connections but answers none of them; SIGCONT again.
    void freeze();
    void thaw();
    bool isRunning() const;

    // "unix:<folder>/native"
    std::string address() const;
    std::string log() const;

    // Plays a WAV file into a sink in the background (paplay), until it ends or the process goes.
    std::unique_ptr<ChildProcess> play(const std::string& wavFile, const std::string& sink) const;
    // `seconds` of a source as mono 16-bit samples at `sampleRate` (parec).
    std::vector<int16_t> record(const std::string& source, double seconds, int sampleRate) const;
    // Records a source into a raw file (mono 16-bit samples at `sampleRate`) in the background,
    // until the process goes; readRawSamples() reads what it has so far.
    std::unique_ptr<ChildProcess> startRecording(const std::string& source, const std::string& rawFile,
                                                 int sampleRate) const;

private:
    bool answers() const;

    std::string directory_;
    std::unique_ptr<ChildProcess> server_;
};

// The whole samples of a raw file of 16-bit mono samples.
std::vector<int16_t> readRawSamples(const std::string& path);
// A WAV file (16-bit, mono) of a sine tone.
void writeToneWav(const std::string& path, double frequency, double seconds, double amplitude, int sampleRate);
// Whether some whole second of the samples is mostly the tone: most of that second's energy at the
// frequency, and loud enough to be no accident of silence.
bool hearsTone(const std::vector<int16_t>& samples, int sampleRate, double frequency);
