/*
 * Builds each message with the service's time in milliseconds and publishes it through the broker
 * link on the camera's topic. Every call does nothing when no link was given.
 */
#include "standin/CommandRelay.h"

#include <chrono>

#include "standin/BrokerLink.h"

namespace standin {

namespace {

// The service's own wall clock: it is a peer of the phones, not on their (possibly manual) clock.
int64_t serverMillis() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// "ABCD1234" and "info" give "cam/ABCD1234/cmd/info".
std::string topicOf(const std::string& code, const char* command) { return "cam/" + code + "/cmd/" + command; }

}  // namespace

CommandRelay::CommandRelay(std::shared_ptr<BrokerLink> link) : link_(std::move(link)) {}

void CommandRelay::publishRecord(const std::string& code, const nlohmann::json& record) {
    if (!link_) return;
    const nlohmann::json message = {{"data", nlohmann::json::array({record})}, {"server_ts", serverMillis()}};
    // Retained, so a phone that subscribes later still gets the newest record.
    link_->publish(topicOf(code, "info"), message.dump(), true);
}

void CommandRelay::publishTalk(const std::string& code, bool talk, const std::string& proto) {
    if (!link_) return;
    const nlohmann::json message = {{"talk", talk ? 1 : 0}, {"proto", proto}, {"server_ts", serverMillis()}};
    // Not retained: only the subscribers present at the time get it.
    link_->publish(topicOf(code, "talk"), message.dump(), false);
}

bool CommandRelay::isConnected() const { return link_ && link_->isConnected(); }

}  // namespace standin
