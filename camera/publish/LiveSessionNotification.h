#pragma once
// The notifications the publishing pipeline posts: the first picture and the first sound sent, and
// the encoder watchdog's events, which the camera capture (a restarted camera) and the RTMP socket
// (why a connect failed) post too.
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace LiveSessionNotification {
inline constexpr const char* kFirstVideoFrame = "YMLiveSessionFirstVideoFrameNotification";
inline constexpr const char* kFirstAudioFrame = "YMLiveSessionFirstAudioFrameNotification";
inline constexpr const char* kEncoderWatchdog = "YMLiveSessionEncoderWatchdogNotification";
// Posts kEncoderWatchdog for `event` with the payload as JSON text ("{}" when it cannot be written).
void postEncoderWatchdog(const void* sender, const std::string& event, const nlohmann::json& payload);
// Posts kEncoderWatchdog for an event that goes to the journal only, with no report.
void postJournalEvent(const void* sender, const std::string& event);
}  // namespace LiveSessionNotification
