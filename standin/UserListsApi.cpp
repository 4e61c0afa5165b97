/*
 * Serves five GET endpoints, each bound through endpointOf to one shared UserListsApi, and all of
 * them read the same Store. Every handler first needs a non-empty user_id and token and otherwise
 * returns kNoUser. The three lists walk the cameras linked to that user and build one JSON entry
 * per camera, recording or event. Recordings and events are then sorted newest first by "created".
 * Rename and unlink check the code field, then leave the answer to the Store's result.
 */
#include "standin/UserListsApi.h"

#include <algorithm>

#include "standin/CameraRecord.h"
#include "standin/RequestRecord.h"
#include "standin/Store.h"

namespace standin {

namespace {

// Every handler returns this when either field is missing or empty; note that its body's code is
// text.
const Reply kNoUser = {403, {{"code", "403"}, {"message", "user_id and token required"}}};

bool hasUser(const RecordedRequest& request) {
    return nonEmptyField(request, "user_id") && nonEmptyField(request, "token");
}

// Record values as the lists send them: every value as text.
std::string textOf(const nlohmann::json& value) {
    // Strings pass through unchanged, null becomes "", and anything else becomes its JSON text, so
    // true gives "true" and 85 gives "85".
    if (value.is_string()) return value.get<std::string>();
    if (value.is_null()) return "";
    return value.dump();
}

// The name the user gave the camera, else the camera's own title.
std::string titleOf(const CameraLink& link, const nlohmann::json& record) {
    // An empty link name falls back to the record's title, and a record with no title gives "".
    return link.name.empty() ? textOf(record.value("title", nlohmann::json())) : link.name;
}

}  // namespace

UserListsApi::UserListsApi(std::shared_ptr<Store> store) : store_(std::move(store)) {}

void UserListsApi::addEndpoints(const std::shared_ptr<UserListsApi>& api, EndpointTable& table) {
    table[{"GET", "/api/get_translations.php"}] = endpointOf(api, &UserListsApi::cameras);
    table[{"GET", "/api/get_videos_list.php"}] = endpointOf(api, &UserListsApi::recordings);
    table[{"GET", "/api/get_push_history.php"}] = endpointOf(api, &UserListsApi::events);
    table[{"GET", "/api/set_translation_name.php"}] = endpointOf(api, &UserListsApi::rename);
    table[{"GET", "/api/delete_translation.php"}] = endpointOf(api, &UserListsApi::unlink);
}

Reply UserListsApi::cameras(const RecordedRequest& request) {
    if (!hasUser(request)) return kNoUser;
    auto data = nlohmann::json::array();
    // hasUser has already found user_id, so this dereference has a value.
    for (const auto& link : store_->linkedCameras(*nonEmptyField(request, "user_id"))) {
        const auto record = cameraRecord(link.code, store_->cameraFields(link.code));
        nlohmann::json entry = {{"code", link.code}, {"title", titleOf(link, record)}};
        // Each state field is copied as text, and a field missing from the record comes out as "".
        for (const char* field : {"online", "last_online_ago", "bat_level", "is_charging", "network_type"}) {
            entry[field] = textOf(record.value(field, nlohmann::json()));
        }
        data.push_back(std::move(entry));
    }
    return {200, {{"code", 200}, {"data", std::move(data)}}};
}

Reply UserListsApi::recordings(const RecordedRequest& request) {
    if (!hasUser(request)) return kNoUser;
    std::vector<nlohmann::json> items;
    for (const auto& link : store_->linkedCameras(*nonEmptyField(request, "user_id"))) {
        // The title is worked out once per camera and shared by all of its recordings.
        const auto title = titleOf(link, cameraRecord(link.code, store_->cameraFields(link.code)));
        for (const auto& recording : store_->recordings(link.code)) {
            items.push_back({{"filename", recording.fileName},
                             {"created", recording.created},
                             {"code", link.code},
                             {"title", title}});
        }
    }
    // The stable sort runs descending on "created", so items with equal times keep the order of
    // the linked cameras and then the Store's order.
    std::stable_sort(items.begin(), items.end(),
                     [](const auto& a, const auto& b) { return a["created"] > b["created"]; });
    return {200, {{"code", "0"}, {"data", items}}};
}

Reply UserListsApi::events(const RecordedRequest& request) {
    if (!hasUser(request)) return kNoUser;
    std::vector<nlohmann::json> items;
    for (const auto& link : store_->linkedCameras(*nonEmptyField(request, "user_id"))) {
        for (const auto& event : store_->events(link.code)) {
            items.push_back({{"created", event.created}, {"push_type", event.pushType}, {"code", event.code}});
        }
    }
    std::stable_sort(items.begin(), items.end(),
                     [](const auto& a, const auto& b) { return a["created"] > b["created"]; });
    return {200, {{"code", "0"}, {"data", items}}};
}

Reply UserListsApi::rename(const RecordedRequest& request) {
    if (!hasUser(request)) return kNoUser;
    const auto code = codeField(request, "code");
    if (!code) return failure("bad code");
    const auto name = fieldOf(request, "name");
    if (!name) return failure("missing name");
    // When the Store returns false for this user and code, the reply is the same failure as for an
    // unknown camera.
    if (!store_->renameLink(*nonEmptyField(request, "user_id"), *code, *name)) return failure("no such camera");
    return done();
}

Reply UserListsApi::unlink(const RecordedRequest& request) {
    if (!hasUser(request)) return kNoUser;
    const auto code = codeField(request, "code");
    if (!code) return failure("bad code");
    // When the Store returns false for this user and code, the reply is "no such camera".
    if (!store_->unlinkCamera(*nonEmptyField(request, "user_id"), *code)) return failure("no such camera");
    return done();
}

}  // namespace standin
