#pragma once
// Which sound devices the process uses, decided once from the configuration (base::ConfigKey::
// kSoundInput and kSoundOutput): a PulseAudio source and sink by name, the server's defaults
// ("auto", when a server answers), or none, for the synthetic microphone and the counting output.
// The choice is said once in the log, plainly.
//
// It also counts the device streams that lost their device (the server went away, the device was
// unplugged): the audio session is interrupted while any is lost and told to resume once all are
// back, the way the phone reports a device taken away. Thread-safe.
#include <optional>
#include <string>

namespace media::SoundDevices {

// The source the microphone hears ("" for the server's default); none for the synthetic one.
std::optional<std::string> input();
// The sink every player plays to ("" for the server's default); none: played sound is counted.
std::optional<std::string> output();
// Decides again from the configuration at the next ask.
void resetForTesting();

void streamLost();
void streamBack();

}  // namespace media::SoundDevices
