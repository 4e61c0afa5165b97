// A push's payload text through the JSON entry point into the application delegate's push
// handling: opened, received in the background, and shown while in front.
#include <string_view>

#include "core/RemoteNotifications.h"
#include "fuzz/FuzzTargets.h"
#include "platform/base/OutsideJson.h"
#include "platform/base/RunLoop.h"
#include "platform/system/NotificationPresenter.h"
#include "platform/system/PushService.h"

void fuzzPush(const uint8_t* data, size_t size) {
    prepareFuzzProcess();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto payload = base::OutsideJson::parse(text, base::OutsideJson::Kind::push);
    if (payload.is_discarded()) return;
    {
        RemoteNotifications notifications(nullptr);
        notifications.notificationOpened(sys::OpenedNotification{payload});
        notifications.didReceiveRemoteNotification(payload);
        RemoteNotifications::presentationOptionsFor(sys::UserNotification{.userInfo = payload});
        base::RunLoop::main().runUntilIdle();
    }
    base::RunLoop::main().runUntilIdle();
}
