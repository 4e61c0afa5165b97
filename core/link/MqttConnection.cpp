/*
 * Runs one self-restoring MQTT link on the main loop. start opens a stream from the factory and
 * queues CONNECT; stream events then drive reading, writing and the CONNACK timer, and parsed
 * frames either complete the connection or deliver messages. Every failure goes through
 * dropConnection and scheduleReconnect, which tear the stream down and arm a single reconnect
 * timer whose delay doubles up to the cap. The output queue and the frame parser are the only
 * buffers, and a new stream starts with both emptied.
 */
#include "core/link/MqttConnection.h"

#include <algorithm>

#include "platform/base/Clock.h"
#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"
#include "platform/base/Values.h"

using Event = net::ByteStream::Event;

std::shared_ptr<MqttConnection> MqttConnection::create(StreamFactory streams, Callbacks callbacks) {
    return std::make_shared<MqttConnection>(std::move(streams), std::move(callbacks));
}

MqttConnection::MqttConnection(StreamFactory streams, Callbacks callbacks)
    : streams_(std::move(streams)), callbacks_(std::move(callbacks)) {}

MqttConnection::~MqttConnection() { stop(); }

void MqttConnection::start(MqttConnectOptions options) {
    // Stopping first makes a second start replace the running link and its timers instead of
    // adding another.
    stop();
    options_ = std::move(options);
    running_ = true;
    reconnectDelay_ = kFirstReconnectDelay;
    openConnection();
}

void MqttConnection::stop() {
    running_ = false;
    base::Timer::cancel(reconnectTimer_);
    teardownStreams();
    connected_ = false;
}

void MqttConnection::subscribe(const std::string& topicFilter) {
    enqueueData(MqttPacket::subscribe(kSubscribePacketId, topicFilter));
}

bool MqttConnection::publish(const std::string& topic, const std::string& payload) {
    if (!connected_) return false;
    return enqueueData(MqttPacket::publish(topic, payload));
}

bool MqttConnection::flushSync(double timeoutSeconds) {
    if (outBuf_.empty()) return true;
    if (!stream_ || flushing_) return false;
    flushing_ = true;
    // Runs the main loop, writing on each pass, until the queue is empty or the stream is torn
    // down; a negative timeout counts as zero.
    base::RunLoop::main().runUntil(
        [this] {
            flushOutbound();
            return outBuf_.empty() || !stream_;
        },
        std::max(timeoutSeconds, 0.0));
    flushing_ = false;
    return outBuf_.empty();
}

void MqttConnection::openConnection() {
    if (!running_) return;
    teardownStreams();
    stream_ = streams_ ? streams_() : nullptr;
    // A factory that gives no stream goes straight to the back-off, as a failed stream would.
    if (!stream_) return scheduleReconnect();
    // Bytes of an earlier connection mean nothing on this one.
    outBuf_.clear();
    inBuf_.clear();
    stream_->setEventHandler(weakly(&MqttConnection::handleEvent));
    stream_->open();
    // CONNECT is queued at once; if the stream has no room yet, it goes out on the first space
    // event.
    enqueueData(MqttPacket::connect(options_));
}

void MqttConnection::awaitConnAck() {
    connAckTimer_ = scheduleTimer(kConnAckTimeout, false, [](MqttConnection& self) {
        self.dropConnection("no CONNACK within " + base::values::formatNumber(kConnAckTimeout, "%g") + " s");
    });
}

void MqttConnection::teardownStreams() {
    base::Timer::cancel(pingTimer_);
    base::Timer::cancel(connAckTimer_);
    if (!stream_) return;
    // The stream is detached and its handler cleared before closing, so events raised by closing
    // it do not reach this connection.
    auto stream = std::move(stream_);
    stream_.reset();
    stream->setEventHandler(nullptr);
    stream->close();
}

void MqttConnection::scheduleReconnect() {
    connected_ = false;
    teardownStreams();
    // Only one reconnect is pending at a time; failures before it fires neither reschedule it nor
    // double the delay again.
    if (!running_ || reconnectTimer_) return;
    reconnectTimer_ = scheduleTimer(reconnectDelay_, false, [](MqttConnection& self) {
        self.reconnectTimer_.reset();
        self.openConnection();
    });
    // The wait grows after each scheduling: 5, 10, 20, 40, then min(80, 60) = 60, and 60 from
    // there on.
    reconnectDelay_ = std::min(reconnectDelay_ * 2, kMaxReconnectDelay);
}

void MqttConnection::dropConnection(const std::string& reason) {
    base::Log::log("MQTT: " + reason + "; reconnecting");
    // A refusal or CONNACK timeout is logged but not reported, since connected_ is still false at
    // that point.
    if (connected_ && callbacks_.connectionLost) callbacks_.connectionLost();
    scheduleReconnect();
}

bool MqttConnection::enqueueData(const std::string& bytes) {
    if (bytes.empty()) return true;
    // For example, with 60,000 bytes queued, an 8,000-byte packet makes 68,000 > 65,536, so the
    // link drops and nothing is queued.
    if (outBuf_.size() + bytes.size() > kMaxQueuedBytes) {
        dropConnection("output stalled with " + std::to_string(outBuf_.size()) + " bytes queued");
        return false;
    }
    outBuf_ += bytes;
    flushOutbound();
    return true;
}

void MqttConnection::flushOutbound() {
    while (!outBuf_.empty() && stream_ && stream_->hasSpaceAvailable()) {
        // A partial write removes only what the stream took; a write of zero or less stops until
        // the next space event.
        long written = stream_->write(reinterpret_cast<const uint8_t*>(outBuf_.data()), outBuf_.size());
        if (written <= 0) break;
        outBuf_.erase(0, static_cast<size_t>(written));
    }
}

void MqttConnection::handleEvent(Event event) {
    switch (event) {
        case Event::HasBytesAvailable: return readAvailable();
        case Event::HasSpaceAvailable: return flushOutbound();
        case Event::ErrorOccurred: return dropConnection("stream failed: " + stream_->errorText());
        case Event::EndEncountered: return dropConnection("stream ended");
        case Event::OpenCompleted: return awaitConnAck();
    }
}

void MqttConnection::readAvailable() {
    auto stream = stream_;
    uint8_t chunk[kReadChunk];
    size_t readNow = 0;
    while (stream && stream == stream_ && stream->hasBytesAvailable()) {
        // After 64 KiB (sixteen full 4096-byte chunks) in one event, the frames read so far are
        // handled, and reading resumes on the next turn only if the same stream is still current.
        if (readNow >= kReadBudget) {
            drainInbound();
            // The rest waits for the next turn of the loop, so timers and screens keep running.
            onNextTurn([stream](MqttConnection& self) {
                if (self.stream_ == stream) self.readAvailable();
            });
            return;
        }
        long count = stream->read(chunk, sizeof chunk);
        if (count <= 0) break;
        readNow += static_cast<size_t>(count);
        inBuf_.append(chunk, static_cast<size_t>(count));
    }
    drainInbound();
}

void MqttConnection::drainInbound() {
    // A callback may stop or restart the connection; frames of a stream that is gone are dropped.
    auto stream = stream_;
    MqttFrame frame;
    while (stream && stream == stream_) {
        switch (inBuf_.next(frame)) {
            case MqttFrameParser::Result::NeedMore: return;
            case MqttFrameParser::Result::Malformed: return dropConnection("malformed or oversized packet");
            case MqttFrameParser::Result::Frame:
                // Every whole frame, of any type, refreshes the time the health check reads.
                lastInboundAt_ = base::Clock::now();
                handleFrame(frame);
                break;
        }
    }
}

void MqttConnection::handleFrame(const MqttFrame& frame) {
    switch (frame.type()) {
        case MqttPacket::Publish:
            // A broker speaks only after accepting the connection; anything earlier is not its.
            if (!connected_) return base::Log::log("MQTT: PUBLISH before CONNACK ignored");
            if (auto message = MqttPublish::from(frame); message && callbacks_.message) callbacks_.message(*message);
            return;
        case MqttPacket::ConnAck: {
            auto code = mqttConnAckCode(frame);
            if (code == 0) return onConnected();
            // A CONNACK whose return code cannot be read is logged as 255.
            return dropConnection("connection refused (" + std::to_string(code.value_or(255)) + ")");
        }
        default: return;
    }
}

void MqttConnection::onConnected() {
    base::Timer::cancel(connAckTimer_);
    connected_ = true;
    // An accepted connection resets the back-off, so the next loss waits 5 s again.
    reconnectDelay_ = kFirstReconnectDelay;
    // Any leftover ping timer is stopped, so only one repeats every 20 s.
    if (pingTimer_) pingTimer_->invalidate();
    pingTimer_ = scheduleTimer(kPingInterval, true, [](MqttConnection& self) {
        self.enqueueData(MqttPacket::pingRequest());
    });
    // The callback runs after connected_ is set, so publish works from inside it.
    if (callbacks_.connected) callbacks_.connected();
}
