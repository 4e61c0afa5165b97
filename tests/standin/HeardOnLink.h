#pragma once
// What one of the application's MQTT clients posted (the info and talk notifications), in order,
// for tests that watch the service's publishes arrive the way a phone hears them.
#include <nlohmann/json.hpp>
#include <vector>

#include "core/link/LinkNotifications.h"
#include "core/link/QZMqttSync.h"
#include "platform/base/NotificationCenter.h"

struct HeardOnLink {
    std::vector<nlohmann::json> info, talk;

    explicit HeardOnLink(const QZMqttSync& client) {
        auto& center = base::NotificationCenter::defaultCenter();
        center.addObserver(this, LinkNotification::kMqttInfo, &client, nullptr,
                           [this](const base::Notification& n) { info.push_back(n.userInfo); });
        center.addObserver(this, LinkNotification::kMqttTalk, &client, nullptr,
                           [this](const base::Notification& n) { talk.push_back(n.userInfo); });
    }
    ~HeardOnLink() { base::NotificationCenter::defaultCenter().removeObserver(this); }
    HeardOnLink(const HeardOnLink&) = delete;
    HeardOnLink& operator=(const HeardOnLink&) = delete;

    // The newest record heard carries every one of the fields.
    bool lastRecordHas(const nlohmann::json& fields) const {
        if (info.empty()) return false;
        const nlohmann::json& record = info.back()["data"][0];
        for (const auto& [name, value] : fields.items()) {
            if (!record.contains(name) || record[name] != value) return false;
        }
        return true;
    }
};
