/*
 * Keeps one libmosquitto client connected to the broker from a thread of its own and lets request
 * threads publish through it. The constructor configures the client and starts Impl::run, which
 * connects, turns mosquitto_loop until it fails or a stop is asked, then waits a growing delay and
 * retries. Impl's mutex guards stopping, connected and pendingRetained: publish sends directly
 * only while connected, else parks retained messages that connectedChanged flushes once the
 * connect callback reports success. The destructor sets stopping, wakes the wait and joins the
 * thread before destroying the client.
 */
#include "standin/BrokerLink.h"

#include <mosquitto.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/base/Crypto.h"
#include "platform/base/Log.h"
#include "platform/net/HostResolver.h"

namespace standin {

namespace {

constexpr int kKeepAliveSeconds = 20;
constexpr auto kFirstRetryDelay = std::chrono::seconds(1);
constexpr auto kLongestRetryDelay = std::chrono::seconds(5);
// How long one turn of the network loop waits for the socket; a stop is noticed within it.
constexpr int kLoopTurnMillis = 100;

void initialiseLibraryOnce() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

// Test and demo host names under ".localhost" resolve to loopback only through our own rule;
// the broker's certificate carries the loopback address, so the link verifies that instead.
std::string addressToReach(const std::string& host) {
    // Only "localhost" and names ending in ".localhost" are resolved here; every other host goes
    // to libmosquitto as written.
    const bool local = host == "localhost" || host.ends_with(".localhost");
    return local ? net::resolveHost(host) : host;
}

// A fresh id per link, so two services on one broker never take each other's session.
std::string clientId() {
    constexpr const char* kHex = "0123456789abcdef";
    std::string id = "zorvik-standin-";
    // Six random bytes give twelve hex digits after the prefix; a byte 0x3c adds "3c".
    for (uint8_t byte : base::crypto::randomBytes(6)) {
        id.push_back(kHex[byte >> 4]);
        id.push_back(kHex[byte & 0xf]);
    }
    return id;
}

}  // namespace

// Shared with the network thread, which the destructor joins before this goes.
struct BrokerLink::Impl {
    mosquitto* client = nullptr;
    std::string address;
    int port = 0;
    std::thread network;

    std::mutex mutex;
    std::condition_variable stopSignal;
    bool stopping = false;
    bool connected = false;
    // Retained payloads not yet sent, keyed by topic, so a later publish to a topic replaces the
    // earlier one.
    std::map<std::string, std::string> pendingRetained;

    void run();
    // True when the stop came within the delay.
    bool waitUnlessStopping(std::chrono::seconds delay);
    void connectedChanged(bool isUp);
    void sendPendingRetained();
    // False when the link was down: nothing went out.
    bool send(const std::string& topic, const std::string& payload, bool retained);
};

void BrokerLink::Impl::run() {
    // Delays after successive failures run 1, 2, 4, then 5 s; a loop turn that sees connected
    // resets it to 1 s.
    auto delay = kFirstRetryDelay;
    for (;;) {
        {
            std::lock_guard lock(mutex);
            if (stopping) return;
        }
        if (mosquitto_connect(client, address.c_str(), port, kKeepAliveSeconds) == MOSQ_ERR_SUCCESS) {
            // Each turn waits at most kLoopTurnMillis for one packet, and stopping is rechecked
            // after every turn.
            while (mosquitto_loop(client, kLoopTurnMillis, 1) == MOSQ_ERR_SUCCESS) {
                std::lock_guard lock(mutex);
                if (stopping) return;
                if (connected) delay = kFirstRetryDelay;
            }
        }
        connectedChanged(false);
        if (waitUnlessStopping(delay)) return;
        delay = std::min(delay * 2, kLongestRetryDelay);
    }
}

bool BrokerLink::Impl::waitUnlessStopping(std::chrono::seconds delay) {
    std::unique_lock lock(mutex);
    // Returns true early when the destructor sets stopping and notifies; false after the full
    // delay.
    return stopSignal.wait_for(lock, delay, [&] { return stopping; });
}

bool BrokerLink::Impl::send(const std::string& topic, const std::string& payload, bool retained) {
    const int rc = mosquitto_publish(client, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                                     payload.data(), 0, retained);
    if (rc == MOSQ_ERR_SUCCESS) return true;
    // Lost or absent connections are expected between reconnects and are not logged; other errors
    // are.
    if (rc != MOSQ_ERR_NO_CONN && rc != MOSQ_ERR_CONN_LOST) {
        base::Log::log("zorvik-standin: cannot publish on " + topic + ": " + mosquitto_strerror(rc));
    }
    return false;
}

void BrokerLink::Impl::connectedChanged(bool isUp) {
    std::lock_guard lock(mutex);
    connected = isUp;
    if (isUp) sendPendingRetained();
}

void BrokerLink::Impl::sendPendingRetained() {
    // Runs with mutex held; stops at the first failed send, leaving that topic and those after it
    // queued for the next connect.
    for (auto entry = pendingRetained.begin(); entry != pendingRetained.end();) {
        if (!send(entry->first, entry->second, true)) return;
        entry = pendingRetained.erase(entry);
    }
}

BrokerLink::BrokerLink(const BrokerSettings& settings) : impl_(std::make_unique<Impl>()) {
    initialiseLibraryOnce();
    impl_->address = addressToReach(settings.host);
    impl_->port = settings.port;
    // Clean session on, and impl_ as user data so the captureless callbacks can reach
    // connectedChanged.
    impl_->client = mosquitto_new(clientId().c_str(), true, impl_.get());
    if (!impl_->client) throw std::runtime_error("standin broker link: cannot make a client");

    // Our own thread runs the loop: publishes from request threads only queue and wake it.
    mosquitto_threaded_set(impl_->client, true);
    mosquitto_int_option(impl_->client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_int_option(impl_->client, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
    mosquitto_connect_callback_set(impl_->client, [](mosquitto*, void* impl, int rc) {
        if (rc != 0) {
            base::Log::log(std::string("zorvik-standin: the broker refused the service: ") +
                           mosquitto_connack_string(rc));
        }
        // Runs on the network thread inside mosquitto_loop, while run holds no lock, so
        // connectedChanged can take mutex.
        static_cast<Impl*>(impl)->connectedChanged(rc == 0);
    });
    mosquitto_log_callback_set(impl_->client, [](mosquitto*, void*, int level, const char* line) {
        if (level == MOSQ_LOG_ERR) base::Log::log(std::string("zorvik-standin: mqtt: ") + line);
    });

    const char* caFile = settings.caFile.empty() ? nullptr : settings.caFile.c_str();
    int rc = mosquitto_username_pw_set(impl_->client, kUser, settings.password.c_str());
    if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_tls_set(impl_->client, caFile, nullptr, nullptr, nullptr, nullptr);
    // The client is destroyed here because no destructor runs for a constructor that throws.
    if (rc != MOSQ_ERR_SUCCESS) {
        mosquitto_destroy(impl_->client);
        throw std::runtime_error(std::string("standin broker link: ") + mosquitto_strerror(rc));
    }
    // The thread starts last, after every option is set, so it never sees a half-configured
    // client.
    impl_->network = std::thread([impl = impl_.get()] { impl->run(); });
}

BrokerLink::~BrokerLink() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->stopSignal.notify_all();
    // Joining before mosquitto_destroy keeps the network thread from touching a destroyed client.
    impl_->network.join();
    mosquitto_disconnect(impl_->client);
    mosquitto_destroy(impl_->client);
}

void BrokerLink::publish(const std::string& topic, const std::string& payload, bool retained) {
    std::lock_guard lock(impl_->mutex);
    if (impl_->connected && impl_->send(topic, payload, retained)) return;
    // A non-retained message is dropped while the link is down; a retained one overwrites any
    // queued payload for its topic.
    if (retained) impl_->pendingRetained[topic] = payload;
}

bool BrokerLink::isConnected() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->connected;
}

}  // namespace standin
