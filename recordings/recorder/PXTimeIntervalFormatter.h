#pragma once
// The time text that the recorder, its playback bar and the crop handles share: minutes and
// seconds ("01:05"), or hours, minutes and seconds from one hour on ("25:00:00", hours not wrapped
// at a day). Seconds are truncated toward zero; remainders keep the sign of the seconds, so a
// negative time reads "00:-5".
#include <string>

struct PXTimeIntervalFormatter {
    static std::string timeStringForTimeInterval(double seconds);
};
