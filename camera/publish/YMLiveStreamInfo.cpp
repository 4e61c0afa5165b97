/*
 * Formats the debug record as one log line; the fixed 256-byte buffer cuts longer text, and
 * dataFlow prints rounded to whole bytes.
 */
#include "camera/publish/YMLiveStreamInfo.h"

#include <cstdio>

std::string YMLiveDebug::description() const {
    char line[256];
    std::snprintf(line, sizeof line, "dropFrame:%lld totalFrame:%lld audio:%lld video:%lld unSend:%lld dataFlow:%.0f",
                  static_cast<long long>(dropFrame), static_cast<long long>(totalFrame),
                  static_cast<long long>(currentCapturedAudioCount), static_cast<long long>(currentCapturedVideoCount),
                  static_cast<long long>(unSendCount), dataFlow);
    return line;
}
