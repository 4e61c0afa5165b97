#include "tests/support/LoopbackHttpsServer.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include <httplib.h>

#include "platform/base/Paths.h"

namespace {

// Quotes each argument in single quotes and appends both output streams to the log; true only when
// the shell command exits with 0.
bool run(const std::vector<std::string>& arguments, const std::string& log) {
    std::string command;
    for (const auto& argument : arguments) command += "'" + argument + "' ";
    return std::system((command + ">>'" + log + "' 2>&1").c_str()) == 0;
}

}  // namespace

struct LoopbackHttpsServer::Impl {
    std::string folder;
    std::string directory;  // certificates
    std::unique_ptr<httplib::SSLServer> server;
    std::thread thread;
    int port = -1;
    std::mutex mutex;
    std::map<std::string, Reply> replies;
    // Counted for every GET, whether it is answered by a scripted reply, a file or a 404.
    std::map<std::string, int> requests;

    std::string path(const std::string& name) const { return directory + "/" + name; }

    // Three steps, each run only if the one before succeeded: a self-signed CA, a server key with
    // a signing request, and the server certificate signed by that CA with the subjectAltName
    // names. All keys are P-256 without a passphrase, and both certificates last two days.
    bool makeCertificates() {
        const std::string log = path("openssl.log");
        const std::vector<std::string> key = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
        auto with = [](std::vector<std::string> head, const std::vector<std::string>& tail) {
            head.insert(head.end(), tail.begin(), tail.end());
            return head;
        };
        std::ofstream(path("server.ext"))
            << "subjectAltName=IP:127.0.0.1,DNS:localhost,DNS:zorvik.localhost,DNS:stream.zorvik.localhost\n";
        return run(with(with({"openssl", "req", "-x509"}, key),
                        {"-keyout", path("ca.key"), "-out", path("ca.pem"), "-days", "2", "-subj", "/CN=Zorvik Test HTTPS CA"}),
                   log) &&
               run(with(with({"openssl", "req"}, key),
                        {"-keyout", path("server.key"), "-out", path("server.csr"), "-subj", "/CN=localhost"}),
                   log) &&
               run({"openssl", "x509", "-req", "-in", path("server.csr"), "-CA", path("ca.pem"), "-CAkey", path("ca.key"),
                    "-CAcreateserial", "-out", path("server.pem"), "-days", "2", "-extfile", path("server.ext")},
                   log);
    }

    // The count and the reply lookup happen under the lock; file serving runs after it is
    // released.
    void serve(const httplib::Request& request, httplib::Response& response) {
        {
            std::lock_guard lock(mutex);
            ++requests[request.path];
            if (auto it = replies.find(request.path); it != replies.end()) {
                response.status = it->second.status;
                std::string type = "text/plain";
                for (const auto& [name, value] : it->second.headers) {
                    // Content-Type is held back and passed to set_content, which sets that header
                    // itself; a reply without one is sent as text/plain.
                    if (name == "Content-Type") {
                        type = value;
                    } else {
                        response.set_header(name, value);
                    }
                }
                response.set_content(it->second.body, type);
                return;
            }
        }
        const std::string name = request.path.substr(1);
        std::ifstream file(folder + "/" + name, std::ios::binary);
        // No folder, an empty name, any ".." in the name, or a file that will not open each give a
        // bare 404.
        if (folder.empty() || name.empty() || name.find("..") != std::string::npos || !file) {
            response.status = 404;
            return;
        }
        std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // Only ".m3u8" names get the playlist type; every other file is sent as an MPEG-TS
        // segment.
        response.set_content(bytes, name.ends_with(".m3u8") ? "application/vnd.apple.mpegurl" : "video/mp2t");
    }
};

LoopbackHttpsServer::LoopbackHttpsServer(std::string folder) : impl_(std::make_unique<Impl>()) {
    impl_->folder = std::move(folder);
}

LoopbackHttpsServer::~LoopbackHttpsServer() {
    // Stop comes before join, because listen_after_bind returns only after stop; the certificate
    // folder goes last.
    if (impl_->server) impl_->server->stop();
    if (impl_->thread.joinable()) impl_->thread.join();
    if (!impl_->directory.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(impl_->directory, ignored);
    }
}

bool LoopbackHttpsServer::start() {
    std::string pattern = base::Paths::temporary() + "/https-XXXXXX";
    if (!mkdtemp(pattern.data())) return false;
    impl_->directory = pattern;
    // A failure here leaves the folder in place, and the destructor removes it.
    if (!impl_->makeCertificates()) return false;
    impl_->server = std::make_unique<httplib::SSLServer>(impl_->path("server.pem").c_str(),
                                                         impl_->path("server.key").c_str());
    if (!impl_->server->is_valid()) return false;
    // No connection outlives its request: stopping never waits for an idle client.
    impl_->server->set_keep_alive_max_count(1);
    // The ".*" pattern routes every GET path through serve; no other method is routed.
    impl_->server->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        impl_->serve(request, response);
    });
    impl_->port = impl_->server->bind_to_any_port("127.0.0.1");
    if (impl_->port <= 0) return false;
    impl_->thread = std::thread([this] { impl_->server->listen_after_bind(); });
    // Waits up to 500 × 10 ms = 5 s for the listening thread to come up.
    for (int wait = 0; wait < 500 && !impl_->server->is_running(); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return impl_->server->is_running();
}

void LoopbackHttpsServer::reply(const std::string& path, Reply reply) {
    std::lock_guard lock(impl_->mutex);
    // A later reply for the same path replaces the earlier one.
    impl_->replies[path] = std::move(reply);
}

int LoopbackHttpsServer::requests(const std::string& path) const {
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->requests.find(path);
    return it == impl_->requests.end() ? 0 : it->second;
}

int LoopbackHttpsServer::port() const { return impl_->port; }

std::string LoopbackHttpsServer::url(const std::string& path, const std::string& host) const {
    return "https://" + host + ":" + std::to_string(impl_->port) + path;
}

std::string LoopbackHttpsServer::caFile() const { return impl_->path("ca.pem"); }
