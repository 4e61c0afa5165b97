/*
 * A repeating main-loop timer drives deliverBuffer, which reads the shared microphone from where
 * the last buffer ended up to now.
 */
#include "platform/media/MicrophoneInput.h"

#include <algorithm>
#include <cmath>

#include "platform/base/Clock.h"
#include "platform/base/RunLoop.h"
#include "platform/media/AudioSession.h"
#include "platform/media/Microphone.h"

namespace media {

std::shared_ptr<MicrophoneInput> MicrophoneInput::start(double sampleRate, BufferHandler handler) {
    auto input = std::make_shared<MicrophoneInput>(sampleRate, std::move(handler));
    input->timer_ = input->scheduleTimer(kBufferInterval, true, &MicrophoneInput::deliverBuffer);
    return input;
}

MicrophoneInput::MicrophoneInput(double sampleRate, BufferHandler handler)
    : sampleRate_(sampleRate), handler_(std::move(handler)), heardUntil_(base::Clock::now()) {}

MicrophoneInput::~MicrophoneInput() {
    if (timer_) timer_->invalidate();
}

void MicrophoneInput::deliverBuffer() {
    const double now = base::Clock::now();
    // Only whole samples are taken, and heardUntil_ moves by exactly count / rate, so the leftover
    // fraction carries into the next buffer. Example: 0.0334 s at 48 kHz gives 1603 samples and
    // carries 0.2 of a sample forward.
    const auto count = size_t(std::max(0.0, std::floor((now - heardUntil_) * sampleRate_)));
    if (count == 0) return;
    std::vector<float> samples(count);
    // Without permission the buffer stays zeros, but time still advances.
    if (AudioSession::shared().recordPermission() == RecordPermission::granted) {
        Microphone::shared().read(heardUntil_, sampleRate_, samples);
    }
    heardUntil_ += double(count) / sampleRate_;
    if (handler_) handler_(samples);
}

}  // namespace media
