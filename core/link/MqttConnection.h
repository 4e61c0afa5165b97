#pragma once
// One MQTT 3.1.1 connection to the broker that keeps itself up while it runs: it opens a byte
// stream, sends CONNECT, cuts frames from what arrives, sends PINGREQ every 20 s once accepted,
// and after a refusal, a malformed frame or a lost stream opens a new stream after 5, 10, 20, 40
// and then every 60 s, until a CONNACK resets the wait. Every reconnect of one start sends the
// same CONNECT, client id included, so the broker takes the new connection over the old one.
// It never sends DISCONNECT, so the broker publishes the will whenever a connection ends.
// A CONNACK is awaited kConnAckTimeout seconds from the stream's opening (the CONNECT goes out
// then), then the attempt counts as failed; until it comes
// nothing from the broker is taken as a message. No PINGRESP is awaited: a link that died without a socket error only shows as a stale
// lastInboundAt(), which the owner's health test reads. Main thread only.
// Bounded against a hostile or stalled peer: frames are cut after every read, so the input holds
// at most one unfinished frame; one event reads at most kReadBudget bytes before it yields the
// loop; and an output queue over kMaxQueuedBytes drops the link. Every loss of an accepted link
// (stream error or end, malformed frame, refusal, full queue) is reported through connectionLost.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/link/MqttPackets.h"
#include "platform/base/WeakCalls.h"
#include "platform/net/TlsStream.h"

namespace base {
class Timer;
}

class MqttConnection : public std::enable_shared_from_this<MqttConnection>, public base::WeakCalls<MqttConnection> {
public:
    using StreamFactory = std::function<std::shared_ptr<net::ByteStream>()>;

    struct Callbacks {
        std::function<void()> connected;  // after an accepted CONNACK
        std::function<void(const MqttPublish&)> message;
        std::function<void()> connectionLost;  // an accepted connection was lost, whatever the cause
    };

    static constexpr double kFirstReconnectDelay = 5;
    static constexpr double kMaxReconnectDelay = 60;
    static constexpr double kPingInterval = 20;
    // A broker that takes the connection answers at once; one that never does holds no link.
    static constexpr double kConnAckTimeout = 10;
    static constexpr size_t kReadChunk = 4096;
    static constexpr size_t kReadBudget = 64 * 1024;
    // Far above what a stream that moves at all ever holds: a state message or a ping at a time.
    static constexpr size_t kMaxQueuedBytes = 64 * 1024;
    static constexpr uint16_t kSubscribePacketId = 1;

    // The factory makes the stream for each attempt; nullptr counts as a failed attempt.
    static std::shared_ptr<MqttConnection> create(StreamFactory streams, Callbacks callbacks);
    ~MqttConnection();

    void start(MqttConnectOptions options);
    // Closes at once; anything still queued is dropped.
    void stop();

    void subscribe(const std::string& topicFilter);
    // Queues a retained QoS 0 PUBLISH and writes what the stream takes now. Nothing is queued
    // while not connected (false).
    bool publish(const std::string& topic, const std::string& payload);
    // Writes the queue within the timeout, running the main loop meanwhile; true when all went.
    // False at once without a stream, or when called again from inside a flush.
    bool flushSync(double timeoutSeconds);

    bool isRunning() const { return running_; }
    bool isConnected() const { return connected_; }
    // Monotonic time of the last whole inbound packet of any type; none before the first.
    std::optional<double> lastInboundAt() const { return lastInboundAt_; }

    MqttConnection(const MqttConnection&) = delete;
    MqttConnection& operator=(const MqttConnection&) = delete;
    MqttConnection(StreamFactory streams, Callbacks callbacks);

private:
    void openConnection();
    void teardownStreams();
    void scheduleReconnect();
    void awaitConnAck();
    // Logs why, reports the loss when the link was accepted, and reconnects with the back-off.
    void dropConnection(const std::string& reason);
    // False when the queue would overflow and the link was dropped instead.
    bool enqueueData(const std::string& bytes);
    void flushOutbound();
    void readAvailable();
    void drainInbound();
    void handleFrame(const MqttFrame& frame);
    void onConnected();
    void handleEvent(net::ByteStream::Event event);

    StreamFactory streams_;
    Callbacks callbacks_;
    MqttConnectOptions options_;
    std::shared_ptr<net::ByteStream> stream_;
    bool running_ = false;
    bool connected_ = false;
    bool flushing_ = false;
    std::string outBuf_;
    MqttFrameParser inBuf_;
    std::shared_ptr<base::Timer> pingTimer_;
    std::shared_ptr<base::Timer> connAckTimer_;
    std::shared_ptr<base::Timer> reconnectTimer_;
    double reconnectDelay_ = kFirstReconnectDelay;
    std::optional<double> lastInboundAt_;
};
