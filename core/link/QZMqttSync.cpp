/*
 * Runs the MQTT session for one camera code. startWithCode stores the code and role, resets the
 * camera's remembered state, and starts an MqttConnection whose callbacks reach this object
 * through weakly-bound functions. After every successful connect, onConnected subscribes again,
 * and a camera publishes its full state. Incoming publishes are routed by topic suffix to handlers
 * that parse them and post notifications. Each state publish combines the kept battery, charging,
 * talk and background values with the current output volume, and diagnostics reports are throttled
 * by monotonic-clock intervals.
 */
#include "core/link/QZMqttSync.h"

#include <charconv>

#include <nlohmann/json.hpp>

#include "core/QZDiagnostics.h"
#include "core/link/LinkHooks.h"
#include "core/link/LinkNotifications.h"
#include "core/link/MqttMessages.h"
#include "core/link/QZRtc.h"
#include "platform/base/Clock.h"
#include "platform/base/Config.h"
#include "platform/base/Crypto.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/OutsideJson.h"
#include "platform/base/RunLoop.h"
#include "platform/system/Device.h"

namespace {

// Used when "mqtt_port" is not configured; 8883 is the usual MQTT-over-TLS port.
constexpr int kDefaultBrokerPort = 8883;
// Bounds the random number appended to the client id.
constexpr uint32_t kClientNumberRange = 1000000;

std::string wholeNumber(double value) {
    char digits[32];
    // No decimals, rounded to nearest: a lag of 1234.6 ms prints as "1235".
    auto end = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 0).ptr;
    return std::string(digits, end);
}

// The role is inserted unescaped; role() only yields "camera" or "monitor".
std::string roleField(const std::string& role) { return "\"role\":\"" + role + "\""; }

}  // namespace

std::shared_ptr<QZMqttSync> QZMqttSync::shared() {
    // Never destroyed: a session that ends with the process just lets the broker publish the will.
    static auto* instance = new std::shared_ptr<QZMqttSync>(create(brokerStreams()));
    return *instance;
}

std::shared_ptr<QZMqttSync> QZMqttSync::create(MqttConnection::StreamFactory streams) {
    // Owned by a shared_ptr before the callbacks are bound, because the weak binding relies on
    // enable_shared_from_this.
    auto client = std::make_shared<QZMqttSync>();
    client->connection_ = MqttConnection::create(
        std::move(streams),
        {.connected = client->weakly(&QZMqttSync::onConnected),
         .message = client->weakly([](QZMqttSync& self, const MqttPublish& message) {
             self.handlePublishOnTopic(message.topic, message.payload, message.retained);
         }),
         .connectionLost = client->weakly(&QZMqttSync::onConnectionLost)});
    return client;
}

MqttConnection::StreamFactory QZMqttSync::brokerStreams() {
    return []() -> std::shared_ptr<net::ByteStream> {
        auto& config = base::Config::shared();
        // An empty or missing "mqtt_host" falls back to the stream host's value.
        auto host = config.string(base::ConfigKey::kMqttHost, config.string(base::ConfigKey::kStreamHost));
        auto port = config.integer(base::ConfigKey::kMqttPort, kDefaultBrokerPort);
        // Configuration is read each time the factory is called, so a changed host or port applies
        // from the next connection.
        return net::TlsStream::create({.host = host, .port = port});
    };
}

QZMqttSync::~QZMqttSync() { stopVolumeObserver(); }

void QZMqttSync::startCameraWithCode(const std::string& code) { startWithCode(code, true); }

void QZMqttSync::startMonitorWithCode(const std::string& code) { startWithCode(code, false); }

void QZMqttSync::startWithCode(const std::string& code, bool camera) {
    // An empty code leaves any running session untouched.
    if (code.empty()) return;
    if (isRunning() && code == code_ && camera == isCamera_) return;
    // Stops while code_ still names the old camera, so its offline state goes to the old topic.
    stop();
    code_ = code;
    isCamera_ = camera;
    // Clears the previous session's talk, background and battery values so they do not leak into
    // the new code's state.
    talkPlaying_ = false;
    talkProto_.clear();
    bgActive_ = false;
    lastBattery_ = -1;
    lastCharging_ = -1;
    if (camera) startVolumeObserver();
    // One client id for the whole start: a reconnect then takes over the broker's old session
    // (whose will comes first) instead of leaving it to expire later over the live state.
    connection_->start(connectOptions(base::crypto::randomUniform(kClientNumberRange)));
}

MqttConnectOptions QZMqttSync::connectOptions(uint32_t clientNumber) const {
    MqttConnectOptions options;
    options.clientId = code_ + "-" + (isCamera_ ? "c" : "m") + "-" + std::to_string(clientNumber);
    options.userName = code_;
    // Password is the SHA-1 hex of the code followed by the configured salt.
    options.password = base::crypto::sha1Hex(code_ + base::Config::shared().secret(base::ConfigKey::kMqttPasswordSalt));
    // Only the camera role has a will, on its own state topic.
    if (isCamera_) options.will = MqttWill{MqttTopic::state(code_), MqttStatePayload::willText()};
    return options;
}

void QZMqttSync::stop() {
    stopVolumeObserver();
    // Published before the connection stops. With online 0 the payload carries only online, app
    // and ver.
    if (connection_->isConnected() && isCamera_) {
        connection_->publish(MqttTopic::state(code_), statePayloadOnline(0, -1, -1, -1));
    }
    connection_->stop();
}

bool QZMqttSync::isRunning() const { return connection_->isRunning(); }

bool QZMqttSync::isConnected() const { return connection_->isConnected(); }

void QZMqttSync::onConnected() {
    // Set again on every connect and consumed by handleInfo.
    skipNextLatency_ = true;
    connection_->subscribe(MqttTopic::info(code_));
    if (isCamera_) {
        // Subscriptions are renewed on each connect because the session is clean. The camera's
        // full state is then republished, including background changes made while offline.
        connection_->subscribe(MqttTopic::talk(code_));
        publishState();
    } else {
        connection_->subscribe(MqttTopic::state(code_));
    }
    // Reported once per instance: reportedConnect_ is never reset, not even by a new start.
    reportFirstConnection();
}

void QZMqttSync::onConnectionLost() { reportFallback(); }

void QZMqttSync::publishStateWithBattery(int64_t battery, bool charging) {
    // When disconnected, these values are dropped rather than stored.
    if (!isCamera_ || !isConnected()) return;
    lastBattery_ = battery;
    lastCharging_ = charging ? 1 : 0;
    publishState();
}

void QZMqttSync::publishTalkPlaying(bool playing, std::optional<std::string> proto) {
    if (!isCamera_) return;
    talkPlaying_ = playing;
    // A protocol is kept only while playing, so stopping always clears it.
    talkProto_ = playing && proto ? *proto : "";
    if (isConnected()) publishState();
}

void QZMqttSync::publishBackground(bool background) {
    // A repeated value is ignored. A change while offline is still stored and goes out with the
    // next connect's state.
    if (!isCamera_ || background == bgActive_) return;
    bgActive_ = background;
    if (!isConnected()) return;
    publishState();
    QZDiagnostics::journal(background ? "cam_bg_state_on" : "cam_bg_state_off");
}

void QZMqttSync::publishState() {
    connection_->publish(MqttTopic::state(code_),
                         statePayloadOnline(1, lastBattery_, lastCharging_, cameraOutputVolume()));
}

std::string QZMqttSync::statePayloadOnline(int online, int64_t battery, int64_t charging, double volume) const {
    MqttStatePayload payload;
    payload.online = online;
    payload.version = sys::Device::current().shortVersion();
    payload.battery = battery;
    payload.charging = charging;
    payload.volume = volume;
    payload.talkPlaying = talkPlaying_;
    payload.talkProto = talkProto_;
    // talk_whep is advertised only by a camera whose WHEP support is available.
    payload.talkWhep = isCamera_ && QZRtc::available();
    payload.background = bgActive_;
    return payload.text();
}

bool QZMqttSync::isHealthy() const {
    auto last = connection_->lastInboundAt();
    // Unhealthy until some packet has arrived; the window is 60 seconds on the monotonic clock.
    return isConnected() && last && base::Clock::now() - *last < kHealthWindow;
}

bool QZMqttSync::flushSyncWithTimeout(double seconds) { return connection_->flushSync(seconds); }

double QZMqttSync::cameraOutputVolume() const {
    if (!isCamera_) return -1;
    auto source = LinkHooks::current().outputVolume;
    // With no volume source, full volume 1 is reported.
    if (!source) return 1;
    double volume = source->outputVolume();
    // !(volume > 0) also catches NaN. Example: NaN or -0.2 give 0, and 1.3 clamps to 1.
    if (!(volume > 0)) return 0;
    return std::min(volume, 1.0);
}

void QZMqttSync::handlePublishOnTopic(const std::string& topic, const std::string& payload, bool retained) {
    // The code inside the topic is not compared: the broker only delivers what was subscribed.
    if (MqttTopic::isTalk(topic)) {
        // A retained talk command is ignored, so subscribing never replays an old start or stop.
        if (!retained) handleTalk(payload);
    } else if (MqttTopic::isState(topic)) {
        // A monitor's state is passed on as any JSON object, without checking its fields.
        handleState(payload);
    } else if (MqttTopic::isInfo(topic)) {
        handleInfo(payload, retained);
    }
}

void QZMqttSync::handleTalk(const std::string& payload) {
    auto command = MqttTalkCommand::parse(payload);
    if (!command) return;
    base::NotificationCenter::defaultCenter().post(
        LinkNotification::kMqttTalk, this,
        {{"talk", command->talk}, {"server_ts", command->serverTs}, {"proto", command->proto}});
}

void QZMqttSync::handleState(const std::string& payload) {
    auto state = base::OutsideJson::parse(payload, base::OutsideJson::Kind::mqttPayload);
    if (!state.is_object()) return;
    base::NotificationCenter::defaultCenter().post(LinkNotification::kMqttState, this, {{"state", state}});
}

void QZMqttSync::handleInfo(const std::string& payload, bool retained) {
    auto command = MqttInfoCommand::parse(payload);
    if (!command) return;
    base::NotificationCenter::defaultCenter().post(
        LinkNotification::kMqttInfo, this,
        {{"code", code_}, {"data", command->data}, {"server_ts", command->serverTs}, {"retained", retained}});
    // The first info after each CONNACK is normally the broker's retained copy: its age says
    // nothing about the link.
    if (skipNextLatency_) {
        skipNextLatency_ = false;
    } else {
        // get<double> accepts integer and floating JSON numbers alike.
        maybeReportLatency(command->serverTs.get<double>());
    }
}

void QZMqttSync::maybeReportLatency(double serverTs) {
    // A serverTs of 0, which is also what a missing number becomes, is never reported.
    if (serverTs <= 0) return;
    double now = base::Clock::now();
    // At most one report per 300 seconds of monotonic time.
    if (lastLatencyReportAt_ && now - *lastLatencyReportAt_ < kLatencyReportInterval) return;
    // Wall seconds times 1000 compared against server milliseconds. Example: wall 1000.5 s and
    // serverTs 1000200 give a lag of 300 ms.
    double lag = base::Clock::wallTime() * 1000 - serverTs;
    // Lags over 120 s are skipped without using up the interval. Negative lags from clock skew are
    // reported as 0.
    if (lag > kLatencyReportMaxLagMs) return;
    lastLatencyReportAt_ = now;
    QZDiagnostics::report("mqtt_cmd_applied",
                          "{\"latency_ms\":" + wholeNumber(std::max(lag, 0.0)) + "," + roleField(role()) + "}");
}

void QZMqttSync::reportFirstConnection() {
    if (reportedConnect_) return;
    reportedConnect_ = true;
    QZDiagnostics::report("mqtt_connected", "{" + roleField(role()) + ",\"app\":\"zorvik\"}");
}

void QZMqttSync::reportFallback() {
    double now = base::Clock::now();
    // At most one fallback report per 600 seconds.
    if (lastFallbackReportAt_ && now - *lastFallbackReportAt_ < kFallbackReportInterval) return;
    lastFallbackReportAt_ = now;
    QZDiagnostics::report("mqtt_fallback_poll", "{" + roleField(role()) + "}");
}

std::string QZMqttSync::role() const { return isCamera_ ? "camera" : "monitor"; }

void QZMqttSync::startVolumeObserver() {
    // Installed once per instance, and only when a volume source exists.
    if (volumeObservation_) return;
    auto source = LinkHooks::current().outputVolume;
    if (!source) return;
    volumeObservation_ = source->observeOutputVolume(weaklyOnMain(&QZMqttSync::outputVolumeChanged));
}

void QZMqttSync::stopVolumeObserver() {
    // A pending settle timer must not publish after the observer is gone.
    base::Timer::cancel(volTimer_);
    volumeObservation_.reset();
}

void QZMqttSync::outputVolumeChanged() {
    if (!isCamera_ || !isRunning()) return;
    // Debounce: each change restarts the 2-second timer, so a burst of changes publishes once.
    if (volTimer_) volTimer_->invalidate();
    volTimer_ = scheduleTimer(kVolumeSettleDelay, false, [](QZMqttSync& self) {
        // Cleared before publishing so a later change starts a fresh timer.
        self.volTimer_.reset();
        self.publishStateForVolumeChange();
    });
}

void QZMqttSync::publishStateForVolumeChange() {
    // Checked again because the link can drop during the settle delay.
    if (!isCamera_ || !isConnected()) return;
    publishState();
    QZDiagnostics::journal("cam_vol_state");
}
