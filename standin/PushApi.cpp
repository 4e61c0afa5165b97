/*
 * Serves the push network over HTTP on its own cpp-httplib server. start() binds, runs
 * listen_after_bind on a listener thread and waits for the server to come up; the handlers pass
 * registration, tagging and long polls to the shared PushNetwork. A long poll sleeps on a
 * condition variable between looks. stop() raises the stopping flag before stopping the server, so
 * waiting requests return at once. The bound port is kept across stop() so that a restart reuses
 * it.
 */
#include "standin/PushApi.h"

#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <thread>

#include "standin/PushNetwork.h"

namespace standin {

namespace {

constexpr auto kLookInterval = std::chrono::milliseconds(100);
constexpr auto kStartTimeout = std::chrono::seconds(5);

template <class Number>
Number numberParameter(const httplib::Request& request, const char* name, Number fallback) {
    const std::string text = request.get_param_value(name);
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() ? value : fallback;
}

// A payload may hold a text from outside that is no UTF-8 (a melody's name): JSON cannot carry
// it, so its bad bytes go out replaced rather than failing every answer to the device after it.
void answerJson(httplib::Response& response, int status, const nlohmann::json& body) {
    response.status = status;
    response.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "application/json");
}

}  // namespace

struct PushApi::Impl {
    std::shared_ptr<PushNetwork> network;
    std::shared_ptr<httplib::Server> server;
    std::thread listener;
    // Kept after stop() so that the next start() binds the same port.
    int port = -1;

    std::mutex stopMutex;
    std::condition_variable stopSignal;
    // Reset to false on each start(); otherwise polls on a restarted server would end at their
    // first wait.
    bool stopping = false;

    void addEndpoints(httplib::Server& server);
    void waitForPushes(const httplib::Request& request, httplib::Response& response);
};

void PushApi::Impl::addEndpoints(httplib::Server& made) {
    made.Post("/push/devices", [this](const httplib::Request&, httplib::Response& response) {
        answerJson(response, 200, {{"id", network->registerDevice()}});
    });
    made.Post(R"(/push/devices/([^/]+)/tags)", [this](const httplib::Request& request, httplib::Response& response) {
        const std::string device = request.matches[1];
        if (!network->hasDevice(device)) return answerJson(response, 404, {{"error", "unknown device"}});
        // Parsed without exceptions. A body that is not JSON becomes a discarded value, which
        // setTags refuses as not an object, giving 400.
        const auto tags = nlohmann::json::parse(request.body, nullptr, false);
        if (!network->setTags(device, tags)) return answerJson(response, 400, {{"error", "tags must be texts"}});
        answerJson(response, 200, {{"code", "0"}});
    });
    made.Get(R"(/push/devices/([^/]+)/pushes)", [this](const httplib::Request& request, httplib::Response& response) {
        waitForPushes(request, response);
    });
}

void PushApi::Impl::waitForPushes(const httplib::Request& request, httplib::Response& response) {
    const std::string device = request.matches[1];
    const auto handled = numberParameter<int64_t>(request, "after", 0);
    // A wait of "45" is cut to 30, and a negative or unreadable one becomes 0, which gives exactly
    // one look and then the answer.
    const double wait = std::clamp(numberParameter<double>(request, "wait", 0), 0.0, kLongestWait);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(wait);
    std::optional<std::vector<Push>> pushes;
    for (;;) {
        // Collecting first turns what the service stored since the last look into pushes, so a
        // poll sees them without any other trigger. pushesAfter then drops the pushes up to
        // `after`.
        network->collect();
        pushes = network->pushesAfter(device, handled);
        if (!pushes) return answerJson(response, 404, {{"error", "unknown device"}});
        if (!pushes->empty() || std::chrono::steady_clock::now() >= deadline) break;
        std::unique_lock lock(stopMutex);
        // The loop breaks when stop() set the flag, and otherwise loops after the interval; a
        // stopped server answers with whatever the last look found.
        if (stopSignal.wait_for(lock, kLookInterval, [this] { return stopping; })) break;
    }
    nlohmann::json list = nlohmann::json::array();
    for (const auto& push : *pushes) list.push_back({{"id", push.id}, {"payload", push.payload}});
    answerJson(response, 200, {{"pushes", list}});
}

PushApi::PushApi(std::shared_ptr<PushNetwork> network) : impl_(std::make_unique<Impl>()) {
    impl_->network = std::move(network);
}

PushApi::~PushApi() { stop(); }

bool PushApi::start(const std::string& host, int port) {
    if (impl_->server) return true;
    auto server = std::make_shared<httplib::Server>();
    server->set_keep_alive_timeout(1);
    server->set_tcp_nodelay(true);
    // A taken port must fail to bind rather than be shared.
    server->set_socket_options([](socket_t sock) {
        const int on = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    });
    impl_->addEndpoints(*server);
    // Example: a first start(host, 0) gets an ephemeral port such as 43512; after stop(),
    // start(host, 8080) binds 43512 again.
    const int wanted = impl_->port > 0 ? impl_->port : port;
    const int bound = wanted > 0 ? (server->bind_to_port(host, wanted) ? wanted : -1) : server->bind_to_any_port(host);
    if (bound <= 0) return false;
    impl_->port = bound;
    {
        std::lock_guard lock(impl_->stopMutex);
        impl_->stopping = false;
    }
    impl_->listener = std::thread([server] { server->listen_after_bind(); });
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (!server->is_running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Stored before the check so that stop() below finds the server, stops it and joins the
    // listener thread.
    impl_->server = server;
    if (server->is_running()) return true;
    stop();
    return false;
}

void PushApi::stop() {
    if (!impl_->server) return;
    {
        std::lock_guard lock(impl_->stopMutex);
        impl_->stopping = true;
    }
    impl_->stopSignal.notify_all();
    impl_->server->stop();
    if (impl_->listener.joinable()) impl_->listener.join();
    impl_->server.reset();
}

bool PushApi::isRunning() const { return impl_->server != nullptr; }

int PushApi::port() const { return impl_->port; }

PushNetwork& PushApi::network() { return *impl_->network; }

}  // namespace standin
