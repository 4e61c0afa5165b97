#pragma once
// The system's notification settings as the application asks for them: may it show
// notifications (not asked yet, denied, authorised, provisional, ephemeral)? The answer arrives
// asynchronously on a background thread, as the phone's does, so callers hop to the main queue
// before they touch screens. The status is the one the push service's client keeps: a prompt
// answered through sys::PushService shows here, and tests set the person's choice with
// PushService::changePermissionInSettings().
#include <functional>

#include "PushService.h"

namespace sys {

class NotificationPermission {
public:
    using StatusCompletion = std::function<void(PushPermission status)>;

    // Runs the completion on a background thread with the current status.
    static void getStatus(StatusCompletion completion);
    // Queries asked and not answered yet, counting queries that answered ones start (tests wait
    // on it instead of sleeping).
    static int queriesInFlight();
};

}  // namespace sys
