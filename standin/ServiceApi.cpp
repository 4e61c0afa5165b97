/*
 * Builds each endpoint group from the shared parts and has it register its handlers in one table
 * keyed by method and path. handle() looks up the request's exact pair and calls that handler.
 */
#include "standin/ServiceApi.h"

#include "standin/AccountApi.h"
#include "standin/AccountScreensApi.h"
#include "standin/CameraMediaApi.h"
#include "standin/CameraRecordApi.h"
#include "standin/MetricsApi.h"
#include "standin/RecordingsApi.h"
#include "standin/UserListsApi.h"

namespace standin {

ServiceApi::ServiceApi(ServiceParts parts)
    : accounts_(std::make_shared<AccountApi>(parts.store)),
      cameras_(std::make_shared<CameraRecordApi>(parts.store, parts.relay)) {
    // The account and camera objects are kept as members so accounts() and cameras() can reach
    // them; the camera object is also handed to the operator endpoints.
    AccountApi::addEndpoints(accounts_, endpoints_);
    CameraRecordApi::addEndpoints(cameras_, endpoints_);
    CameraMediaApi::addEndpoints(std::make_shared<CameraMediaApi>(parts.store, parts.uploads), endpoints_);
    UserListsApi::addEndpoints(std::make_shared<UserListsApi>(parts.store), endpoints_);
    RecordingsApi::addEndpoints(std::make_shared<RecordingsApi>(parts.store), endpoints_);
    AccountScreensApi::addEndpoints(std::make_shared<AccountScreensApi>(parts.store), endpoints_);
    MetricsApi::addEndpoints(std::make_shared<MetricsApi>(parts.store, std::move(parts.reportKey)), endpoints_);
    OperatorApi::addEndpoints(std::make_shared<OperatorApi>(cameras_, std::move(parts.peer)), endpoints_);
}

std::optional<Reply> ServiceApi::handle(const RecordedRequest& request) const {
    // A different method or a trailing slash finds no entry, and the caller decides what to
    // answer.
    const auto found = endpoints_.find({request.method, request.path});
    if (found == endpoints_.end()) return std::nullopt;
    return found->second(request);
}

}  // namespace standin
