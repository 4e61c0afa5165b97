#pragma once
// The phone's one connection to a push network (the stand-in service's, on loopback): it gets the
// device a subscription id when it has none, tells the network the device's whole set of tags
// whenever they change and at every (re)connection, and asks for the device's pushes in a long
// poll, one after the other; each poll carries the id of the last push delivered, so the network
// drops only what the phone has seen. Delivery is at least once: an answer's new pushes are stored
// as pending before the first is handed over, and the last one's id once all are; pushes left
// pending by an ended process are handed over at the next start, and the network's copies of them
// are passed over. A failed step starts over after a back-off that doubles
// from 1 s to 30 s and resets with the next answer; a network that forgot the device (404) gets
// asked for a new id. See standin/PushApi.h for the requests. Main thread; requests go through
// net::HttpClient.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/WeakCalls.h"

namespace net {
class HttpClient;
class Transport;
}  // namespace net

namespace sys {

class PushConnection : public std::enable_shared_from_this<PushConnection>, public base::WeakCalls<PushConnection> {
public:
    static constexpr double kPollWait = 20;
    static constexpr double kFirstRetry = 1;
    static constexpr double kLongestRetry = 30;

    // What the connection reads from and hands to the push service client.
    struct Device {
        std::function<std::string()> subscriptionId;
        // A new id from the network (empty: the network forgot the one before).
        std::function<void(const std::string& id)> subscribed;
        std::function<nlohmann::json()> tags;
        // The id of the last push delivered; 0 before the first.
        std::function<int64_t()> lastDelivered;
        // The pushes stored as pending ({"id", "payload"} each, in order); an empty array when none.
        std::function<nlohmann::json()> pending;
        // One durable write each: an answer's new pushes before any is handed over, then the id of
        // the last one (which empties the pending ones) once all are.
        std::function<void(nlohmann::json pushes)> storePending;
        std::function<void(int64_t lastId)> storeDelivered;
        // Hands one push over; the payload is the receiver's (a shown notification keeps it).
        std::function<void(int64_t id, nlohmann::json payload)> deliver;
    };

    // base: e.g. "http://zorvik.localhost:8090/push". Without a transport, libcurl's.
    static std::shared_ptr<PushConnection> create(std::string base, Device device,
                                                  std::shared_ptr<net::Transport> transport = nullptr);

    void start();
    // Nothing more is sent and no answer is handled after this.
    void stop();
    void tagsChanged();
    // Seconds before the next attempt after the failure now waiting; 0 while nothing failed.
    double retryDelay() const { return retryDelay_; }

    PushConnection(const PushConnection&) = delete;
    PushConnection& operator=(const PushConnection&) = delete;

private:
    PushConnection(std::string base, Device device, std::shared_ptr<net::Transport> transport);

    void connect();
    void registerDevice();
    void sendTags(bool thenPoll);
    void poll();
    void handlePushes(nlohmann::json reply);
    // Hands the pushes over in order, the pending ones ({"id", "payload"} each) and then the fresh
    // ones, and stores the last one's id; false when stopped on the way.
    bool deliverAll(const nlohmann::json& pending, const std::vector<std::pair<int64_t, nlohmann::json*>>& fresh = {});
    // The newest push id the phone has: delivered or pending.
    int64_t newestKnown() const;
    // The newest of the pending ones (in order) and the last delivered.
    int64_t newestOf(const nlohmann::json& pending) const;
    void failed(int statusCode);
    std::string deviceAddress() const;

    const std::string base_;
    const Device device_;
    const std::shared_ptr<net::HttpClient> client_;
    const std::shared_ptr<net::HttpClient> pollClient_;
    uint64_t run_ = 0;
    bool running_ = false;
    bool polling_ = false;
    bool tagsInFlight_ = false;
    bool tagsDirty_ = false;
    double retryDelay_ = 0;
};

}  // namespace sys
