#pragma once
// The push network the service keeps behind it: it issues each device its subscription id, holds
// the device's tags, and turns what the service stored for a camera into pushes for the devices
// tagged for that camera's code:
//   a notice for a camera phone ("audioToPlay" from set_audio.php and upload_audio.php,
//   "stopRecording" from set_stopRecording.php) goes to the device tagged "streamID" = code, as a
//   silent push {"aps":{"content-available":1},"custom":{"a":{<key>:<value>}}};
//   an alert from send_push.php goes to the devices tagged "translationID" = code, as a visible
//   push {"aps":{"alert":{"title":"Zorvik","body":<text of the event>}},
//   "custom":{"a":{"translationID":<code>,"push_type":<message>}}}.
// Pushes wait in the device's queue until the device says it has handled them, so a device that
// is away gets them when it comes back. Notices and alerts stored while the network does not run
// are turned into pushes when it next looks. Nothing stored before a device was tagged for a code
// reaches it. Thread-safe.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace standin {

class Store;

struct Push {
    int64_t id = 0;  // rises with every push the network makes
    nlohmann::json payload;
};

class PushNetwork {
public:
    static constexpr const char* kCameraTag = "streamID";
    static constexpr const char* kMonitorTag = "translationID";

    explicit PushNetwork(std::shared_ptr<Store> store);

    // A new subscription id.
    std::string registerDevice();
    bool hasDevice(const std::string& device) const;
    // Replaces the device's tags (a JSON object of texts); false for an unknown device or tags of
    // another shape. A code tag that is no connect code routes nothing.
    bool setTags(const std::string& device, const nlohmann::json& tags);
    nlohmann::json tags(const std::string& device) const;
    // The devices whose tag `key` holds the code.
    std::vector<std::string> devicesTagged(const std::string& key, const std::string& code) const;

    // A push of the caller's own (a test's) for the devices whose tag `key` holds the code; the
    // ids it got, one per device.
    std::vector<int64_t> send(const std::string& key, const std::string& code, const nlohmann::json& payload);

    // Turns what the service stored since the last look into pushes.
    void collect();
    // The device's pushes after `handled` (the id of the last one it handled); those up to it are
    // dropped. Nothing for an unknown device.
    std::optional<std::vector<Push>> pushesAfter(const std::string& device, int64_t handled);

private:
    enum class Source { notices, alerts };
    struct Device {
        nlohmann::json tags = nlohmann::json::object();
        std::vector<Push> queue;
    };

    void collectLocked();
    void follow(Source source, const std::string& code);
    void deliver(const std::string& tag, const std::string& code, const nlohmann::json& payload);

    std::shared_ptr<Store> store_;
    mutable std::mutex mutex_;
    std::map<std::string, Device> devices_;
    // For each source and code followed: how many of its stored records became pushes.
    std::map<std::pair<Source, std::string>, size_t> collected_;
    int64_t lastPushId_ = 0;
};

}  // namespace standin
