/*
 * Serves the camera record. getInfo builds the record from the stored fields. Each command
 * endpoint reads its query values through the RecordCommand table, checks and rewrites them by
 * kind, and hands the resulting object to updateRecord. updateRecord writes the fields to the
 * Store and publishes the rebuilt record through CommandRelay under one mutex, so stored changes
 * and their publishes happen in the same order. sendTalk touches no record and only relays a talk
 * message.
 */
#include "standin/CameraRecordApi.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <vector>

#include "standin/CameraRecord.h"
#include "standin/CommandRelay.h"
#include "standin/RequestRecord.h"
#include "standin/Store.h"

namespace standin {

// One member of the command family: its path and which query values set which record fields.
struct RecordCommand {
    enum class Kind {
        Flag,     // "0" or "1"
        Level,    // quality level 0, 1 or 2
        Seconds,  // a whole number of seconds, 0 or more
        Number,   // a decimal number, as clients write it with "%f" or "%.f"
        Charge,   // a Number, or empty: the phone has no battery
        Text,
    };
    struct Field {
        const char* parameter;
        const char* recordField;
        Kind kind;
        // An optional field that is absent from the request is skipped; a required one that is
        // absent fails the whole command.
        bool optional = false;
    };

    const char* path;
    std::vector<Field> fields;
};

namespace {

using Kind = RecordCommand::Kind;

// Every entry becomes a GET endpoint at its path, and a parameter name can differ from the record
// field it sets, e.g. "is_locked" sets "locked" and "level" sets "bat_level".
const std::vector<RecordCommand> kRecordCommands = {
    {"/api/send_nightMode.php", {{"enabled", "night_mode", Kind::Flag}}},
    {"/api/send_hd.php", {{"enabled", "hd", Kind::Flag}, {"level", "hd_level", Kind::Level, true}}},
    {"/api/send_camera.php", {{"enabled", "camera", Kind::Flag}}},
    {"/api/send_torch.php", {{"enabled", "torch", Kind::Flag}}},
    {"/api/send_locked.php", {{"is_locked", "locked", Kind::Flag}}},
    {"/api/send_videomotion.php", {{"enabled", "videoMotion", Kind::Flag}}},
    {"/api/send_audiomotion.php", {{"enabled", "audioMotion", Kind::Flag}}},
    {"/api/send_auto_video.php", {{"enabled", "autorecord_video", Kind::Flag}}},
    {"/api/send_auto_audio.php", {{"enabled", "autorecord_audio", Kind::Flag}}},
    {"/api/send_auto_video_time.php", {{"enabled", "autorecord_video_time", Kind::Seconds}}},
    {"/api/send_auto_audio_time.php", {{"enabled", "autorecord_audio_time", Kind::Seconds}}},
    {"/api/send_restartBtn.php", {{"enabled", "btn_restart", Kind::Flag}}},
    {"/api/send_restart.php", {{"restart", "restart", Kind::Flag}}},
    {"/api/send_recording.php", {{"enabled", "is_recording", Kind::Flag}}},
    {"/api/add_bright.php", {{"bright", "bright_level", Kind::Number}}},
    {"/api/push/add_charge.php",
     {{"level", "bat_level", Kind::Charge},
      {"is_charging", "is_charging", Kind::Flag},
      {"network_type", "network_type", Kind::Text}}},
};

// The whole text must be a decimal integer: "10" gives 10, while "", " 10", "+10", "10s" and
// values beyond int64 give nothing.
std::optional<int64_t> wholeNumberOf(const std::string& text) {
    int64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return number;
}

// Read and written without the process locale.
std::optional<std::string> decimalText(const std::string& text) {
    double number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // Text left after the number, or "inf" and "nan" (which parse but are not finite), give
    // nothing.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(number)) return std::nullopt;
    char buffer[32];
    // Writes the shortest text that reads back as the same number, so "0.500000" becomes "0.5" and
    // "2" stays "2".
    const auto written = std::to_chars(buffer, buffer + sizeof(buffer), number);
    return std::string(buffer, written.ptr);
}

// The value as the record keeps it, or nothing when the text is not of the kind.
std::optional<std::string> recordValueOf(Kind kind, const std::string& text) {
    switch (kind) {
        case Kind::Flag:
            // Only the exact texts "0" and "1" pass; "true" or "01" fail.
            return (text == "0" || text == "1") ? std::optional(text) : std::nullopt;
        case Kind::Level: {
            const auto level = wholeNumberOf(text);
            // Printed again from the number, so "02" is stored as "2"; "3" and "-1" fail.
            return (level && *level >= 0 && *level <= 2) ? std::optional(std::to_string(*level)) : std::nullopt;
        }
        case Kind::Seconds: {
            const auto seconds = wholeNumberOf(text);
            return (seconds && *seconds >= 0) ? std::optional(std::to_string(*seconds)) : std::nullopt;
        }
        case Kind::Number:
            return decimalText(text);
        case Kind::Charge:
            // An empty level is kept as empty text, the record's value for a phone without a
            // battery; anything else must be a finite number.
            return text.empty() ? std::optional<std::string>("") : decimalText(text);
        case Kind::Text:
            // Any text passes unchanged, empty text included.
            return text;
    }
    // Reached only for a value outside the enum.
    return std::nullopt;
}

}  // namespace

CameraRecordApi::CameraRecordApi(std::shared_ptr<Store> store, std::shared_ptr<CommandRelay> relay)
    : store_(std::move(store)), relay_(std::move(relay)) {}

void CameraRecordApi::addEndpoints(const std::shared_ptr<CameraRecordApi>& api, EndpointTable& table) {
    table[{"GET", "/api/get_info.php"}] = endpointOf(api, &CameraRecordApi::getInfo);
    table[{"GET", "/api/send_talk.php"}] = endpointOf(api, &CameraRecordApi::sendTalk);
    for (const auto& command : kRecordCommands) {
        // The lambda keeps a reference to the table entry, which is a namespace-scope constant
        // that lives as long as the program.
        table[{"GET", command.path}] = [api, &command](const RecordedRequest& request) {
            return api->applyCommand(command, request);
        };
    }
}

nlohmann::json CameraRecordApi::record(const std::string& code) const {
    return cameraRecord(code, store_->cameraFields(code));
}

void CameraRecordApi::updateRecord(const std::string& code, const nlohmann::json& fields) {
    std::lock_guard lock(updateMutex_);
    store_->setCameraFields(code, fields);
    // The record is read back after the write and inside the lock, so the published record
    // includes these fields and no other change can publish in between.
    relay_->publishRecord(code, record(code));
}

// The camera's and the monitor's queries carry more ("app_role", the WebRTC capability and
// distress flags); the record is the same for both.
Reply CameraRecordApi::getInfo(const RecordedRequest& request) {
    const auto code = codeField(request, "code");
    if (!code) return failure("bad code");
    // The record goes out as a one-element array under "data".
    return {200, {{"code", "0"}, {"data", nlohmann::json::array({record(*code)})}}};
}

Reply CameraRecordApi::applyCommand(const RecordCommand& command, const RecordedRequest& request) {
    const auto code = codeField(request, "code");
    if (!code) return failure("bad code");
    nlohmann::json fields = nlohmann::json::object();
    for (const auto& field : command.fields) {
        const auto text = fieldOf(request, field.parameter);
        if (!text && field.optional) continue;
        const auto value = text ? recordValueOf(field.kind, *text) : std::nullopt;
        // A bad value stops the command before anything is stored, so no part of it is applied;
        // e.g. send_hd with enabled=1&level=5 fails with "bad level" and leaves "hd" as it was.
        if (!value) return failure(std::string("bad ") + field.parameter);
        fields[field.recordField] = *value;
    }
    updateRecord(*code, fields);
    return done();
}

Reply CameraRecordApi::sendTalk(const RecordedRequest& request) {
    const auto code = codeField(request, "code");
    if (!code) return failure("bad code");
    const auto enabled = fieldOf(request, "enabled");
    // A missing value compares unequal to both texts and fails as well.
    if (enabled != "0" && enabled != "1") return failure("bad enabled");
    // Any proto other than "whip", or none at all, is sent as "rtmp".
    relay_->publishTalk(*code, enabled == "1", fieldOf(request, "proto") == "whip" ? "whip" : "rtmp");
    return done();
}

}  // namespace standin
