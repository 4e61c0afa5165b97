/*
 * Keeps the registered devices, their tags and their queues of pushes behind one mutex, and turns
 * records held by the Store into pushes. setTags() starts following a camera's notices or alerts
 * for a tagged code and remembers how many records existed then. collect() later pushes each
 * record past that count to every device whose tag matches, numbering pushes from one shared
 * counter. Devices read their queue through pushesAfter(), which drops what they report as
 * handled.
 */
#include "standin/PushNetwork.h"

#include "platform/base/Crypto.h"
#include "standin/ConnectCode.h"
#include "standin/Store.h"

namespace standin {

namespace {

// The service's words for the alerts it sends; "push_type" tells the application which it is.
std::string alertText(const std::string& pushType) {
    if (pushType == "1") return "Motion detected";
    if (pushType == "2") return "Sound detected";
    if (pushType == "3") return "Low battery";
    return "Camera event";
}

// An absent or non-text tag yields nullopt, which never equals a code in the comparisons below.
std::optional<std::string> codeTag(const nlohmann::json& tags, const char* key) {
    const auto found = tags.find(key);
    if (found == tags.end() || !found->is_string()) return std::nullopt;
    return ConnectCode::normalized(found->get<std::string>());
}

}  // namespace

PushNetwork::PushNetwork(std::shared_ptr<Store> store) : store_(std::move(store)) {}

std::string PushNetwork::registerDevice() {
    const std::string id = base::crypto::uuidString();
    std::lock_guard lock(mutex_);
    devices_[id];
    return id;
}

bool PushNetwork::hasDevice(const std::string& device) const {
    std::lock_guard lock(mutex_);
    return devices_.count(device) > 0;
}

bool PushNetwork::setTags(const std::string& device, const nlohmann::json& tags) {
    // The shape is checked before taking the lock: an array, or an object holding a number such as
    // {"streamID":5}, is refused whole.
    if (!tags.is_object()) return false;
    for (const auto& value : tags) {
        if (!value.is_string()) return false;
    }
    std::lock_guard lock(mutex_);
    const auto found = devices_.find(device);
    if (found == devices_.end()) return false;
    // What was stored before the tag belongs to the devices tagged then.
    collectLocked();
    found->second.tags = tags;
    if (auto code = codeTag(tags, kCameraTag)) follow(Source::notices, *code);
    if (auto code = codeTag(tags, kMonitorTag)) follow(Source::alerts, *code);
    return true;
}

nlohmann::json PushNetwork::tags(const std::string& device) const {
    std::lock_guard lock(mutex_);
    const auto found = devices_.find(device);
    return found == devices_.end() ? nlohmann::json::object() : found->second.tags;
}

std::vector<std::string> PushNetwork::devicesTagged(const std::string& key, const std::string& code) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> tagged;
    for (const auto& [id, device] : devices_) {
        if (codeTag(device.tags, key.c_str()) == code) tagged.push_back(id);
    }
    return tagged;
}

void PushNetwork::follow(Source source, const std::string& code) {
    const auto key = std::make_pair(source, code);
    // A code already followed keeps its count, so tagging another device for it does not hide
    // records still waiting for collect(). Follows stay in place when tags change later.
    if (collected_.count(key)) return;
    collected_[key] = source == Source::notices ? store_->cameraNotices(code).size() : store_->events(code).size();
}

void PushNetwork::collect() {
    std::lock_guard lock(mutex_);
    collectLocked();
}

void PushNetwork::collectLocked() {
    for (auto& [key, count] : collected_) {
        const auto& [source, code] = key;
        if (source == Source::notices) {
            const auto notices = store_->cameraNotices(code);
            // If the store holds fewer records than counted, nothing is pushed and the count
            // drops, so later records past the new size still become pushes.
            for (size_t i = count; i < notices.size(); ++i) {
                deliver(kCameraTag, code,
                        {{"aps", {{"content-available", 1}}}, {"custom", {{"a", {{notices[i].key, notices[i].value}}}}}});
            }
            count = notices.size();
        } else {
            const auto events = store_->events(code);
            for (size_t i = count; i < events.size(); ++i) {
                deliver(kMonitorTag, code,
                        {{"aps", {{"alert", {{"title", "Zorvik"}, {"body", alertText(events[i].pushType)}}}}},
                         {"custom", {{"a", {{"translationID", code}, {"push_type", events[i].pushType}}}}}});
            }
            count = events.size();
        }
    }
}

std::vector<int64_t> PushNetwork::send(const std::string& key, const std::string& code, const nlohmann::json& payload) {
    std::lock_guard lock(mutex_);
    // Ids are handed out one after another under the lock, so this call's ids run from before+1 to
    // lastPushId_. For example, with two matching devices and lastPushId_ at 7, the result is {8,
    // 9}; with no matching device it is empty.
    const int64_t before = lastPushId_;
    deliver(key, code, payload);
    std::vector<int64_t> ids;
    for (int64_t id = before + 1; id <= lastPushId_; ++id) ids.push_back(id);
    return ids;
}

void PushNetwork::deliver(const std::string& tag, const std::string& code, const nlohmann::json& payload) {
    for (auto& [id, device] : devices_) {
        // Each matching device gets its own copy of the payload with its own id, in the map's
        // order of device ids.
        if (codeTag(device.tags, tag.c_str()) == code) device.queue.push_back({++lastPushId_, payload});
    }
}

std::optional<std::vector<Push>> PushNetwork::pushesAfter(const std::string& device, int64_t handled) {
    std::lock_guard lock(mutex_);
    const auto found = devices_.find(device);
    if (found == devices_.end()) return std::nullopt;
    auto& queue = found->second.queue;
    // With `handled` at 0 nothing is dropped, and a handled id above every queued one empties the
    // queue. What remains is returned as a copy.
    std::erase_if(queue, [handled](const Push& push) { return push.id <= handled; });
    return queue;
}

}  // namespace standin
