#pragma once
// The service's endpoints under /api/, by method and path: the phone's identity (AccountApi), the
// camera's record and commands (CameraRecordApi), events, uploads and the notices for camera
// phones (CameraMediaApi), what a user lists (UserListsApi) and the diagnostics reports
// (MetricsApi). Each answers JSON the way the
// makers' scripts do. Beside them, under /operator/, what a test or the demo asks of the stand-in
// (OperatorApi). Request threads call handle() at the same time.
#include <memory>
#include <optional>
#include <string>

#include "standin/Endpoints.h"
#include "standin/OperatorApi.h"

namespace standin {

class AccountApi;
class CameraRecordApi;
class CommandRelay;
class Store;
class UploadsFolder;

struct ServiceParts {
    std::shared_ptr<Store> store;
    std::shared_ptr<UploadsFolder> uploads;
    std::shared_ptr<CommandRelay> relay;
    std::string reportKey;  // a secret; empty: every report is refused
    PeerControl peer;       // the WHIP/WHEP peer, for the operator
};

class ServiceApi {
public:
    explicit ServiceApi(ServiceParts parts);

    // The endpoint's reply, or nothing when no endpoint serves this method and path.
    std::optional<Reply> handle(const RecordedRequest& request) const;

    AccountApi& accounts() { return *accounts_; }
    CameraRecordApi& cameras() { return *cameras_; }

private:
    std::shared_ptr<AccountApi> accounts_;
    std::shared_ptr<CameraRecordApi> cameras_;
    EndpointTable endpoints_;
};

}  // namespace standin
