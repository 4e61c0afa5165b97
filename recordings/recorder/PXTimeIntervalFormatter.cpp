/*
 * Formats seconds as zero-padded minutes and seconds, with hours added from 3600 on; infinite or
 * NaN input reads as zero.
 */
#include "recordings/recorder/PXTimeIntervalFormatter.h"

#include <cmath>
#include <cstdio>

std::string PXTimeIntervalFormatter::timeStringForTimeInterval(double seconds) {
    if (!std::isfinite(seconds)) seconds = 0;
    // Truncation means 3599.9 becomes 3599 and reads 59:59, not an hour.
    const auto whole = static_cast<long>(std::trunc(seconds));
    char text[48];
    if (whole >= 3600) {
        std::snprintf(text, sizeof text, "%02li:%02li:%02li", whole / 3600, (whole / 60) % 60, whole % 60);
    } else {
        std::snprintf(text, sizeof text, "%02li:%02li", (whole / 60) % 60, whole % 60);
    }
    return text;
}
