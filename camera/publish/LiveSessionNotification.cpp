/*
 * Posts the encoder watchdog's events through the default notification center, with the payload
 * turned into JSON text so observers receive a string.
 */
#include "camera/publish/LiveSessionNotification.h"

#include <nlohmann/json.hpp>

#include "platform/base/NotificationCenter.h"

void LiveSessionNotification::postEncoderWatchdog(const void* sender, const std::string& event,
                                                    const nlohmann::json& payload) {
    std::string text;
    try {
        // dump() throws when a string in the payload is not valid UTF-8; the event is still
        // posted, with "{}".
        text = payload.dump();
    } catch (const nlohmann::json::exception&) {
        text = "{}";  // text that is no UTF-8
    }
    base::NotificationCenter::defaultCenter().post(kEncoderWatchdog, sender, {{"event", event}, {"payload", text}});
}

void LiveSessionNotification::postJournalEvent(const void* sender, const std::string& event) {
    // An empty event name goes out as "?"; the journal_only flag travels with the post.
    base::NotificationCenter::defaultCenter().post(
        kEncoderWatchdog, sender, {{"event", event.empty() ? "?" : event}, {"payload", "{}"}, {"journal_only", true}});
}
