#pragma once
// Which sound devices the process uses, decided once from the configuration (base::ConfigKey::
// kSoundInput, kSoundOutput and kSoundReceiver): a PulseAudio source and sink by name, the server's
// defaults ("auto", when a server answers), or none, for the synthetic microphone and the counting
// output. The choice is said once in the log, plainly. The audio session's routes map onto the
// sinks: the receiver plays to its own sink when one is configured, every other route (and the
// receiver without a sink of its own) to the loudspeaker's.
//
// It also counts the device streams that lost their device (the server went away, the device was
// unplugged): the audio session is interrupted while any is lost and told to resume once all are
// back, the way the phone reports a device taken away. Thread-safe.
#include <optional>
#include <string>

#include "platform/media/AudioSession.h"

namespace media::SoundDevices {

// The source the microphone hears ("" for the server's default); none for the synthetic one.
std::optional<std::string> input();
// The sink every player plays to ("" for the server's default); none: played sound is counted.
std::optional<std::string> output();
// The sink of the route leaving through `port`.
std::optional<std::string> outputFor(AudioPortType port);
// Decides again from the configuration at the next ask.
void resetForTesting();

void streamLost();
void streamBack();

}  // namespace media::SoundDevices
