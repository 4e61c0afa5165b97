#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/link/QZMqttSync.h"
#include "platform/base/Config.h"
#include "standin/StandinServer.h"
#include "tests/standin/HeardOnLink.h"
#include "tests/support/ManualClockTest.h"
#include "tests/support/MosquittoServer.h"

// The process environment, copied into each child's environment ahead of the extra entries.
extern char** environ;

namespace {

using namespace std::chrono_literals;

// The stand-in binary as a child process, its stdout and stderr on one pipe, with this process's
// environment and the extra "NAME=value" entries. Every wait is bounded; a child still running at
// the end is killed.
class StandinProcess {
public:
    // The child's stdout and stderr both go to the pipe's write end, and the child closes the read
    // end. If pipe() fails, nothing is spawned and started() stays false.
    explicit StandinProcess(const std::vector<std::string>& arguments,
                            std::vector<std::string> extraEnvironment = {}) {
        int fds[2];
        if (pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);

        // posix_spawn gets pointers into these strings, so argv and extraEnvironment must stay
        // alive until the call returns; both do, for the whole constructor.
        std::vector<std::string> argv = {ZORVIK_STANDIN_BINARY};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<char*> pointers;
        for (auto& argument : argv) pointers.push_back(argument.data());
        pointers.push_back(nullptr);

        std::vector<char*> environment;
        for (char** entry = environ; *entry; ++entry) environment.push_back(*entry);
        for (auto& entry : extraEnvironment) environment.push_back(entry.data());
        environment.push_back(nullptr);

        if (posix_spawn(&pid_, ZORVIK_STANDIN_BINARY, &actions, nullptr, pointers.data(), environment.data()) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        // The parent closes its copy of the write end so read() reports end of file once the child
        // exits; otherwise restOfOutput would wait out its whole timeout.
        close(fds[1]);
        output_ = fds[0];
        // glibc 2.36 declares pidfd_open() without C linkage, so go through syscall().
        if (pid_ > 0) pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    }

    // A child not reaped by waitForExit is killed and then reaped, so neither a running process
    // nor a zombie outlives the object.
    ~StandinProcess() {
        if (pid_ > 0 && !exitStatus_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (pidfd_ >= 0) close(pidfd_);
        if (output_ >= 0) close(output_);
    }

    // The pidfd is required as well, since waitForExit polls it.
    bool started() const { return pid_ > 0 && pidfd_ >= 0; }
    void signal(int number) const { kill(pid_, number); }

    // Returns one line without its newline and keeps the rest buffered; the deadline covers all
    // the reads together. For example, with "a\nb" buffered it returns "a" and leaves "b". It
    // returns nothing if the time runs out or the output ends before a newline.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (buffered_.find('\n') == std::string::npos) {
            if (!readSome(deadline)) return std::nullopt;
        }
        const auto end = buffered_.find('\n');
        std::string line = buffered_.substr(0, end);
        buffered_.erase(0, end + 1);
        return line;
    }

    // Everything written until the child closed its output (or the time ran out).
    std::string restOfOutput(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (readSome(deadline)) {
        }
        // Empties the buffer, handing back whatever arrived even when the deadline ended the
        // reading.
        return std::exchange(buffered_, {});
    }

    // The exit code, or nothing when the child did not exit normally in time.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout) {
        // The pidfd becomes readable when the child exits. On timeout the child is not reaped, so
        // the destructor still kills it. A child ended by a signal is reaped and recorded but
        // yields no exit code.
        pollfd watch{pidfd_, POLLIN, 0};
        if (poll(&watch, 1, static_cast<int>(timeout.count())) != 1) return std::nullopt;
        int status = 0;
        if (waitpid(pid_, &status, 0) != pid_) return std::nullopt;
        exitStatus_ = status;
        return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
    }

private:
    // Appends at most one 4096-byte read. Returns false when the deadline has passed, poll times
    // out or fails, or read hits end of file or an error.
    bool readSome(std::chrono::steady_clock::time_point deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd watch{output_, POLLIN, 0};
        if (left.count() <= 0 || poll(&watch, 1, static_cast<int>(left.count())) != 1) return false;
        char chunk[4096];
        const ssize_t count = read(output_, chunk, sizeof(chunk));
        if (count <= 0) return false;
        buffered_.append(chunk, static_cast<size_t>(count));
        return true;
    }

    pid_t pid_ = -1;
    int pidfd_ = -1;
    int output_ = -1;
    std::string buffered_;
    // Set once the child is reaped; from then on the destructor neither kills nor waits.
    std::optional<int> exitStatus_;
};

// Each test works in a fresh mkdtemp directory, removed in TearDown before the base class's own
// teardown runs. loop() from RealClockTest drives the broker test.
class StandinBinaryTest : public RealClockTest {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "standin-binary-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::filesystem::remove_all(dir_);
        RealClockTest::TearDown();
    }

    // Gives 0 when the file is missing or holds no number, which the callers' ASSERT_GT catches.
    // The tests read it only after the first start-up line, so they rely on the file existing by
    // then.
    static int portFrom(const std::filesystem::path& portFile) {
        int port = 0;
        std::ifstream(portFile) >> port;
        return port;
    }

    std::filesystem::path dir_;
};

TEST_F(StandinBinaryTest, ServesOnThePortItWritesUntilTerminated) {
    const auto portFile = dir_ / "port";
    // Port 0 asks for an ephemeral port; the test learns the bound one from the port file.
    StandinProcess process({"--config", ZORVIK_TEST_CONFIG, "--db", (dir_ / "standin.db").string(), "--port", "0",
                            "--port-file", portFile.string(), "--hls-base", "http://stream.zorvik.localhost:8080"});
    ASSERT_TRUE(process.started());

    const auto line = process.readLine(5000ms);
    ASSERT_TRUE(line);
    const int port = portFrom(portFile);
    ASSERT_GT(port, 0);
    // The child reads the same file and environment as this process's configuration.
    const std::string domain = base::Config::shared().string(base::ConfigKey::kWebDomain);
    EXPECT_EQ(*line, "zorvik-standin listening on http://" + domain + ":" + std::to_string(port));
    // Without a broker password, the second start-up line says nothing is published.
    EXPECT_EQ(process.readLine(5000ms), "zorvik-standin publishes nothing: no broker password configured");
    const auto push = process.readLine(5000ms);
    ASSERT_TRUE(push);
    // rfind at position 0 is a prefix check, because the push network's port is not known
    // beforehand.
    EXPECT_EQ(push->rfind("zorvik-standin push network on http://" + domain + ":", 0), 0u) << *push;

    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(2s);
    client.set_read_timeout(3s);
    auto result = client.Get("/api/check_code.php?code=ABCD2345");
    ASSERT_TRUE(result);
    EXPECT_EQ(nlohmann::json::parse(result->body), (nlohmann::json{{"code", "ABCD2345"}, {"status", "success"}}));
    // Its operator puts a camera on WebRTC through its own media peer.
    auto steered = client.Post("/operator/camera_transport", httplib::Params{{"code", "ABCD2345"}, {"video_transport", "webrtc"}});
    ASSERT_TRUE(steered);
    EXPECT_EQ(nlohmann::json::parse(steered->body), (nlohmann::json{{"code", "0"}}));
    auto record = client.Get("/api/get_info.php?code=ABCD2345");
    ASSERT_TRUE(record);
    const auto fields = nlohmann::json::parse(record->body)["data"][0];
    EXPECT_EQ(fields["video_transport"], "webrtc");
    EXPECT_EQ(fields["hls_base"], "http://stream.zorvik.localhost:8080") << "the HLS base it was given, for every code it confirms";
    EXPECT_EQ(fields["webrtc_base"].get<std::string>().rfind("http://stream.zorvik.localhost:", 0), 0u) << fields;

    process.signal(SIGTERM);
    EXPECT_EQ(process.waitForExit(5000ms), 0);
    // After SIGTERM the child exits with 0, removes its port file and keeps the database.
    EXPECT_FALSE(std::filesystem::exists(portFile));
    EXPECT_TRUE(std::filesystem::exists(dir_ / "standin.db"));
    const std::string salt = base::Config::shared().secret(base::ConfigKey::kRequestTokenSalt);
    ASSERT_FALSE(salt.empty());
    // Everything the child wrote up to its exit is searched for the configured salt.
    EXPECT_EQ(process.restOfOutput(2000ms).find(salt), std::string::npos);
}

TEST_F(StandinBinaryTest, LogPrintsARedactedLinePerRequestAndServesTheNamedUploads) {
    const auto portFile = dir_ / "port";
    std::filesystem::create_directories(dir_ / "files");
    std::ofstream(dir_ / "files" / "message.m4a") << "voice";
    StandinProcess process({"--config", ZORVIK_TEST_CONFIG, "--uploads", (dir_ / "files").string(), "--log",
                            "--port-file", portFile.string()});
    ASSERT_TRUE(process.started());
    // The three start-up lines are skipped, so the following lines are the per-request log.
    for (int line = 0; line < 3; ++line) ASSERT_TRUE(process.readLine(5000ms)) << "start-up line " << line;
    const int port = portFrom(portFile);
    ASSERT_GT(port, 0);

    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(2s);
    client.set_read_timeout(3s);
    auto served = client.Get("/uploads/message.m4a");
    ASSERT_TRUE(served);
    EXPECT_EQ(served->body, "voice");
    // Only some reply is required here; the log line below shows the token and password values
    // replaced and the 403 the request was answered with.
    ASSERT_TRUE(client.Get("/api/check_code.php?code=ABCD2345&user_id=u1&token=t0ken&password=pw"));

    EXPECT_EQ(process.readLine(5000ms), "GET /uploads/message.m4a -> 200");
    EXPECT_EQ(process.readLine(5000ms),
              "GET /api/check_code.php?code=ABCD2345&user_id=u1&token=<redacted>&password=<redacted> -> 403");
    process.signal(SIGTERM);
    EXPECT_EQ(process.waitForExit(5000ms), 0);
}

// The broker's password reaches the binary through the environment alone and never its output.
TEST_F(StandinBinaryTest, PublishesCommandsOnTheBrokerItIsPointedAt) {
    // The broker accepts this camera code with this salt, and the monitor connects with the same
    // salt after configureClients.
    constexpr const char* kCode = "B1NC0DE7";
    constexpr const char* kSalt = "zv_mqtt_test1";
    MosquittoServer broker;
    ASSERT_TRUE(broker.start()) << broker.log();
    ASSERT_TRUE(broker.addCameraCode(kCode, kSalt));
    const auto portFile = dir_ / "port";
    StandinProcess process({"--config", ZORVIK_TEST_CONFIG, "--port-file", portFile.string(), "--mqtt-port",
                            std::to_string(broker.port()), "--mqtt-ca", broker.caFile()},
                           {"ZORVIK_MQTT_SERVICE_PASSWORD=" + broker.servicePassword()});
    ASSERT_TRUE(process.started());
    ASSERT_TRUE(process.readLine(5000ms));
    EXPECT_EQ(process.readLine(5000ms),
              "zorvik-standin publishes on mqtt.zorvik.localhost:" + std::to_string(broker.port()) + " as svc");
    ASSERT_TRUE(process.readLine(5000ms)) << "the push network's address";
    const int port = portFrom(portFile);
    ASSERT_GT(port, 0);

    broker.configureClients(kSalt);
    auto monitor = QZMqttSync::create(QZMqttSync::brokerStreams());
    HeardOnLink heard(*monitor);
    monitor->startMonitorWithCode(kCode);
    // The request is sent only after the monitor is connected, so the published record has a
    // listener.
    ASSERT_TRUE(loop().runUntil([&] { return monitor->isConnected(); }, 10));

    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(2s);
    client.set_read_timeout(3s);
    ASSERT_TRUE(client.Get(std::string("/api/send_torch.php?code=") + kCode + "&enabled=1"));
    // send_torch.php with enabled=1 reaches the camera's link as a record whose torch is "1".
    EXPECT_TRUE(loop().runUntil([&] { return heard.lastRecordHas({{"torch", "1"}}); }, 10));
    monitor->stop();

    process.signal(SIGTERM);
    EXPECT_EQ(process.waitForExit(5000ms), 0);
    EXPECT_EQ(process.restOfOutput(2000ms).find(broker.servicePassword()), std::string::npos);
}

TEST_F(StandinBinaryTest, TakenPortExitsWithAFailure) {
    standin::StandinServer holder;
    // holder binds a port in this process. The child told to use the same port exits with 1, apart
    // from the 2 used for argument errors.
    ASSERT_TRUE(holder.start());
    StandinProcess process({"--config", ZORVIK_TEST_CONFIG, "--port", std::to_string(holder.port())});
    ASSERT_TRUE(process.started());
    EXPECT_EQ(process.waitForExit(5000ms), 1);
}

TEST_F(StandinBinaryTest, BadArgumentsExitWithUsage) {
    // Each case must be refused. They are: a port out of range or not a number, --verbose, a flag
    // missing its value, an extra value after --log, an MQTT port of 0 (unlike --port 0), and the
    // password, password-file and broker-pid flags.
    const std::vector<std::vector<std::string>> cases = {
        {"--port", "99999"}, {"--port", "80x"}, {"--verbose", "1"}, {"--db"}, {"--log", "1"},
        {"--mqtt-port", "0"}, {"--mqtt-port"}, {"--mqtt-password", "p"},
        {"--mqtt-passwd-file", "/tmp/p"}, {"--mqtt-broker-pid", "0"}, {"--hls-base"}};
    for (const auto& arguments : cases) {
        // The trace names the flag and its first value, if any, so a failure shows which case it
        // came from.
        SCOPED_TRACE(arguments.front() + (arguments.size() > 1 ? " " + arguments[1] : ""));
        StandinProcess process(arguments);
        ASSERT_TRUE(process.started());
        EXPECT_EQ(process.waitForExit(5000ms), 2);
        EXPECT_NE(process.restOfOutput(2000ms).find("usage: zorvik-standin"), std::string::npos);
    }
}

}  // namespace
