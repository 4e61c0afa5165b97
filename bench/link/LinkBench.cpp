// Figures for the live link: how fast the frame parser cuts and decodes a stream of info
// commands as the broker sends them, how long an info command takes from the service's publish
// to the monitor's "QZMqttInfoNotification" through a real mosquitto over TLS, and how long a
// monitor's command takes from its GET on the stand-in service to that notification.
//   link_bench                             kernels, then both round trips
//   link_bench --no-broker                 kernels only
//   link_bench --round-trips=N             N publishes in the publish round trip (default 200)
//   link_bench --command-round-trips=N     N commands in the command round trip (default 300)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "bench/BenchArguments.h"
#include "core/link/LinkNotifications.h"
#include "core/link/MqttMessages.h"
#include "core/link/MqttPackets.h"
#include "core/link/QZMqttSync.h"
#include "platform/base/Config.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/net/TlsStream.h"
#include "standin/StandinServer.h"
#include "tests/support/MosquittoServer.h"

namespace {

using nlohmann::json;

// The camera code used in every record, info topic and monitor in this bench.
constexpr const char* kCode = "BE7C0DE1";
// Registered with the broker together with the code, and given to the clients by configureClients.
constexpr const char* kSalt = "zv_mqtt_test1";

json cameraRecord(int i) {
    // Some fields depend on i, so successive payloads differ. night_mode alternates, and bat_level
    // runs from 80 down to 31: i = 51 gives 80 − 1 = 79.
    return {{"code", kCode},          {"night_mode", i % 2},     {"bright_level", 5.5},
            {"camera", 0},            {"torch", 0},              {"audioMotion", 1},
            {"videoMotion", i % 3 == 0}, {"locked", nullptr},    {"hd", 1},
            {"hd_level", 1},          {"autorecord_audio", 0},   {"autorecord_video", 1},
            {"autorecord_audio_time", 30}, {"autorecord_video_time", 60}, {"btn_restart", nullptr},
            {"rtmp_base", "rtmp://stream.zorvik.localhost/live"},
            {"webrtc_base", "http://stream.zorvik.localhost:8889/live"},
            {"video_transport", "rtmp"}, {"bat_level", 80 - i % 50}, {"is_charging", i % 2}};
}

std::string infoPayload(int i) {
    // server_ts grows by 1000 per message index.
    return json{{"data", json::array({cameraRecord(i)})}, {"server_ts", 1767225600000 + i * 1000}}.dump();
}

// What a monitor's socket receives over a long session: one retained copy, then live commands.
std::string recordedInfoStream(int messages) {
    std::string stream;
    for (int i = 0; i < messages; ++i) {
        auto packet = MqttPacket::publish(MqttTopic::info(kCode), infoPayload(i));
        // Under MQTT, 0x30 is a PUBLISH header with no flags, so every packet after the first is
        // sent as a live message rather than a retained one.
        if (i > 0) packet[0] = 0x30;
        stream += packet;
    }
    return stream;
}

template <class OnFrame>
void feedInReads(MqttFrameParser& parser, const std::string& stream, OnFrame onFrame) {
    // Feeds the stream in 4096-byte slices like socket reads, so frames straddle appends and the
    // parser must keep partial ones.
    constexpr size_t kRead = 4096;
    MqttFrame frame;
    for (size_t at = 0; at < stream.size(); at += kRead) {
        size_t count = std::min(kRead, stream.size() - at);
        parser.append(reinterpret_cast<const uint8_t*>(stream.data() + at), count);
        while (parser.next(frame) == MqttFrameParser::Result::Frame) onFrame(frame);
    }
}

void BM_FrameParserCutsInfoStream(benchmark::State& state) {
    // The recorded stream is built once, outside the timed loop. Each iteration uses a fresh
    // parser over the same 1000 messages.
    auto stream = recordedInfoStream(1000);
    for (auto _ : state) {
        MqttFrameParser parser;
        size_t frames = 0;
        feedInReads(parser, stream, [&](const MqttFrame& frame) {
            auto message = MqttPublish::from(frame);
            benchmark::DoNotOptimize(message);
            ++frames;
        });
        benchmark::DoNotOptimize(frames);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
    // Each iteration handles 1000 messages, so items per second means messages per second.
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_FrameParserCutsInfoStream);

void BM_FrameParserAndInfoDecode(benchmark::State& state) {
    auto stream = recordedInfoStream(1000);
    for (auto _ : state) {
        MqttFrameParser parser;
        feedInReads(parser, stream, [](const MqttFrame& frame) {
            auto message = MqttPublish::from(frame);
            // Adds decoding of the info command's JSON payload to the cutting done in the first
            // case.
            auto command = MqttInfoCommand::parse(message->payload);
            benchmark::DoNotOptimize(command);
        });
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_FrameParserAndInfoDecode);

// The service's side: one MQTT connection as "svc" that publishes retained info commands.
class ServicePublisher {
public:
    ServicePublisher(int port, const std::string& password)
        : stream_(net::TlsStream::create({.host = "mqtt.zorvik.localhost", .port = port})) {
        // Writes wait for space events and reads are taken on data events, so nothing blocks the
        // run loop.
        stream_->setEventHandler([this](net::ByteStream::Event event) {
            if (event == net::ByteStream::Event::HasSpaceAvailable) flush();
            if (event == net::ByteStream::Event::HasBytesAvailable) drain();
        });
        stream_->open();
        // The CONNECT packet is queued through send. If the stream has no space yet, it goes out
        // on the first HasSpaceAvailable event.
        send(MqttPacket::connect(
            {.clientId = "svc-bench", .userName = MosquittoServer::kServiceUser, .password = password}));
    }
    ~ServicePublisher() { stream_->close(); }

    bool accepted() const { return accepted_; }
    void publish(const std::string& topic, const std::string& payload) { send(MqttPacket::publish(topic, payload)); }

private:
    void send(const std::string& bytes) {
        pending_ += bytes;
        flush();
    }
    void flush() {
        // Writes as much as the stream takes and keeps the remainder in pending_ for the next
        // space event.
        while (!pending_.empty() && stream_->hasSpaceAvailable()) {
            long written = stream_->write(reinterpret_cast<const uint8_t*>(pending_.data()), pending_.size());
            if (written <= 0) break;
            pending_.erase(0, static_cast<size_t>(written));
        }
    }
    void drain() {
        uint8_t chunk[4096];
        while (stream_->hasBytesAvailable()) {
            long count = stream_->read(chunk, sizeof chunk);
            if (count <= 0) break;
            parser_.append(chunk, static_cast<size_t>(count));
        }
        MqttFrame frame;
        while (parser_.next(frame) == MqttFrameParser::Result::Frame) {
            // Only a CONNACK whose return code is 0 counts as accepted. Other frames are read and
            // ignored.
            if (frame.type() == MqttPacket::ConnAck && mqttConnAckCode(frame) == 0) accepted_ = true;
        }
    }

    std::shared_ptr<net::TlsStream> stream_;
    std::string pending_;
    MqttFrameParser parser_;
    bool accepted_ = false;
};

void printFigures(const char* what, std::vector<double> millis) {
    std::sort(millis.begin(), millis.end());
    // The index is q × (n − 1), truncated. With 200 samples the median is index 99, p90 is 179 and
    // p99 is 197.
    auto at = [&](double q) { return millis[static_cast<size_t>(q * (millis.size() - 1))]; };
    std::printf("%s (%zu round trips): median %.3f ms, p90 %.3f ms, p99 %.3f ms, max %.3f ms\n", what,
                millis.size(), at(0.5), at(0.9), at(0.99), millis.back());
}

double millisSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// A monitor of kCode whose info notifications are counted; stopped with the object.
class CountingMonitor {
public:
    CountingMonitor() : client_(QZMqttSync::create(QZMqttSync::brokerStreams())) {
        // The observer only hears info notifications posted by this client. Each one stores the
        // first record of its data array.
        base::NotificationCenter::defaultCenter().addObserver(
            this, LinkNotification::kMqttInfo, client_.get(), nullptr, [this](const base::Notification& n) {
                ++heard_;
                lastRecord_ = n.userInfo["data"][0];
            });
        client_->startMonitorWithCode(kCode);
    }
    ~CountingMonitor() {
        // The observer is removed before stopping, so the callback that captures this cannot run
        // after destruction.
        base::NotificationCenter::defaultCenter().removeObserver(this);
        client_->stop();
    }
    bool isConnected() const { return client_->isConnected(); }
    size_t heard() const { return heard_; }
    const json& lastRecord() const { return lastRecord_; }

private:
    std::shared_ptr<QZMqttSync> client_;
    size_t heard_ = 0;
    json lastRecord_;
};

int runPublishRoundTrips(MosquittoServer& broker, int count) {
    auto& loop = base::RunLoop::main();
    CountingMonitor monitor;
    ServicePublisher service(broker.port(), broker.servicePassword());
    // Both clients get 10 s to connect: the monitor's subscription and the service's accepted
    // CONNECT.
    if (!loop.runUntil([&] { return monitor.isConnected() && service.accepted(); }, 10)) {
        std::fprintf(stderr, "the clients did not connect\n");
        return 1;
    }
    loop.runFor(0.2);  // let the subscriptions settle

    std::vector<double> millis;
    for (int i = 0; i < count; ++i) {
        size_t before = monitor.heard();
        auto start = std::chrono::steady_clock::now();
        // Each publish carries a new payload, i + 1, and the timer covers the trip through the
        // broker to the notification.
        service.publish(MqttTopic::info(kCode), infoPayload(i + 1));
        // A publish that is not heard within 5 s ends the run with exit code 1.
        if (!loop.runUntil([&] { return monitor.heard() > before; }, 5)) {
            std::fprintf(stderr, "publish %d was not heard\n", i);
            return 1;
        }
        millis.push_back(millisSince(start));
    }
    printFigures("info publish -> QZMqttInfoNotification over TLS", std::move(millis));
    return 0;
}

// A monitor's night-mode switch, GET on the stand-in over a kept-alive connection, until the
// monitor's client posts the record that carries the new value.
int runCommandRoundTrips(MosquittoServer& broker, int count) {
    auto& loop = base::RunLoop::main();
    standin::StandinServer service({.mqttPort = broker.port(),
                                    .mqttCaFile = broker.caFile(),
                                    .mqttServicePassword = broker.servicePassword()});
    CountingMonitor monitor;
    if (!service.start() ||
        !loop.runUntil([&] { return monitor.isConnected() && service.isBrokerConnected(); }, 10)) {
        std::fprintf(stderr, "the stand-in or the monitor did not connect\n");
        return 1;
    }
    loop.runFor(0.2);
    httplib::Client http("127.0.0.1", service.port());
    http.set_keep_alive(true);
    http.set_read_timeout(std::chrono::seconds(5));

    std::vector<double> millis;
    for (int i = 0; i < count; ++i) {
        // Alternating the value means each command changes the record. Repeating a value would
        // match the previous record at once.
        const std::string enabled = (i % 2 == 0) ? "1" : "0";
        auto start = std::chrono::steady_clock::now();
        auto reply = http.Get(std::string("/api/send_nightMode.php?code=") + kCode + "&enabled=" + enabled);
        if (!reply || reply->status != 200) {
            std::fprintf(stderr, "command %d failed\n", i);
            return 1;
        }
        // Compares the record's night_mode with the sent string. A missing key gives null, which
        // never matches.
        if (!loop.runUntil([&] { return monitor.lastRecord().value("night_mode", json()) == enabled; }, 5)) {
            std::fprintf(stderr, "command %d was not heard\n", i);
            return 1;
        }
        millis.push_back(millisSince(start));
    }
    printFigures("command GET on the stand-in -> QZMqttInfoNotification over TLS", std::move(millis));
    return 0;
}

int runBrokerFigures(int publishTrips, int commandTrips) {
    MosquittoServer broker;
    if (!broker.start() || !broker.addCameraCode(kCode, kSalt)) {
        std::fprintf(stderr, "mosquitto did not start\n%s", broker.log().c_str());
        return 1;
    }
    broker.configureClients(kSalt);
    // The publish round trips run first, and their failure code ends the run before the command
    // round trips.
    if (int failed = runPublishRoundTrips(broker, publishTrips)) return failed;
    return runCommandRoundTrips(broker, commandTrips);
}

}  // namespace

int main(int argc, char** argv) {
    bool noBroker = false;
    int roundTrips = 200;
    int commandRoundTrips = 300;
    BenchArguments arguments("MQTT link figures: the google-benchmark cases, then publish and command round trips "
                             "through mosquitto over TLS.");
    arguments.flag("--no-broker", noBroker, "only the google-benchmark cases")
        .option("--round-trips", roundTrips, "publish round trips")
        .option("--command-round-trips", commandRoundTrips, "command round trips")
        .passOn("--benchmark_");
    if (auto exit = arguments.parse(argc, argv)) return *exit;
    // Ignoring SIGPIPE makes a write on a closed socket fail with an error rather than end the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    base::RunLoop::main();
    // Only arguments starting with --benchmark_ reach google-benchmark. One it does not recognize
    // gives exit code 2.
    auto& rest = arguments.passedOn();
    int restCount = static_cast<int>(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    if (benchmark::ReportUnrecognizedArguments(restCount, rest.data())) return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // --no-broker skips mosquitto and both round-trip runs after the kernels.
    return noBroker ? 0 : runBrokerFigures(roundTrips, commandRoundTrips);
}
