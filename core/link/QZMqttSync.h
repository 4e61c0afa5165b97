#pragma once
// The process's MQTT client for one camera code at a time, in the camera role (it publishes the
// camera's state and hears the service's commands) or the monitor role (it hears the camera's
// state and the info commands). It hands what it hears to the screens as notifications on the
// main thread, tells them whether the link is healthy enough to thin out their HTTP polling, and
// reports the link's quality to diagnostics. The connection itself is an MqttConnection over TLS
// to the configured broker. Main thread only, apart from the volume notices it hops from.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/link/MqttConnection.h"

namespace base {
class Timer;
}

class QZMqttSync : public std::enable_shared_from_this<QZMqttSync>, public base::WeakCalls<QZMqttSync> {
public:
    static constexpr double kHealthWindow = 60;
    static constexpr double kVolumeSettleDelay = 2;
    static constexpr double kLatencyReportInterval = 300;
    static constexpr double kLatencyReportMaxLagMs = 120000;
    static constexpr double kFallbackReportInterval = 600;

    static std::shared_ptr<QZMqttSync> shared();
    // A client whose connections come from the factory (tests hand in scripted streams).
    static std::shared_ptr<QZMqttSync> create(MqttConnection::StreamFactory streams);
    // TLS streams to the configured broker ("mqtt_host", else "stream_host"; "mqtt_port", else 8883).
    static MqttConnection::StreamFactory brokerStreams();

    void startCameraWithCode(const std::string& code);
    void startMonitorWithCode(const std::string& code);
    // The same code and role while running: nothing. Otherwise the old session is stopped first.
    void startWithCode(const std::string& code, bool camera);
    // A connected camera first says it went offline; the broker then also publishes the will.
    void stop();

    // Camera role, connected only; the values are kept for later publishes.
    void publishStateWithBattery(int64_t battery, bool charging);
    // Camera role; published at once when connected, else with the next state.
    void publishTalkPlaying(bool playing, std::optional<std::string> proto = std::nullopt);
    void publishBackground(bool background);

    // Connected, and some packet arrived less than 60 s ago (monotonic clock).
    bool isHealthy() const;
    bool flushSyncWithTimeout(double seconds);
    // -1 in the monitor role; the output volume clamped to 0...1 in the camera role.
    double cameraOutputVolume() const;
    // Negative battery, charging or volume leave their field out.
    std::string statePayloadOnline(int online, int64_t battery, int64_t charging, double volume) const;

    const std::string& code() const { return code_; }
    bool isCamera() const { return isCamera_; }
    bool isRunning() const;
    bool isConnected() const;

    QZMqttSync(const QZMqttSync&) = delete;
    QZMqttSync& operator=(const QZMqttSync&) = delete;
    QZMqttSync() = default;
    ~QZMqttSync();

private:
    MqttConnectOptions connectOptions(uint32_t clientNumber) const;
    void onConnected();
    void onConnectionLost();
    void publishState();
    void handlePublishOnTopic(const std::string& topic, const std::string& payload, bool retained);
    void handleTalk(const std::string& payload);
    void handleState(const std::string& payload);
    void handleInfo(const std::string& payload, bool retained);
    void maybeReportLatency(double serverTs);
    void reportFirstConnection();
    void reportFallback();
    std::string role() const;
    void startVolumeObserver();
    void stopVolumeObserver();
    void outputVolumeChanged();
    void publishStateForVolumeChange();

    std::shared_ptr<MqttConnection> connection_;
    std::string code_;
    bool isCamera_ = false;
    bool talkPlaying_ = false;
    std::string talkProto_;
    bool bgActive_ = false;
    int64_t lastBattery_ = -1;
    int64_t lastCharging_ = -1;
    bool skipNextLatency_ = false;
    bool reportedConnect_ = false;
    std::optional<double> lastLatencyReportAt_;
    std::optional<double> lastFallbackReportAt_;
    std::shared_ptr<void> volumeObservation_;
    std::shared_ptr<base::Timer> volTimer_;
};
