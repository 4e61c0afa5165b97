#pragma once
// What a signed-in user lists, over the cameras linked to the user (add_translation.php):
// "get_translations.php" (each camera's state for the camera list), "get_videos_list.php" (the
// uploaded recordings) and "get_push_history.php" (the detection events), newest first. Each asks
// for user_id and token; the token itself is checked for every request that carries one. The user
// edits the list too: "set_translation_name.php" names a linked camera (the lists then carry that
// name) and "delete_translation.php" unlinks it.
#include <memory>

#include "standin/Endpoints.h"

namespace standin {

class Store;

class UserListsApi {
public:
    explicit UserListsApi(std::shared_ptr<Store> store);

    static void addEndpoints(const std::shared_ptr<UserListsApi>& api, EndpointTable& table);

private:
    Reply cameras(const RecordedRequest& request);
    Reply recordings(const RecordedRequest& request);
    Reply events(const RecordedRequest& request);
    Reply rename(const RecordedRequest& request);
    Reply unlink(const RecordedRequest& request);

    std::shared_ptr<Store> store_;
};

}  // namespace standin
