/*
 * Deletes one uploaded recording for a signed-in user by trying the file name against each camera
 * linked to that user until the Store removes one.
 */
#include "standin/RecordingsApi.h"

#include "standin/Store.h"

namespace standin {

namespace {

// A missing user_id or token answers 403, while the other refusals answer 200 with status "error".
const Reply kNoUser = {403, {{"code", "403"}, {"message", "user_id and token required"}}};

Reply refusal(const char* message) { return {200, {{"status", "error"}, {"message", message}}}; }

}  // namespace

RecordingsApi::RecordingsApi(std::shared_ptr<Store> store) : store_(std::move(store)) {}

void RecordingsApi::addEndpoints(const std::shared_ptr<RecordingsApi>& api, EndpointTable& table) {
    table[{"GET", "/api/delete_record.php"}] = endpointOf(api, &RecordingsApi::deleteRecord);
}

Reply RecordingsApi::deleteRecord(const RecordedRequest& request) {
    const auto userId = nonEmptyField(request, "user_id");
    if (!userId || !nonEmptyField(request, "token")) return kNoUser;
    const auto filename = nonEmptyField(request, "filename");
    if (!filename) return refusal("filename required");
    // Only recordings of the user's own cameras.
    for (const auto& link : store_->linkedCameras(*userId)) {
        // The first camera whose removal succeeds ends the search.
        if (store_->removeRecording(link.code, *filename)) return {200, {{"status", "success"}}};
    }
    return refusal("no such recording");
}

}  // namespace standin
