#pragma once
// When a camera client takes live commands. SUBACK is not read, so being connected says nothing
// about the subscriptions; the camera's own state publish goes out after its talk subscription,
// and the broker handles one client's packets in order. A monitor client for the code hears that
// state (the broker keeps it), so a camera is listening once its online state reaches one.
#include <string>

#include "core/link/LinkNotifications.h"
#include "core/link/QZMqttSync.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"

inline bool waitUntilTheCameraListens(const std::string& code, double seconds) {
    auto watcher = QZMqttSync::create(QZMqttSync::brokerStreams());
    bool online = false;
    auto& center = base::NotificationCenter::defaultCenter();
    center.addObserver(&online, LinkNotification::kMqttState, watcher.get(), nullptr,
                       [&online](const base::Notification& n) { online |= n.userInfo["state"].value("online", 0) == 1; });
    watcher->startMonitorWithCode(code);
    const bool heard = base::RunLoop::main().runUntil([&online] { return online; }, seconds);
    center.removeObserver(&online);
    watcher->stop();
    return heard;
}
