#include "standin/StandinServer.h"

#include <httplib.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/base/Config.h"
#include "standin/AccountApi.h"
#include "standin/BrokerLink.h"
#include "standin/CameraRecordApi.h"
#include "standin/CommandRelay.h"
#include "standin/PushApi.h"
#include "standin/PushNetwork.h"
#include "standin/ConnectCode.h"
#include "standin/OperatorApi.h"
#include "standin/RequestDispatcher.h"
#include "standin/ServiceApi.h"
#include "standin/Store.h"
#include "standin/UploadsFolder.h"
#include "standin/WebRtcPeer.h"

namespace standin {

namespace {

// Idle keep-alive connections each hold a thread; clients such as libcurl keep a few open.
constexpr size_t kRequestThreads = 16;
// stop() waits for idle keep-alive connections to time out; keep that wait short.
constexpr time_t kKeepAliveSeconds = 1;
// How long start() waits for the listener thread to report the server running.
constexpr auto kStartTimeout = std::chrono::seconds(5);
constexpr int kDefaultMqttPort = 8883;

std::string uploadsDirectoryFor(const Options& options) {
    // An explicit folder wins, and an in-memory database passes the empty string on. Otherwise
    // "data/db.sqlite" gives "<working directory>/data/uploads".
    if (!options.uploadsDirectory.empty() || options.databasePath.empty()) return options.uploadsDirectory;
    return (std::filesystem::absolute(options.databasePath).parent_path() / "uploads").string();
}

// Options first, then the configuration the phones read too.
BrokerSettings brokerSettingsFor(const Options& options, const base::Config& config) {
    BrokerSettings settings;
    settings.host = options.mqttHost;
    if (settings.host.empty()) settings.host = config.string(base::ConfigKey::kMqttHost);
    // When neither the options nor "mqtt_host" name a host, the stream host is used, else
    // loopback.
    if (settings.host.empty()) settings.host = config.string(base::ConfigKey::kStreamHost, "127.0.0.1");
    // A port of 0 or below in the options means none was given; the configuration is read next,
    // else 8883.
    settings.port = options.mqttPort > 0 ? options.mqttPort : config.integer(base::ConfigKey::kMqttPort, kDefaultMqttPort);
    settings.caFile = options.mqttCaFile.empty() ? config.string(base::ConfigKey::kExtraCaFile) : options.mqttCaFile;
    // The password follows the same rule; an empty result means no broker link is made.
    settings.password = options.mqttServicePassword.empty() ? config.secret(kMqttServicePasswordKey)
                                                            : options.mqttServicePassword;
    return settings;
}

std::shared_ptr<BrokerLink> brokerLinkFor(const BrokerSettings& settings) {
    // Without a password or a positive port the relay gets nullptr and publishes nothing.
    if (settings.password.empty() || settings.port <= 0) return nullptr;
    return std::make_shared<BrokerLink>(settings);
}

// The base names the peer under the stream host (the phones take media bases under the web domain
// only) and keeps naming it while the operator has it stopped.
std::string peerBase(const std::string& host, int port) {
    return port < 0 ? "" : "http://" + host + ":" + std::to_string(port) + "/rtc";
}

}  // namespace

struct StandinServer::Impl {
    Options options;
    std::string webDomain;
    std::shared_ptr<Store> store;
    std::shared_ptr<UploadsFolder> uploads;
    std::string brokerAddress;
    std::shared_ptr<CommandRelay> relay;
    std::shared_ptr<ServiceApi> api;
    std::shared_ptr<RequestDispatcher> dispatcher;
    std::shared_ptr<httplib::Server> server;
    // Runs listen_after_bind; stop() joins it.
    std::thread listener;
    // The bound port, or -1 while stopped.
    int port = -1;
    // The WHIP/WHEP media peer, started with the service; the operator can stop and restart it.
    std::shared_ptr<WebRtcPeer> webrtcPeer = std::make_shared<WebRtcPeer>();
    // Shared with the setRunning callback, so operator restarts never run on the peer at the same
    // time as start() or stop().
    std::shared_ptr<std::mutex> peerMutex = std::make_shared<std::mutex>();
    // The host that the WebRTC base names the peer by.
    std::string peerHost;
    std::unique_ptr<PushApi> push;

    PeerControl peerControl() const;

    std::shared_ptr<httplib::Server> makeServer() const;
    bool bind(httplib::Server& candidate);
};

std::shared_ptr<httplib::Server> StandinServer::Impl::makeServer() const {
    auto made = std::make_shared<httplib::Server>();
    // Each server gets its own pool of kRequestThreads threads.
    made->new_task_queue = [] { return new httplib::ThreadPool(kRequestThreads); };
    made->set_keep_alive_timeout(kKeepAliveSeconds);
    // Headers and body go out in separate writes; without this the body waits for the client's
    // delayed ACK, some 40 ms a reply.
    made->set_tcp_nodelay(true);
    // cpp-httplib also sets SO_REUSEPORT, which lets a second server share a taken port and take
    // half of its connections; a taken port must fail to bind instead.
    made->set_socket_options([](socket_t sock) {
        // Only SO_REUSEADDR, so a restarted server can bind again over connections left in
        // TIME_WAIT.
        const int on = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    });
    // Copies the dispatcher shared_ptr into the handler, so the dispatcher stays alive while the
    // server holds the handler.
    auto serve = [dispatcher = dispatcher](const httplib::Request& request, httplib::Response& response) {
        dispatcher->serve(request, response);
    };
    // Every path of every method goes to the dispatcher, which does all routing itself.
    made->Get(".*", serve).Post(".*", serve).Put(".*", serve).Patch(".*", serve).Delete(".*", serve);
    made->Options(".*", serve);
    return made;
}

PeerControl StandinServer::Impl::peerControl() const {
    // Held by hand: the calls return values and run on the server's threads.
    std::weak_ptr<WebRtcPeer> weakPeer = webrtcPeer;
    // Both callbacks hold a weak pointer: they do not keep the peer alive, and once it is gone
    // they answer an empty base or false.
    return {.webrtcBase = [weakPeer, host = peerHost] {
                auto peer = weakPeer.lock();
                return peer ? peerBase(host, peer->lastPort()) : std::string();
            },
            .setRunning = [weakPeer, mutex = peerMutex](bool running) {
                auto peer = weakPeer.lock();
                if (!peer) return false;
                // The same mutex as start() and stop(), so a restart cannot overlap them.
                std::lock_guard lock(*mutex);
                if (!running) {
                    peer->stop();
                    return true;
                }
                return peer->restart();
            }};
}

bool StandinServer::Impl::bind(httplib::Server& candidate) {
    if (options.port == 0) {
        // Port 0 lets the OS pick a free port; bind_to_any_port returns it, or a negative value on
        // failure.
        port = candidate.bind_to_any_port(options.host);
    } else {
        // A fixed port is reported only when binding it succeeded.
        port = candidate.bind_to_port(options.host, options.port) ? options.port : -1;
    }
    return port > 0;
}

StandinServer::StandinServer(Options options) : impl_(std::make_unique<Impl>()) {
    auto& config = base::Config::shared();
    // Loaded first, because the web domain, stream host and secrets are read from it just below.
    if (!options.configPath.empty()) config.load(options.configPath);
    impl_->webDomain = config.string(base::ConfigKey::kWebDomain, options.host);
    impl_->peerHost = config.string(base::ConfigKey::kStreamHost, impl_->webDomain);
    impl_->store = std::make_shared<Store>(options.databasePath);
    impl_->uploads = std::make_shared<UploadsFolder>(uploadsDirectoryFor(options));
    const BrokerSettings broker = brokerSettingsFor(options, config);
    auto link = brokerLinkFor(broker);
    if (link) impl_->brokerAddress = broker.host + ":" + std::to_string(broker.port);
    impl_->relay = std::make_shared<CommandRelay>(std::move(link));
    impl_->api = std::make_shared<ServiceApi>(ServiceParts{.store = impl_->store,
                                                           .uploads = impl_->uploads,
                                                           .relay = impl_->relay,
                                                           .reportKey = config.secret(base::ConfigKey::kDiagnosticsReportKey),
                                                           .peer = impl_->peerControl()});
    impl_->dispatcher = std::make_shared<RequestDispatcher>(
        impl_->api, RequestToken(config.secret(base::ConfigKey::kRequestTokenSalt)), impl_->uploads);
    impl_->push = std::make_unique<PushApi>(std::make_shared<PushNetwork>(impl_->store));
    // Moved last, because every step above reads options.
    impl_->options = std::move(options);
}

StandinServer::~StandinServer() { stop(); }

bool StandinServer::start() {
    // Already started: nothing is rebuilt.
    if (impl_->server) return true;
    auto server = impl_->makeServer();
    if (!impl_->bind(*server)) return false;

    // Clears the flag a previous stop() set, so fault delays wait again.
    impl_->dispatcher->setStopping(false);
    // Lets the wait below end at once when listen returns early, instead of running out the
    // timeout.
    auto listenEnded = std::make_shared<std::atomic<bool>>(false);
    impl_->listener = std::thread([server, listenEnded] {
        server->listen_after_bind();
        *listenEnded = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    // Polls every millisecond until the server runs, listen has returned, or kStartTimeout has
    // passed.
    while (!server->is_running() && !*listenEnded && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Stored even when the server is not running, so the stop() below can stop it and join the
    // listener.
    impl_->server = server;
    // The media peer is optional: the service runs without it.
    if (server->is_running()) {
        std::lock_guard lock(*impl_->peerMutex);
        // The feed base is set before the peer starts, so streams published to it are handed on.
        impl_->webrtcPeer->feedRtmp(impl_->options.rtmpFeedBase);
        impl_->webrtcPeer->start(impl_->options.host);
    }
    // Success needs both the server running and the push network started; otherwise everything
    // started so far is stopped.
    if (server->is_running() && impl_->push->start(impl_->options.host)) return true;
    stop();
    return false;
}

void StandinServer::stop() {
    // Nothing to do unless started, which makes both the destructor's call and repeated calls
    // harmless.
    if (!impl_->server) return;
    {
        std::lock_guard lock(*impl_->peerMutex);
        impl_->webrtcPeer->stop();
    }
    impl_->push->stop();
    // Set before server->stop() so a delayed fault stops waiting and its request thread can
    // finish.
    impl_->dispatcher->setStopping(true);
    impl_->server->stop();
    if (impl_->listener.joinable()) impl_->listener.join();
    // Dropping the server lets the next start() build and bind a fresh one.
    impl_->server.reset();
    impl_->port = -1;
}

int StandinServer::port() const { return impl_->port; }

// Names the configured web domain, not the bound host; the port reads -1 while stopped.
std::string StandinServer::baseUrl() const { return "http://" + impl_->webDomain + ":" + std::to_string(impl_->port); }

std::string StandinServer::apiBase() const { return baseUrl() + "/api"; }

std::string StandinServer::filesBase() const { return baseUrl() + "/uploads"; }

// Uses the peer's last port, so the base stays the same while the operator has the peer stopped.
std::string StandinServer::webrtcBase() const { return peerBase(impl_->peerHost, impl_->webrtcPeer->lastPort()); }

std::string StandinServer::pushBase() const {
    // The push network has its own port, read from PushApi.
    return "http://" + impl_->webDomain + ":" + std::to_string(impl_->push->port()) + "/push";
}

PushApi& StandinServer::pushNetwork() { return *impl_->push; }

std::vector<RecordedRequest> StandinServer::requests() const { return impl_->dispatcher->log().all(); }

std::vector<RecordedRequest> StandinServer::requestsTo(const std::string& path) const {
    return impl_->dispatcher->log().to(path);
}

void StandinServer::clearRequests() { impl_->dispatcher->log().clear(); }

void StandinServer::scriptFault(const std::string& path, Fault fault, int times) {
    impl_->dispatcher->faults().add(path, std::move(fault), times);
}

void StandinServer::clearFaults() { impl_->dispatcher->faults().clear(); }

void StandinServer::replaceNextCheckedCode(const std::string& code) { impl_->api->accounts().replaceNextCheckedCode(code); }

void StandinServer::setCodeRegisteredObserver(std::function<void(const std::string& code)> observer) {
    impl_->api->accounts().setCodeRegisteredObserver(std::move(observer));
}

namespace {

std::string connectCodeOrThrow(const std::string& code) {
    // The normalized form is the key the camera records use; anything ConnectCode rejects throws.
    auto normalized = ConnectCode::normalized(code);
    if (!normalized) throw std::invalid_argument("not a connect code: " + code);
    return *normalized;
}

}  // namespace

nlohmann::json StandinServer::cameraRecord(const std::string& code) {
    return impl_->api->cameras().record(connectCodeOrThrow(code));
}

void StandinServer::updateCameraRecord(const std::string& code, const nlohmann::json& fields) {
    impl_->api->cameras().updateRecord(connectCodeOrThrow(code), fields);
}

bool StandinServer::isBrokerConnected() const { return impl_->relay->isConnected(); }

std::string StandinServer::brokerAddress() const { return impl_->brokerAddress; }

Store& StandinServer::store() { return *impl_->store; }

void StandinServer::putUpload(const std::string& name, const std::string& bytes) { impl_->uploads->put(name, bytes); }

std::string StandinServer::uploadsDirectory() const { return impl_->uploads->directory(); }

void StandinServer::setAccessObserver(std::function<void(const std::string& line)> observer) {
    impl_->dispatcher->setAccessObserver(std::move(observer));
}

}  // namespace standin
