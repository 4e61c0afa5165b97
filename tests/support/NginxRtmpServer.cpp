/*
 * Runs nginx with the RTMP module as a child process in a folder of its own, serving RTMP, HLS and
 * a stat page on two loopback ports. start uses the caller's folder or makes a temporary one that
 * the object owns and removes. It then tries up to five pairs of free ports. Each launch rewrites
 * the configuration for the current ports, spawns nginx in the foreground and polls the main
 * RunLoop until both ports accept connections. pid_ holds the master's pid, -1 when none runs;
 * stop, restart, freeze and thaw act through it.
 */
#include "NginxRtmpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "platform/base/Paths.h"
#include "platform/base/RunLoop.h"
#include "tests/support/LoopbackPorts.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// Fixed install paths: nginx is spawned without a PATH search, and the module is named in
// load_module.
constexpr const char* kNginx = "/usr/sbin/nginx";
constexpr const char* kRtmpModule = "/usr/lib/nginx/modules/ngx_rtmp_module.so";
constexpr int kLaunchAttempts = 5;

}  // namespace

std::unique_ptr<NginxRtmpServer> NginxRtmpServer::start(const std::string& folder) {
    std::string root = folder;
    bool owns = false;
    if (root.empty()) {
        std::string pattern = base::Paths::temporary() + "/nginx-XXXXXX";
        // mkdtemp rewrites the XXXXXX in the string's own buffer, so pattern then holds the new
        // folder's name.
        if (!mkdtemp(pattern.data())) {
            std::cerr << "NginxRtmpServer: cannot make a folder under " << base::Paths::temporary() << "\n";
            return nullptr;
        }
        root = pattern;
        owns = true;
    }
    // Made before any attempt, so a failed start still stops nginx and removes an owned folder
    // when this pointer is dropped.
    std::unique_ptr<NginxRtmpServer> server(new NginxRtmpServer(root, owns));
    for (int attempt = 0; attempt < kLaunchAttempts; ++attempt) {
        server->rtmpPort_ = loopback::freePort();
        server->httpPort_ = loopback::freePort();
        // Each call releases its port at once, so two calls can return the same one, and both are
        // 0 when none could be had; either way the pair is drawn again.
        if (server->rtmpPort_ == server->httpPort_) continue;
        if (server->launch()) return server;
    }
    std::cerr << "NginxRtmpServer: nginx did not start:\n" << server->errorLog() << "\n";
    return nullptr;
}

NginxRtmpServer::NginxRtmpServer(std::string folder, bool ownsFolder)
    : folder_(std::move(folder)), ownsFolder_(ownsFolder) {}

NginxRtmpServer::~NginxRtmpServer() {
    stop();
    if (ownsFolder_) {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
}

std::string NginxRtmpServer::rtmpBase() const { return "rtmp://127.0.0.1:" + std::to_string(rtmpPort_) + "/live"; }

std::string NginxRtmpServer::rtmpUrl(const std::string& stream) const { return rtmpBase() + "/" + stream; }

// The same bases under a chosen host name, as a JSON object with rtmp_base and hls_base.
nlohmann::json NginxRtmpServer::streamBases(const std::string& host) const {
    return {{"rtmp_base", "rtmp://" + host + ":" + std::to_string(rtmpPort_) + "/live"},
            {"hls_base", "http://" + host + ":" + std::to_string(httpPort_)}};
}

std::string NginxRtmpServer::hlsUrl(const std::string& stream) const {
    // hls_nested gives each stream its own folder under hls/live, served through the location /
    // root.
    return "http://127.0.0.1:" + std::to_string(httpPort_) + "/live/" + stream + "/index.m3u8";
}

std::string NginxRtmpServer::statUrl() const { return "http://127.0.0.1:" + std::to_string(httpPort_) + "/stat"; }

std::vector<std::string> NginxRtmpServer::recordings(const std::string& stream) const {
    std::vector<std::string> files;
    std::error_code error;
    // A missing rec folder sets error and yields no files instead of throwing.
    for (const auto& entry : fs::directory_iterator(folder_ + "/rec", error)) {
        std::string name = entry.path().filename().string();
        // Prefix match on the stream name plus a dash, keeping only .flv files.
        if (name.rfind(stream + "-", 0) == 0 && entry.path().extension() == ".flv") files.push_back(entry.path());
    }
    // record_unique names carry the start time in seconds: name order is start order.
    std::sort(files.begin(), files.end());
    return files;
}

std::string NginxRtmpServer::errorLog() const {
    std::ifstream file(folder_ + "/logs/error.log");
    std::stringstream text;
    text << file.rdbuf();
    std::string all = text.str();
    // Keeps only the last 4000 characters, enough for a failure message.
    return all.size() > 4000 ? all.substr(all.size() - 4000) : all;
}

bool NginxRtmpServer::writeConfig() const {
    // Every folder the configuration names is made first; the first one that cannot be made fails
    // the launch.
    for (const char* sub : {"conf", "logs", "rec", "hls/live", "temp"}) {
        std::error_code error;
        fs::create_directories(folder_ + "/" + sub, error);
        if (error) return false;
    }
    std::ofstream conf(folder_ + "/conf/nginx.conf", std::ios::trunc);
    const std::string& d = folder_;
    // daemon off keeps the master as the spawned child, so pid_ and waitpid follow it. record all
    // with record_unique writes one time-stamped .flv per publish into rec. HLS uses 1 s fragments
    // in a 6 s playlist. The temp paths point the http module at this folder.
    conf << "load_module " << kRtmpModule << ";\n"
         // Workers of a root master would switch to an unprivileged user that cannot write here.
         << (geteuid() == 0 ? "user root;\n" : "")
         << "daemon off;\n"
            "master_process on;\n"
            "worker_processes 1;\n"
         << "pid " << d << "/logs/nginx.pid;\n"
         << "error_log " << d << "/logs/error.log info;\n"
         << "events { worker_connections 256; }\n"
         << "rtmp {\n"
            "  server {\n"
            "    listen 127.0.0.1:" << rtmpPort_ << ";\n"
         << "    chunk_size 4096;\n"
            "    application live {\n"
            "      live on;\n"
            "      idle_streams off;\n"
            "      drop_idle_publisher 5s;\n"
            // Players get the publisher's own onMetaData, so tests can read it back live.
            "      meta copy;\n"
            "      record all;\n"
            "      record_path " << d << "/rec;\n"
         << "      record_unique on;\n"
            "      hls on;\n"
            "      hls_path " << d << "/hls/live;\n"
         << "      hls_nested on;\n"
            "      hls_fragment 1s;\n"
            "      hls_playlist_length 6s;\n"
            "    }\n"
            "  }\n"
            "}\n"
            "http {\n"
            "  access_log off;\n"
            "  client_body_temp_path " << d << "/temp/body;\n"
         << "  proxy_temp_path " << d << "/temp/proxy;\n"
         << "  fastcgi_temp_path " << d << "/temp/fastcgi;\n"
         << "  uwsgi_temp_path " << d << "/temp/uwsgi;\n"
         << "  scgi_temp_path " << d << "/temp/scgi;\n"
         << "  types { application/vnd.apple.mpegurl m3u8; video/mp2t ts; }\n"
            "  server {\n"
            "    listen 127.0.0.1:" << httpPort_ << ";\n"
         << "    location /stat { rtmp_stat all; }\n"
            "    location / { root " << d << "/hls; add_header Cache-Control no-cache; }\n"
         << "  }\n"
            "}\n";
    return static_cast<bool>(conf);
}

bool NginxRtmpServer::launch() {
    // Rewritten on every launch, so a retry in start listens on its new ports.
    if (!writeConfig()) return false;
    std::string prefix = folder_ + "/";
    std::string conf = folder_ + "/conf/nginx.conf";
    std::string errorLog = folder_ + "/logs/error.log";
    std::string output = folder_ + "/logs/output.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // -p sets the prefix that relative paths resolve against; -e sets the error log used before
    // the configuration is read.
    const char* argv[] = {kNginx, "-p", prefix.c_str(), "-c", conf.c_str(), "-e", errorLog.c_str(), nullptr};
    pid_t pid = -1;
    int failed = posix_spawn(&pid, kNginx, &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // A failed spawn leaves pid_ as it was.
    if (failed != 0) return false;
    pid_ = pid;
    if (waitUntilListening(10.0)) return true;
    // Stops a master that runs but never opened both ports; when it exited, waitUntilListening
    // already cleared pid_ and stop returns at once.
    stop();
    return false;
}

bool NginxRtmpServer::waitUntilListening(double seconds) {
    bool exited = false;
    bool listening = base::RunLoop::main().runUntil(
        [&] {
            // waitpid has reaped the master here, so pid_ is cleared and no later wait or signal
            // uses the old pid.
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                exited = true;  // most likely a port another process took meanwhile
                pid_ = -1;
                return true;
            }
            // Both ports must answer, since tests use either.
            return loopback::acceptsConnections(rtmpPort_) && loopback::acceptsConnections(httpPort_);
        },
        seconds);
    // An exit ends the wait early but counts as failure.
    return listening && !exited;
}

bool NginxRtmpServer::waitForExit(double seconds) {
    // True only when the master exited and was reaped within seconds.
    return base::RunLoop::main().runUntil([&] { return waitpid(pid_, nullptr, WNOHANG) == pid_; }, seconds);
}

// Escalates: SIGQUIT lets nginx finish gracefully, SIGTERM quickly, SIGKILL at once, each followed
// by its own wait.
bool NginxRtmpServer::stop() { return stopWith({SIGQUIT, SIGTERM, SIGKILL}); }

bool NginxRtmpServer::stopWith(std::initializer_list<int> signals) {
    if (pid_ <= 0) return true;
    // A frozen master and workers cannot act on a signal, so they are continued first.
    thaw();
    for (int signal : signals) {
        kill(pid_, signal);
        // Three seconds per signal and five after SIGKILL; pid_ stays set when even SIGKILL did
        // not end it.
        if (waitForExit(signal == SIGKILL ? 5.0 : 3.0)) {
            pid_ = -1;
            return true;
        }
    }
    return false;
}

void NginxRtmpServer::signalAll(int signal) {
    if (pid_ <= 0) return;
    kill(pid_, signal);
    // Workers are the master's children.
    std::error_code error;
    // When /proc cannot be read, error is set and only the master got the signal.
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // "pid (name) state ppid ...": the name may hold blanks and parentheses.
        size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 1));
        std::string state;
        pid_t parent = 0;
        // stoi reads the pid at the line's start and stops at the blank before the name.
        if (rest >> state >> parent && parent == pid_) kill(std::stoi(line), signal);
    }
}

// SIGSTOP holds master and workers without ending them; their sockets stay open until thaw or
// stop.
void NginxRtmpServer::freeze() { signalAll(SIGSTOP); }

void NginxRtmpServer::thaw() { signalAll(SIGCONT); }

bool NginxRtmpServer::restart() {
    // Skips SIGQUIT's graceful wait. launch keeps the same ports and rewrites the configuration,
    // with no further attempt if another process took one.
    if (!stopWith({SIGTERM, SIGKILL})) return false;
    return launch();
}
