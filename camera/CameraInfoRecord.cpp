/*
 * Turns a camera state record in JSON into a CameraInfoRecord and derives from it what
 * auto-recording the record asks for. read looks up each key on its own, so a key that is absent
 * leaves that field at its default. autoRecording then combines the two on/off codes and their
 * lengths into one AutoRecording, with the length capped.
 */
#include "camera/CameraInfoRecord.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "platform/base/Values.h"

namespace {

// A missing key gives 0, so an absent setting reads as off.
int64_t integerField(const nlohmann::json& record, const char* key) {
    const auto* value = base::values::find(record, key);
    return value ? base::values::integerValue(*value) : 0;
}

}  // namespace

CameraInfoRecord CameraInfoRecord::read(const nlohmann::json& record) {
    using base::values::find;
    CameraInfoRecord info;
    info.nightMode = integerField(record, "night_mode");
    if (const auto* bright = find(record, "bright_level")) info.brightLevel = base::values::doubleValue(*bright);
    info.camera = integerField(record, "camera");
    info.torch = integerField(record, "torch");
    info.audioMotion = integerField(record, "audioMotion");
    info.videoMotion = integerField(record, "videoMotion");
    info.locked = integerField(record, "locked") != 0;
    info.hd = integerField(record, "hd");
    // A missing or null hd_level leaves the optional unset; any other value is clamped, so 5 reads
    // as 2 and -1 as 0.
    if (const auto* level = find(record, "hd_level"); !base::values::isNullOrMissing(level)) {
        info.hdLevel = static_cast<int32_t>(std::clamp<int64_t>(base::values::integerValue(*level), 0, 2));
    }
    info.autorecordAudio = integerField(record, "autorecord_audio");
    info.autorecordVideo = integerField(record, "autorecord_video");
    info.autorecordAudioTime = integerField(record, "autorecord_audio_time");
    info.autorecordVideoTime = integerField(record, "autorecord_video_time");
    info.btnRestart = integerField(record, "btn_restart");
    // A present rtmp_base always sets the optional, even to empty text; when the key is absent the
    // optional stays unset.
    if (const auto* base = find(record, "rtmp_base")) {
        info.rtmpBase = base->is_string() ? base->get<std::string>() : std::string();
    }
    return info;
}

CameraInfoRecord::AutoRecording CameraInfoRecord::autoRecording() const {
    bool audio = autorecordAudio == 1;
    bool video = autorecordVideo == 1;
    // known is false when either code is outside 0 and 1, for example audio 2 with video 1, and
    // then both recordings are off.
    bool known = (autorecordAudio == 0 || audio) && (autorecordVideo == 0 || video);
    // Monitors offer 10, 30 or 60 s; a longer length from the record would fill the disk and
    // keep the camera's alerts silent while it records.
    auto length = [](int64_t seconds) { return std::min(seconds, kMaxRecordingSeconds); };
    // Video wins when both codes are 1: audio 1, video 1 and a video time of 900 give {true,
    // false, 600}.
    if (known && video) return {true, false, length(autorecordVideoTime)};
    if (known && audio) return {false, true, length(autorecordAudioTime)};
    return {false, false, length(autorecordVideoTime)};
}
