/*
 * Runs a test mosquitto broker as a child process and drives it through its command-line tools.
 * start makes the certificates, password file and ACL once, then tries up to three free ports,
 * writing the configuration and launching for each. A launch counts as ready only after a real
 * login. Helper programs are spawned with output appended to tools.log, waited for under a
 * deadline, and judged by exit status 0. The folder, port_ and pid_ are the shared state: pid_
 * above 0 means a broker child runs, and restart, stop and addUser's SIGHUP depend on it.
 */
#include "tests/support/MosquittoServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/base/Config.h"
#include "platform/base/Crypto.h"
#include "tests/support/LoopbackPorts.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Ports tried by start; a failed launch is stopped before the next free port is asked for.
constexpr int kStartAttempts = 3;

// A steady-clock deadline; duration_cast turns fractional seconds such as 0.5 into clock ticks.
Clock::time_point deadlineAfter(double seconds) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Starts argv[0], found through PATH, with stdin on /dev/null and stdout and stderr appended to
// logFile. Returns the pid, or -1 when posix_spawnp fails.
pid_t spawn(const std::vector<std::string>& argv, const std::string& logFile) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // Order matters: the log file must already be on stdout when stderr is made a copy of it.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    int result = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return result == 0 ? pid : -1;
}

// Waits for the child; kills it when the deadline passes. True when it exited with status 0.
bool waitForExit(pid_t pid, double timeoutSeconds) {
    auto deadline = deadlineAfter(timeoutSeconds);
    int status = 0;
    for (;;) {
        // Polls with WNOHANG every 5 ms instead of blocking, so the deadline can be checked; a
        // waitpid error counts as failure.
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (done < 0) return false;
        // Past the deadline the child is killed and reaped, so no zombie is left, and the run
        // counts as failed.
        if (Clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// False when the program could not start, ran past its time (20 seconds by default), or exited
// non-zero.
bool runProgram(const std::vector<std::string>& argv, const std::string& logFile, double timeoutSeconds = 20) {
    pid_t pid = spawn(argv, logFile);
    return pid > 0 && waitForExit(pid, timeoutSeconds);
}

bool writeFile(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::trunc);
    file << text;
    return static_cast<bool>(file);
}

}  // namespace

std::vector<std::string> MosquittoServer::defaultHostNames() {
    return {"localhost", "mqtt.zorvik.localhost", "stream.zorvik.localhost"};
}

MosquittoServer::MosquittoServer() {
    char pattern[] = "/tmp/zorvik-mosquitto-XXXXXX";
    // mkdtemp fills in the XXXXXX; on failure directory_ stays empty and start returns false at
    // once.
    if (mkdtemp(pattern)) directory_ = pattern;
}

MosquittoServer::~MosquittoServer() {
    // The broker is stopped before its folder is removed; removal errors are ignored.
    stop();
    if (!directory_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }
}

std::string MosquittoServer::path(const std::string& name) const { return directory_ + "/" + name; }

std::string MosquittoServer::caFile() const { return path("ca.pem"); }

std::string MosquittoServer::unrelatedCaFile() const { return path("other-ca.pem"); }

std::string MosquittoServer::log() const {
    std::ifstream file(path("mosquitto.log"));
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

bool MosquittoServer::start() {
    // Certificates, password file and ACL are made once per start and shared by every port
    // attempt; only the configuration names the port.
    if (directory_.empty() || !makeCertificates()) return false;
    auto tools = path("tools.log");
    // -c creates the password file anew, holding only the service user; addUser later adds to it.
    if (!runProgram({"mosquitto_passwd", "-c", "-b", path("passwd"), kServiceUser, servicePassword()}, tools)) return false;
    // %u is replaced by the logged-in user, so user 42 may use cam/42/#; the service user's own
    // block grants all of cam/#.
    std::string acl = "pattern readwrite cam/%u/#\n\nuser " + std::string(kServiceUser) + "\ntopic readwrite cam/#\n";
    if (!writeFile(path("acl"), acl)) return false;
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        port_ = loopback::freePort();
        // freePort's 0 skips launch. A broker that loses its port fails launch, and the next
        // attempt takes a new port.
        if (port_ > 0 && writeConfiguration() && launch()) return true;
        stop();
    }
    return false;
}

bool MosquittoServer::makeCertificates() {
    auto tools = path("tools.log");
    // Each CA is a self-signed P-256 certificate with an unencrypted key (-nodes), valid for two
    // days.
    auto makeCa = [&](const std::string& name, const std::string& subject) {
        return runProgram({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                           "-nodes", "-keyout", path(name + ".key"), "-out", path(name + ".pem"), "-days", "2",
                           "-subj", subject},
                          tools);
    };
    std::string names = "subjectAltName=IP:127.0.0.1";
    for (const auto& host : defaultHostNames()) names += ",DNS:" + host;
    // Runs in order and stops at the first failure: both CAs, the extension file, the server key
    // and request, then the server certificate signed by ca. So other-ca signs nothing here.
    return makeCa("ca", "/CN=Zorvik Test CA") && makeCa("other-ca", "/CN=Zorvik Unrelated CA") &&
           writeFile(path("server.ext"), names + "\n") &&
           runProgram({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                       "-keyout", path("server.key"), "-out", path("server.csr"), "-subj", "/CN=localhost"},
                      tools) &&
           runProgram({"openssl", "x509", "-req", "-in", path("server.csr"), "-CA", path("ca.pem"), "-CAkey",
                       path("ca.key"), "-CAcreateserial", "-out", path("server.pem"), "-days", "2", "-extfile",
                       path("server.ext")},
                      tools);
}

bool MosquittoServer::writeConfiguration() {
    // No trailing comments: mosquitto would take them as part of the value.
    std::string config = "per_listener_settings false\n"
                         "persistence false\n"
                         "allow_anonymous false\n"
                         "user root\n"
                         "log_dest stderr\n"
                         "password_file " + path("passwd") + "\n"
                         "acl_file " + path("acl") + "\n"
                         "listener " + std::to_string(port_) + " 127.0.0.1\n"
                         "cafile " + caFile() + "\n"
                         "certfile " + path("server.pem") + "\n"
                         "keyfile " + path("server.key") + "\n";
    return writeFile(path("mosquitto.conf"), config);
}

// The port opens before the broker installs its signal handlers, and a SIGHUP in between would
// end it: ready means a login went through the main loop.
bool MosquittoServer::launch() {
    // launch reuses the configuration already written, which is why restart comes back on the same
    // port.
    pid_ = spawn({"mosquitto", "-c", path("mosquitto.conf")}, path("mosquitto.log"));
    // The login check comes after the port opens, so true means the broker's main loop is running
    // and a SIGHUP is handled.
    return pid_ > 0 && waitUntilAccepting(10) && loginWorks(kServiceUser, servicePassword());
}

bool MosquittoServer::waitUntilAccepting(double seconds) const {
    auto deadline = deadlineAfter(seconds);
    while (Clock::now() < deadline) {
        int status = 0;
        // An exited child is reaped here and the wait ends at once instead of running to the
        // deadline.
        if (waitpid(pid_, &status, WNOHANG) == pid_) return false;  // it gave up (port taken)
        if (loopback::acceptsConnections(port_)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void MosquittoServer::stop() {
    // Does nothing without a broker, so start's retries and the destructor may call it freely.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    waitForExit(pid_, 5);  // kills it when it lingers
    // Cleared in every case, so isRunning turns false and restart is allowed.
    pid_ = -1;
}

void MosquittoServer::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    // Reaped at once, so no zombie is left under the old pid.
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

bool MosquittoServer::restart() {
    // Refuses while a broker runs; after stop or kill it relaunches with the same port and files.
    if (pid_ > 0) return false;
    return launch();
}

bool MosquittoServer::addUser(const std::string& user, const std::string& password) {
    // Without -c, mosquitto_passwd adds or replaces the user in the existing file.
    if (!runProgram({"mosquitto_passwd", "-b", path("passwd"), user, password}, path("tools.log"))) return false;
    // With no broker running, the file is still updated but the login wait below fails; a later
    // restart reads the new file.
    if (pid_ > 0) ::kill(pid_, SIGHUP);
    // The reload happens in the broker's own loop: wait until the login works.
    auto deadline = deadlineAfter(10);
    // Retries every 20 ms for up to 10 seconds; each try is a full mosquitto_pub login with its
    // own 5-second limit.
    while (Clock::now() < deadline) {
        if (loginWorks(user, password)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void MosquittoServer::configureClients(const std::string& passwordSalt) const {
    auto& config = base::Config::shared();
    // One of the names the server certificate carries, so clients check the certificate against
    // it.
    config.set(base::ConfigKey::kMqttHost, "mqtt.zorvik.localhost");
    config.set(base::ConfigKey::kMqttPort, port_);
    config.set(base::ConfigKey::kExtraCaFile, caFile());
    config.set(base::ConfigKey::kMqttPasswordSalt, passwordSalt);
}

bool MosquittoServer::addCameraCode(const std::string& code, const std::string& salt) {
    // Example: code "abc" with salt "xy" gets the password sha1Hex("abcxy").
    return addUser(code, base::crypto::sha1Hex(code + salt));
}

// A zero exit needs a TLS handshake checked against caFile and an accepted login. The topic lies
// under the user's own ACL pattern.
bool MosquittoServer::loginWorks(const std::string& user, const std::string& password) const {
    // An empty, non-retained message on a topic nobody listens to.
    return runProgram({"mosquitto_pub", "-h", "127.0.0.1", "-p", std::to_string(port_), "--cafile", caFile(), "-u",
                       user, "-P", password, "-t", "cam/" + user + "/harness", "-n"},
                      path("tools.log"), 5);
}

std::optional<std::string> MosquittoServer::retainedMessage(const std::string& topic) const {
    const std::string output = path("retained.out");
    // spawn appends to its output file, so output left by an earlier call is removed first.
    std::filesystem::remove(output);
    // Retained messages come at once: a second without one means none.
    if (!runProgram({"mosquitto_sub", "-h", "127.0.0.1", "-p", std::to_string(port_), "--cafile", caFile(), "-u",
                     kServiceUser, "-P", servicePassword(), "-t", topic, "-C", "1", "-W", "1", "--retained-only"},
                    output, 5)) {
        // Any non-zero exit or timeout of mosquitto_sub gives none.
        return std::nullopt;
    }
    std::ifstream file(output);
    std::string message((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    while (!message.empty() && message.back() == '\n') message.pop_back();
    return message;
}

bool MosquittoServer::publishAsService(const std::string& topic, const std::string& message, bool retained) {
    std::vector<std::string> argv = {"mosquitto_pub", "-h", "127.0.0.1", "-p", std::to_string(port_), "--cafile",
                                     caFile(), "-u", kServiceUser, "-P", servicePassword(), "-t", topic};
    // One argument may hold at most 128 KiB: a longer message goes through a file.
    if (message.size() > 64 * 1024) {
        // The temporary stream closes at the end of this statement, so the file is complete before
        // mosquitto_pub reads it with -f.
        std::ofstream(path("message"), std::ios::binary | std::ios::trunc) << message;
        argv.insert(argv.end(), {"-f", path("message")});
    } else {
        argv.insert(argv.end(), {"-m", message});
    }
    // -r makes the broker keep the message as the topic's retained one.
    if (retained) argv.push_back("-r");
    return runProgram(argv, path("tools.log"), 5);
}
