/*
 * Starts with a play-and-record, voice-chat default configuration and passes each enabled change
 * to the observer.
 */
#include "platform/rtc/AudioSession.h"

#include "platform/media/AudioSession.h"

namespace rtc {

AudioSession::AudioSession()
    : defaultConfiguration_{media::AudioSessionCategory::playAndRecord, media::AudioSessionMode::voiceChat, 0} {}

void AudioSession::setAudioEnabled(bool enabled) {
    audioEnabled_ = enabled;
    if (enabledObserver_) enabledObserver_(enabled);
}

}  // namespace rtc
