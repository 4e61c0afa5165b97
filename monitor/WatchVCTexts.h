#pragma once
// Texts the monitor screen derives from a time, apart from the screen so their rules can be read
// and checked on their own.
#include <string>

// "REC mm:ss" for a recording's elapsed seconds; the minutes start again at 00 every hour.
std::string recordingTimeText(double elapsedSeconds);

// A voice message's upload file name for a wall-clock time: milliseconds since 2001 and ".m4a".
std::string voiceMessageFileName(double wallTime);
