#pragma once
// Entry points for hostile bytes, shared by the libFuzzer executables (scripts/fuzz) and the
// corpus replay that runs with the unit tests (tests/fuzz). Each target takes any bytes and must
// not crash, hang, leak or trip a sanitizer; where a result must hold whatever the input (a host
// the URL parsers agree on, valid UTF-8), the target checks it and aborts when it does not.
// Targets run on the manual clock on the calling thread, which is the main thread, with a
// private data folder and the test configuration (prepareFuzzProcess, once per process).
#include <cstddef>
#include <cstdint>
#include <vector>

struct FuzzTarget {
    const char* name;  // also its corpus folder: fuzz/corpus/<name>
    void (*run)(const uint8_t* data, size_t size);
};

const std::vector<FuzzTarget>& fuzzTargets();
void prepareFuzzProcess();

// The targets, one file each.
void fuzzMqttStream(const uint8_t* data, size_t size);
void fuzzImage(const uint8_t* data, size_t size);
void fuzzServiceReply(const uint8_t* data, size_t size);
void fuzzPush(const uint8_t* data, size_t size);
void fuzzRtcSession(const uint8_t* data, size_t size);
void fuzzStreamBase(const uint8_t* data, size_t size);
void fuzzQuery(const uint8_t* data, size_t size);
void fuzzJournalUtf8(const uint8_t* data, size_t size);
void fuzzJpegScans(const uint8_t* data, size_t size);
void fuzzRtcSdp(const uint8_t* data, size_t size);
void fuzzAccountReply(const uint8_t* data, size_t size);
void fuzzRecordingsList(const uint8_t* data, size_t size);
void fuzzScannedText(const uint8_t* data, size_t size);
void fuzzPushNetwork(const uint8_t* data, size_t size);
void fuzzMediaFile(const uint8_t* data, size_t size);
void fuzzWideJson(const uint8_t* data, size_t size);
void fuzzCameraList(const uint8_t* data, size_t size);
void fuzzPushFlood(const uint8_t* data, size_t size);
void fuzzSettingsFile(const uint8_t* data, size_t size);

// Covers from the service are decoded for the size they are shown at: at most a 16:9 picture across
// the phone's whole width (390 points at scale 3), in pixels.
inline constexpr int kLargestCoverWidth = 1170;
inline constexpr int kLargestCoverHeight = 660;

// Stops the process with the reason when a target's check fails: a finding, like a crash.
[[noreturn]] void fuzzCheckFailed(const char* what);
