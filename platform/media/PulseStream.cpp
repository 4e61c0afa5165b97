#include "platform/media/PulseStream.h"

#include <pulse/error.h>
#include <pulse/simple.h>

namespace media {

std::string PulseStream::describe(const std::string& device, const char* kind) {
    return device.empty() ? std::string("the default PulseAudio ") + kind
                          : std::string("PulseAudio ") + kind + " \"" + device + "\"";
}

namespace {

constexpr const char* kApplicationName = "zorvik";
// Short fragments keep what the microphone hears and what the loudspeaker plays close to now.
constexpr double kRecordingFragmentSeconds = 0.02;
constexpr double kPlaybackBufferSeconds = 0.2;

std::string reasonOf(int code) { return pa_strerror(code); }

pa_simple* open(pa_stream_direction_t direction, const std::string& device, const pa_sample_spec& spec,
               const pa_buffer_attr& attributes, std::string* error) {
    int code = 0;
    pa_simple* stream = pa_simple_new(nullptr, kApplicationName, direction, device.empty() ? nullptr : device.c_str(),
                                      direction == PA_STREAM_RECORD ? "microphone" : "loudspeaker", &spec, nullptr,
                                      &attributes, &code);
    if (!stream && error) *error = reasonOf(code);
    return stream;
}

}  // namespace

std::unique_ptr<PulseStream> PulseStream::openRecording(const std::string& device, std::string* error) {
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, uint32_t(kRecordingRate), 1};
    const auto fragment = uint32_t(kRecordingRate * kRecordingFragmentSeconds * sizeof(float));
    const pa_buffer_attr attributes{uint32_t(-1), uint32_t(-1), uint32_t(-1), uint32_t(-1), fragment};
    pa_simple* stream = open(PA_STREAM_RECORD, device, spec, attributes, error);
    return stream ? std::unique_ptr<PulseStream>(new PulseStream(stream)) : nullptr;
}

std::unique_ptr<PulseStream> PulseStream::openPlayback(const std::string& device, const PcmFormat& format,
                                                       std::string* error) {
    const pa_sample_spec spec{PA_SAMPLE_S16LE, uint32_t(format.sampleRate), uint8_t(format.channels)};
    const auto target = uint32_t(format.sampleRate * kPlaybackBufferSeconds) * uint32_t(format.bytesPerFrame());
    const pa_buffer_attr attributes{uint32_t(-1), target, uint32_t(-1), uint32_t(-1), uint32_t(-1)};
    pa_simple* stream = open(PA_STREAM_PLAYBACK, device, spec, attributes, error);
    return stream ? std::unique_ptr<PulseStream>(new PulseStream(stream)) : nullptr;
}

PulseStream::~PulseStream() { pa_simple_free(stream_); }

bool PulseStream::read(std::span<float> samples, std::string* error) {
    int code = 0;
    if (pa_simple_read(stream_, samples.data(), samples.size_bytes(), &code) == 0) return true;
    if (error) *error = reasonOf(code);
    return false;
}

bool PulseStream::write(std::span<const int16_t> samples, std::string* error) {
    int code = 0;
    if (pa_simple_write(stream_, samples.data(), samples.size_bytes(), &code) == 0) return true;
    if (error) *error = reasonOf(code);
    return false;
}

}  // namespace media
