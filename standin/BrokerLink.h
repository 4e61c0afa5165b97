#pragma once
// The service's own connection to the MQTT broker, as the user "svc" over TLS (the configured CA
// added to the system's), kept up by a network thread of its own that reconnects after any loss,
// 1 s and then up to 5 s apart (libmosquitto's own loop thread gives up for good after a TLS error,
// such as a broker that died mid-handshake). Publishes at QoS 0. A retained message published
// while the link is down is kept, the newest per topic, and goes out once the link is up again, as
// the broker would have kept it; a message that is not retained is dropped then. Request threads
// publish while the network thread connects. The password is handed to libmosquitto and kept
// nowhere else.
#include <memory>
#include <string>

namespace standin {

struct BrokerSettings {
    std::string host;    // names under ".localhost" are reached on loopback
    int port = 0;
    std::string caFile;  // PEM; empty: the system's CAs alone
    std::string password;
};

class BrokerLink {
public:
    static constexpr const char* kUser = "svc";

    // Starts connecting at once; throws std::runtime_error when libmosquitto refuses the settings.
    explicit BrokerLink(const BrokerSettings& settings);
    // Disconnects and joins the network thread.
    ~BrokerLink();
    BrokerLink(const BrokerLink&) = delete;
    BrokerLink& operator=(const BrokerLink&) = delete;

    void publish(const std::string& topic, const std::string& payload, bool retained);
    bool isConnected() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace standin
