#pragma once
// Removing an uploaded recording: "delete_record.php" with user_id, token and the file name
// deletes that recording when it belongs to one of the user's cameras. The reply's "status" is
// "success" exactly when a recording was removed.
#include <memory>

#include "standin/Endpoints.h"

namespace standin {

class Store;

class RecordingsApi {
public:
    explicit RecordingsApi(std::shared_ptr<Store> store);

    static void addEndpoints(const std::shared_ptr<RecordingsApi>& api, EndpointTable& table);

private:
    Reply deleteRecord(const RecordedRequest& request);

    std::shared_ptr<Store> store_;
};

}  // namespace standin
