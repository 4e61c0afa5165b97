/*
 * Names a voice message from a Unix wall time. It shifts the time to the 2001 reference, prints
 * whole milliseconds and drops sign and separator characters.
 */
#include "monitor/VoiceMessageName.h"

#include <cstdio>

namespace {

// 1 January 2001 00:00 UTC in Unix time.
constexpr double kReferenceDate = 978307200;

}  // namespace

namespace VoiceMessageName {

std::string forWallTime(double wallTime) {
    char number[64];
    // "%.f" rounds to whole milliseconds: 978307201.5 gives 1500, so the name is "1500.m4a". Times
    // before 2001 lose their minus sign.
    std::snprintf(number, sizeof number, "%.f", (wallTime - kReferenceDate) * 1000);
    std::string name;
    for (const char c : std::string(number)) {
        if (c != '-' && c != ' ' && c != ':' && c != '+') name += c;
    }
    return name + ".m4a";
}

}  // namespace VoiceMessageName
