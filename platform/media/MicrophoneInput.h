#pragma once
// The microphone heard as it goes: from the moment it is made, an input takes what the microphone
// heard since its last buffer every kBufferInterval on the main loop and hands it (mono samples
// between -1 and 1, each sample once, none left out) to its handler; deliverBuffer() takes what is
// there at once, for a listener that stops now. The microphone keeps only its last few seconds,
// so whoever needs all of its sound listens through an input instead of reading it back later.
// An application refused the microphone hears silence. The input stops when it is released. Main
// thread only.
#include <functional>
#include <memory>
#include <vector>

#include "platform/base/WeakCalls.h"

namespace base {
class Timer;
}

namespace media {

class MicrophoneInput : public std::enable_shared_from_this<MicrophoneInput>, public base::WeakCalls<MicrophoneInput> {
public:
    static constexpr double kBufferInterval = 1.0 / 30;
    using BufferHandler = std::function<void(const std::vector<float>& samples)>;

    // Starts at once.
    static std::shared_ptr<MicrophoneInput> start(double sampleRate, BufferHandler handler);
    ~MicrophoneInput();
    MicrophoneInput(const MicrophoneInput&) = delete;
    MicrophoneInput& operator=(const MicrophoneInput&) = delete;

    // What the microphone heard since the last buffer, to the handler now (nothing when no whole
    // sample has passed).
    void deliverBuffer();

    MicrophoneInput(double sampleRate, BufferHandler handler);

private:
    double sampleRate_;
    BufferHandler handler_;
    double heardUntil_ = 0;
    std::shared_ptr<base::Timer> timer_;
};

}  // namespace media
