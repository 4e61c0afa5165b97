#pragma once
// A camera's state record as the camera itself reads it: the settings that monitors change
// through the service (night mode, brightness, camera, torch, detection, lock, HD and quality
// level, auto-recording, a requested restart, the RTMP base). Each field is read from a JSON
// number or numeric text alike; a missing key, JSON null and any other type read as 0, except
// "hd_level", where null counts as absent, and "rtmp_base", where a present value that is not
// text reads as the empty text. A default-made record holds the all-off values that apply when
// the service sends no record at all. The monitor reads the same record with rules of its own.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

struct CameraInfoRecord {
    // What the record asks of the detection recordings.
    struct AutoRecording {
        bool onMotion = false;
        bool onSound = false;
        int64_t seconds = 0;
    };

    int64_t nightMode = 0;
    // On the scale of screen brightness x 10.
    double brightLevel = 0;
    // Not 0: the front camera.
    int64_t camera = 0;
    int64_t torch = 0;
    int64_t audioMotion = 0;
    int64_t videoMotion = 0;
    bool locked = false;
    int64_t hd = 0;
    // Present and not null: the WebRTC quality level, 0..2.
    std::optional<int32_t> hdLevel;
    int64_t autorecordAudio = 0;
    int64_t autorecordVideo = 0;
    int64_t autorecordAudioTime = 0;
    int64_t autorecordVideoTime = 0;
    // 1: a monitor asked for a restart.
    int64_t btnRestart = 0;
    // Present: the RTMP base override the service wants (empty clears it).
    std::optional<std::string> rtmpBase;

    // The longest recording the camera makes, whatever the record asks.
    static constexpr int64_t kMaxRecordingSeconds = 600;

    static CameraInfoRecord read(const nlohmann::json& record);

    // With both auto-recordings on, motion records and sound does not; any pair other than 0 and 1
    // switches both off. The length is at most kMaxRecordingSeconds.
    AutoRecording autoRecording() const;
};
