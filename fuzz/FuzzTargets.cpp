/*
 * Maps each target's name, which is also its corpus folder, to its entry point.
 */
#include "fuzz/FuzzTargets.h"

const std::vector<FuzzTarget>& fuzzTargets() {
    // A function-local static, built on the first call; every later call returns this same vector.
    static const std::vector<FuzzTarget> targets = {
        {"mqtt_stream", fuzzMqttStream}, {"image", fuzzImage},
        {"service_reply", fuzzServiceReply}, {"push", fuzzPush},
        {"rtc_session", fuzzRtcSession}, {"stream_base", fuzzStreamBase},
        {"query", fuzzQuery}, {"journal_utf8", fuzzJournalUtf8},
        {"jpeg_scans", fuzzJpegScans}, {"rtc_sdp", fuzzRtcSdp},
        {"account_reply", fuzzAccountReply}, {"recordings_list", fuzzRecordingsList},
        {"scanned_text", fuzzScannedText}, {"push_network", fuzzPushNetwork},
        {"media_file", fuzzMediaFile}, {"wide_json", fuzzWideJson},
        {"camera_list", fuzzCameraList}, {"push_flood", fuzzPushFlood},
        {"settings_file", fuzzSettingsFile},
    };
    return targets;
}
