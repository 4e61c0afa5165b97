#pragma once
// The file name a voice message is uploaded under: the milliseconds of the phone's wall clock
// since 1 January 2001 UTC, without sign or separators, and ".m4a". Two messages in the same
// millisecond get the same name.
#include <string>

namespace VoiceMessageName {

std::string forWallTime(double wallTime);

}  // namespace VoiceMessageName
