/*
 * Runs the zorvik executable as a child process and checks from outside what it stores, journals,
 * prints and sends to a service. ZorvikAgainstService gives each test a fresh StandinServer and an
 * emptied temporary folder. Its start() builds the command line and environment so that the
 * child's data directory, configuration and service addresses all lead into that folder and that
 * server; helpers then read back the stored defaults, the journal events and the request counts.
 * ZorvikAgainstASilentService points the child instead at a SilentService, a loopback listener
 * that holds connections unanswered until released, and passes the person's actions through a
 * commands file that the child reads. Every wait runs on the real main run loop, bounded by
 * kExitWait.
 */
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/base/Paths.h"
#include "standin/StandinServer.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/JournalEvents.h"
#include "tests/support/ManualClockTest.h"

namespace {

namespace fs = std::filesystem;
// Bound passed to every waitForExit and runUntil in this file, so a child that hangs fails its
// test instead of blocking the run.
constexpr double kExitWait = 20;

class ZorvikAgainstService : public RealClockTest {
protected:
    void SetUp() override {
        server_ = std::make_unique<standin::StandinServer>();
        ASSERT_TRUE(server_->start());
        // The folder is removed before it is created, so files left by an earlier run cannot seed
        // the phone's state.
        folder_ = fs::path(base::Paths::temporary()) / ("zorvik-process-" + std::to_string(++runs_));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override {
        // The server is stopped before the folder is removed.
        server_->stop();
        fs::remove_all(folder_);
        RealClockTest::TearDown();
    }

    // `runner`: a program and its arguments that run zorvik (none: zorvik itself).
    std::unique_ptr<ChildProcess> start(std::vector<std::string> arguments, std::vector<std::string> runner = {}) {
        // The runner is inserted in front of the executable, then --data-dir goes last. For
        // example, runner {"setpriv", "--bounding-set=..."} with {"--seconds", "1"} gives: setpriv
        // --bounding-set=... ZORVIK --seconds 1 --data-dir <folder>/phone.
        arguments.insert(arguments.begin(), ZORVIK_EXECUTABLE);
        arguments.insert(arguments.begin(), runner.begin(), runner.end());
        arguments.insert(arguments.end(), {"--data-dir", dataDir().string()});
        return std::make_unique<ChildProcess>(
            arguments,
            std::map<std::string, std::string>{{"ZORVIK_CONFIG", fs::absolute("config/zorvik.json").string()},
                                               {"ZORVIK_API_BASE", server_->apiBase()},
                                               {"ZORVIK_FILES_BASE", server_->filesBase()},
                                               {"ZORVIK_RESOURCE_ROOT", ZORVIK_TEST_BUNDLE}},
            folder_ / ("output-" + std::to_string(++processes_) + ".txt"));
    }

    // The child's data directory. Tests remove it to start again from a new phone.
    fs::path dataDir() const { return folder_ / "phone"; }
    // Parsed without exceptions: a file whose text is not JSON yields a discarded value instead of
    // throwing, which is why callers check is_object before reading keys.
    nlohmann::json storedDefaults() const {
        return nlohmann::json::parse(contentsOf(dataDir() / "Library/Preferences/zorvik.defaults.json"), nullptr, false);
    }
    std::vector<std::string> journalEvents() const {
        return journalEventsIn((dataDir() / "Library/Application Support/qzdiag/journal.log").string());
    }
    // Counts only the requests whose path is /api/ followed by the endpoint name.
    size_t requestsTo(const std::string& endpoint) const { return server_->requestsTo("/api/" + endpoint).size(); }

    std::unique_ptr<standin::StandinServer> server_;
    fs::path folder_;
    int runs_ = 0;
    int processes_ = 0;
};

// From an empty data directory, a run limited by --seconds 2 must create and check its device
// code, report itself, register once, journal from launch to terminate, and exit 0.
TEST_F(ZorvikAgainstService, AFreshPhoneMakesItsCodeReportsItselfAndTerminatesCleanly) {
    auto zorvik = start({"--seconds", "2"});
    ASSERT_TRUE(zorvik->started());
    ASSERT_EQ(zorvik->waitForExit(kExitWait), 0) << zorvik->output();

    const auto defaults = storedDefaults();
    ASSERT_TRUE(defaults.is_object()) << zorvik->output();
    // With "" as the default, a missing key gives size 0 and fails the size check below instead of
    // throwing.
    const std::string code = defaults.value("oneCodePerDevice", "");
    EXPECT_EQ(code.size(), 8u);
    const auto checks = server_->requestsTo("/api/check_code.php");
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].query.at("code"), code);

    const auto reports = server_->requestsTo("/api/update_user.php");
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports[0].form.at("user_id"), code);
    EXPECT_EQ(reports[0].form.at("country"), "DE");
    ASSERT_EQ(requestsTo("send_recording.php"), 1u);
    EXPECT_EQ(server_->requestsTo("/api/send_recording.php")[0].query.at("code"), code);

    ASSERT_EQ(requestsTo("registration.php"), 1u);
    EXPECT_TRUE(defaults.value("userLoggedIn", false));
    EXPECT_FALSE(defaults.value("userID", "").empty());

    const auto events = journalEvents();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "launch");
    EXPECT_EQ(events.back(), "terminate");
    EXPECT_NE(zorvik->output().find("zorvik: terminated"), std::string::npos);
}

TEST_F(ZorvikAgainstService, TheNextRunKeepsTheCodeAndStopsOnSigterm) {
    // The first run creates the code. Clearing the requests afterwards means every count below
    // belongs to the second run only.
    ASSERT_EQ(start({"--seconds", "1"})->waitForExit(kExitWait), 0);
    const std::string code = storedDefaults().value("oneCodePerDevice", "");
    server_->clearRequests();

    // No --seconds here, so the child runs until it is signalled. The test waits for its recording
    // request so that the SIGTERM arrives after the launch work.
    auto zorvik = start({});
    ASSERT_TRUE(base::RunLoop::main().runUntil([&] { return requestsTo("send_recording.php") == 1; }, kExitWait))
        << zorvik->output();
    zorvik->signal(SIGTERM);
    ASSERT_EQ(zorvik->waitForExit(kExitWait), 0) << zorvik->output();

    EXPECT_EQ(requestsTo("check_code.php"), 0u);
    EXPECT_EQ(requestsTo("registration.php"), 0u) << "the guest account of the first run is kept";
    EXPECT_EQ(storedDefaults().value("oneCodePerDevice", ""), code);
    // The same data directory has now been launched twice.
    EXPECT_EQ(storedDefaults().value("runsToShowReview", 0), 2);
    EXPECT_EQ(journalEvents().back(), "terminate");
    EXPECT_NE(zorvik->output().find("SIGTERM received"), std::string::npos);
}

// On a new phone the home screen shows the video guide; a role opened from the command line is the
// person's choice made and goes to its screen uncovered.
TEST_F(ZorvikAgainstService, TheFirstStartsGuideCoversOnlyThePlainStart) {
    // role: arguments placed before --commands; commands: lines written before the final controls
    // command; guideShown: whether a play.fill control is expected among the reachable controls.
    struct Case {
        std::vector<std::string> role;
        std::vector<std::string> commands;
        bool guideShown;
    } cases[] = {
        {{}, {}, true},
        {{"camera"}, {"lock"}, false},
        {{"monitor", "ABCD2345"}, {}, false},
    };
    for (const auto& c : cases) {
        const std::string what = c.role.empty() ? "plain" : c.role.front();
        SCOPED_TRACE(what);
        // Each case starts from a new phone, so the first-start guide is eligible in every case.
        fs::remove_all(dataDir());
        const auto commands = folder_ / (what + "-commands");
        const auto controls = folder_ / (what + "-controls.json");
        std::ofstream file(commands);
        for (const auto& command : c.commands) file << command << "\n";
        // The last command makes the child write the controls it can reach to a per-case JSON
        // file. The test waits for that command's "done" line before reading the file.
        file << "controls " << controls.string() << "\n";
        file.close();
        auto arguments = c.role;
        arguments.insert(arguments.end(), {"--commands", commands.string()});
        auto zorvik = start(arguments);
        const auto said = [&] { return zorvik->output().find("-controls.json: done") != std::string::npos; };
        EXPECT_TRUE(base::RunLoop::main().runUntil(said, kExitWait)) << zorvik->output();
        for (const auto& command : c.commands) {
            EXPECT_NE(zorvik->output().find("command " + command + ": done"), std::string::npos) << zorvik->output();
        }
        const auto reachable = nlohmann::json::parse(contentsOf(controls), nullptr, false);
        // The guide is recognised by any reachable control whose image is "play.fill".
        const bool guidesPlay = std::any_of(reachable.begin(), reachable.end(), [](const nlohmann::json& control) {
            return control.value("image", "") == "play.fill";
        });
        EXPECT_EQ(guidesPlay, c.guideShown) << reachable.dump();
        // The child is stopped before the next case removes its data directory.
        zorvik->stop();
    }
}

// A run killed outright leaves its journal behind: the next launch keeps it as a dead run's
// journal and sends it to the service with its first flush, 6 s after starting, then deletes it.
TEST_F(ZorvikAgainstService, AKilledRunsJournalReachesTheServiceFromTheNextLaunch) {
    // A first run that ends cleanly after its own first flush.
    ASSERT_EQ(start({"--seconds", "7"})->waitForExit(kExitWait), 0);
    // From here on, requests belong to the run that is about to be killed.
    server_->clearRequests();

    auto killed = start({});
    // Waits until the run has sent its recording and its own journal starts with launch, so a
    // journal from that run exists on disk when it is killed.
    ASSERT_TRUE(base::RunLoop::main().runUntil(
        [&] {
            const auto events = journalEvents();
            return requestsTo("send_recording.php") == 1 && !events.empty() && events.front() == "launch";
        },
        kExitWait))
        << killed->output();
    // SIGKILL gives the child no chance to terminate cleanly. ChildProcess reports the signal as
    // 128 plus its number, 137 here.
    killed->kill();
    EXPECT_EQ(killed->waitForExit(kExitWait), 128 + SIGKILL);
    EXPECT_EQ(requestsTo("metrics_report.php"), 0u);

    // Eight seconds outlasts the first flush at 6 s, so the report is sent before this run exits.
    auto next = start({"--seconds", "8"});
    ASSERT_TRUE(base::RunLoop::main().runUntil([&] { return requestsTo("metrics_report.php") == 1; }, kExitWait))
        << next->output();
    ASSERT_EQ(next->waitForExit(kExitWait), 0) << next->output();

    const auto report = server_->requestsTo("/api/metrics_report.php")[0];
    EXPECT_EQ(report.json["meta"]["app"], "zorvik");
    EXPECT_EQ(report.json["meta"]["code"], storedDefaults().value("oneCodePerDevice", ""));
    // Only the dead run's journal is reported; the diagnostics list stays empty.
    EXPECT_EQ(report.json["diagnostics"], nlohmann::json::array());
    const std::string journal = report.json.value("journal", "");
    EXPECT_NE(journal.find(" ev=launch availMB="), std::string::npos) << report.json.dump();
    // The killed run's journal ends without the terminate event that a clean run writes last.
    EXPECT_EQ(journal.find("ev=terminate"), std::string::npos) << "the killed run never terminated";

    // rfind(prefix, 0) == 0 means the name starts with "died_", so every file in the journal
    // folder must lack that prefix once the report is sent.
    const auto folder = dataDir() / "Library/Application Support/qzdiag";
    for (const auto& entry : fs::directory_iterator(folder)) {
        EXPECT_NE(entry.path().filename().string().rfind("died_", 0), 0u) << "sent, so deleted: " << entry.path();
    }
    // The journal left now is the next run's own complete one.
    EXPECT_EQ(journalEvents().front(), "launch");
    EXPECT_EQ(journalEvents().back(), "terminate");
}

// A settings file that cannot be read is set aside whole, with a word on the console and in the
// journal, and the launch goes on promptly: a FIFO does not hang it, a deep file does not crash it.
TEST_F(ZorvikAgainstService, ADamagedSettingsFileIsSetAsideAndTheLaunchGoesOn) {
    const fs::path settings = dataDir() / "Library/Preferences/zorvik.defaults.json";
    const std::string stored = R"({"oneCodePerDevice": "2VZRT4DR", "runsToShowReview": 4})";
    // Valid JSON, but with 300,000 nested arrays under "deep".
    const std::string deep = R"({"oneCodePerDevice": "2VZRT4DR", "deep": )" + std::string(300000, '[') +
                             std::string(300000, ']') + "}";
    const auto write = [&](const std::string& text) { std::ofstream(settings) << text; };
    // bytes is what the set-aside file must contain; unprivileged cases depend on permission
    // checks; movable is false where the file cannot be renamed.
    struct Case {
        const char* name;
        std::function<void()> make;
        std::string bytes;  // empty: not a regular file
        bool unprivileged;  // root reads any file: the run drops the privilege to be refused
        bool movable = true;
    } cases[] = {
        {"unreadable",
         [&] {
             write(stored);
             // With no permissions, opening the file for reading fails for any process that
             // honours permission checks.
             fs::permissions(settings, fs::perms::none);
         },
         stored, true},
        {"unreadable in a folder the phone cannot change",
         [&] {
             write(stored);
             fs::permissions(settings, fs::perms::none);
             // Without write permission on the folder, the file cannot be renamed out of the way
             // and no new file can be created beside it.
             fs::permissions(settings.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
         },
         stored, true, false},
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(settings.c_str(), 0600), 0); }, "", false},
        {"cut short", [&] { write(stored.substr(0, 30)); }, stored.substr(0, 30), false},
        {"nested 300,000 levels", [&] { write(deep); }, deep, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dataDir());
        // remove_all took the Preferences folder too, so it is recreated before each case builds
        // its file.
        fs::create_directories(settings.parent_path());
        c.make();
        std::vector<std::string> runner;
        // Root bypasses file permissions through these two capabilities. Removing them from the
        // bounding set with setpriv makes the permission cases fail as they would for an ordinary
        // user.
        if (c.unprivileged && geteuid() == 0) runner = {"setpriv", "--bounding-set=-dac_override,-dac_read_search"};

        auto zorvik = start({"--seconds", "1"}, runner);
        ASSERT_EQ(zorvik->waitForExit(kExitWait), 0) << zorvik->output();

        // Only the prefix of the set-aside name is checked; the suffix may be anything.
        std::vector<fs::path> setAside;
        for (const auto& entry : fs::directory_iterator(settings.parent_path())) {
            if (entry.path().filename().string().starts_with("zorvik.defaults.json.unreadable-")) {
                setAside.push_back(entry.path());
            }
        }
        // Case where the file cannot be moved.
        if (!c.movable) {
            // Left where it was, as it was, and the store wrote nothing over it.
            EXPECT_TRUE(setAside.empty());
            EXPECT_EQ(contentsOf(settings), c.bytes);
            EXPECT_NE(zorvik->output().find("cannot be set aside"), std::string::npos) << zorvik->output();
        } else {
            ASSERT_EQ(setAside.size(), 1u) << zorvik->output();
            // symlink_status reads the type without opening the file, which would block on the
            // FIFO.
            if (c.bytes.empty()) {
                EXPECT_EQ(fs::symlink_status(setAside[0]).type(), fs::file_type::fifo);
            } else {
                EXPECT_EQ(contentsOf(setAside[0]), c.bytes);
            }
        }
        // The console line must appear exactly once: a second search starting just past the first
        // match must find nothing.
        const std::string said = "unreadable store at " + settings.string();
        const std::string output = zorvik->output();
        const size_t first = output.find(said);
        EXPECT_NE(first, std::string::npos) << output;
        EXPECT_EQ(output.find(said, first + 1), std::string::npos) << "said once";
        const auto events = journalEvents();
        EXPECT_EQ(std::count(events.begin(), events.end(), "defaults_unreadable"), 1);
        if (c.movable) {
            // A new eight-character code shows that a fresh settings file was written in place of
            // the damaged one.
            EXPECT_EQ(storedDefaults().value("oneCodePerDevice", "").size(), 8u) << "the new settings file beside it";
        }
    }
}

TEST_F(ZorvikAgainstService, AMissingConfigurationOrABadOptionStopsBeforeLaunching) {
    // A configuration file that does not exist, and a --seconds value that is not a number.
    for (const auto& arguments : {std::vector<std::string>{"--config", (folder_ / "none.json").string()},
                                  std::vector<std::string>{"--seconds", "soon"}}) {
        auto zorvik = start(arguments);
        // Both must end with status 2.
        EXPECT_EQ(zorvik->waitForExit(kExitWait), 2) << zorvik->output();
    }
    // No request sent and no data directory created shows that both checks happen before anything
    // is launched.
    EXPECT_TRUE(server_->requests().empty());
    EXPECT_FALSE(fs::exists(dataDir()));
}

// A service that takes every connection and answers nothing until it is released; then it closes
// what it holds, and each later connection at once, as a service that gave up would. It keeps what
// the phone sent.
class SilentService {
public:
    // Binds to loopback with port 0 from the zeroed address, so the system picks a free port,
    // which getsockname reads back. If any step fails, the constructor returns with port_ 0 and no
    // thread, which tests detect through port().
    SilentService() {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 16) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 || pipe2(wake_, O_CLOEXEC) != 0) {
            return;
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // 'x' makes serve() leave its loop, and the thread is joined before the descriptors it polls
    // are closed.
    ~SilentService() {
        if (thread_.joinable()) {
            tell('x');
            thread_.join();
        }
        for (const int fd : {listener_, wake_[0], wake_[1]}) {
            if (fd >= 0) close(fd);
        }
    }
    SilentService(const SilentService&) = delete;
    SilentService& operator=(const SilentService&) = delete;

    int port() const { return port_; }
    // "http://zorvik.localhost:<port>", the configured web domain on this listener.
    std::string baseUrl() const { return "http://zorvik.localhost:" + std::to_string(port_); }
    // Locked because serve() appends on its own thread while tests poll from the main thread.
    bool received(const std::string& text) const {
        std::lock_guard lock(mutex_);
        return received_.find(text) != std::string::npos;
    }
    // Any wake byte other than 'x' counts as release.
    void release() { tell('r'); }

private:
    // The write result is discarded on purpose; the (void)! form silences the unused-result
    // warning.
    void tell(char what) { (void)!write(wake_[1], &what, 1); }

    // The poll set is rebuilt on every pass: entry 0 is the listener, entry 1 the wake pipe, and
    // the held connections follow.
    void serve() {
        std::vector<int> held;
        bool released = false;
        for (;;) {
            std::vector<pollfd> fds{{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            for (const int fd : held) fds.push_back({fd, POLLIN, 0});
            // A failed poll, such as one interrupted by a signal, is simply retried.
            if (poll(fds.data(), fds.size(), -1) < 0) continue;
            // The wake pipe is handled first. After a release, every held connection is closed and
            // the loop polls again, so other readiness from the same pass is picked up on the next
            // pass.
            if (fds[1].revents & POLLIN) {
                char what = 0;
                // A read that does not return exactly one byte is also taken as a release.
                if (read(wake_[0], &what, 1) == 1 && what == 'x') break;
                released = true;
                for (const int fd : held) close(fd);
                held.clear();
                continue;
            }
            // The loop walks the fds snapshot, so erasing from held does not disturb it. End of
            // stream or a read error closes the connection and drops it from held.
            for (size_t i = 2; i < fds.size(); ++i) {
                if (!fds[i].revents) continue;
                char buffer[4096];
                const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
                if (got > 0) {
                    std::lock_guard lock(mutex_);
                    received_.append(buffer, static_cast<size_t>(got));
                } else {
                    close(fds[i].fd);
                    held.erase(std::find(held.begin(), held.end(), fds[i].fd));
                }
            }
            // Before release, a new connection is held open unanswered; after release, it is
            // closed at once.
            if (fds[0].revents & POLLIN) {
                const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0 && released) close(fd);
                if (fd >= 0 && !released) held.push_back(fd);
            }
        }
        for (const int fd : held) close(fd);
    }

    // -1 marks a descriptor that was never opened; the destructor skips those.
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = 0;
    std::thread thread_;
    // Mutable so that the const received() can lock it; it guards received_ only.
    mutable std::mutex mutex_;
    std::string received_;
};

// Uses one fixed scratch folder, which start() empties and TearDown removes.
class ZorvikAgainstASilentService : public RealClockTest {
protected:
    void TearDown() override {
        fs::remove_all(folder());
        RealClockTest::TearDown();
    }

    static fs::path folder() { return fs::path(base::Paths::temporary()) / "zorvik-silent-service"; }

    // A phone past its first start and its sign-in, whose person has answered the notification
    // prompt, so that nothing covers the home screen, running `arguments` against the service and
    // taking the person's actions from the commands file.
    std::unique_ptr<ChildProcess> start(const SilentService& service, std::vector<std::string> arguments) {
        fs::remove_all(folder());
        // The seeded defaults and push permission put the phone past its first start, sign-in
        // prompt and notification prompt.
        const auto preferences = folder() / "phone" / "Library" / "Preferences";
        fs::create_directories(preferences);
        std::ofstream(preferences / "zorvik.defaults.json") << R"({"firstStart":"NO","isNoNeedToShowSkipButtonInLogin":true})";
        std::ofstream(preferences / "zorvik.push.json") << R"({"permission":"authorized"})";
        // Truncating the file leaves the child with no pending actions; act() appends lines later.
        std::ofstream(commands(), std::ios::trunc);
        arguments.insert(arguments.begin(), ZORVIK_EXECUTABLE);
        arguments.insert(arguments.end(), {"--data-dir", (folder() / "phone").string(), "--commands", commands().string()});
        return std::make_unique<ChildProcess>(
            arguments,
            std::map<std::string, std::string>{{"ZORVIK_CONFIG", fs::absolute("config/zorvik.json").string()},
                                               {"ZORVIK_API_BASE", service.baseUrl() + "/api"},
                                               {"ZORVIK_FILES_BASE", service.baseUrl() + "/uploads"},
                                               {"ZORVIK_RESOURCE_ROOT", ZORVIK_TEST_BUNDLE}},
            folder() / "output.txt");
    }

    static fs::path commands() { return folder() / "commands.txt"; }

    // The person's action on the phone, done once the phone says so.
    static bool act(ChildProcess& phone, const std::string& command) {
        // The command is appended, then the test waits for the child's "command ...: done" line.
        std::ofstream(commands(), std::ios::app) << command << "\n";
        return base::RunLoop::main().runUntil(
            [&] { return phone.output().find("zorvik: command " + command + ": done") != std::string::npos; }, kExitWait);
    }
};

// The launch's requests held by a service that does not answer: the monitor asked for on the
// command line waits for the guest account's sign-in, and once that has failed it opens over the
// screen the person is on by then (the home screen, or the camera list they opened meanwhile);
// the phone runs on.
TEST_F(ZorvikAgainstASilentService, TheMonitorOpensOnceTheSignInHasFailedOverTheScreenThePersonIsOn) {
    const struct {
        const char* where;
        std::vector<std::string> personsActions;
    } cases[] = {{"the home screen", {}}, {"the camera list", {"cameras"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        // A new silent listener per case. zorvik is declared after it, so zorvik is destroyed
        // first at the end of each iteration.
        SilentService service;
        ASSERT_GT(service.port(), 0);
        auto zorvik = start(service, {"monitor", "ABCD2345"});
        // The registration POST being received means the guest sign-in is in flight and held
        // unanswered.
        ASSERT_TRUE(base::RunLoop::main().runUntil([&] { return service.received("POST /api/registration.php"); }, kExitWait))
            << zorvik->output();
        for (const auto& action : c.personsActions) ASSERT_TRUE(act(*zorvik, action)) << zorvik->output();

        // Releasing closes the held connections, so the pending sign-in fails, which lets the
        // monitor open.
        service.release();
        EXPECT_TRUE(base::RunLoop::main().runUntil(
            [&] {
                const auto output = zorvik->output();
                return output.find("[monitor] frames=") != std::string::npos &&
                       output.find(" title=ABCD2345 ") != std::string::npos;
            },
            kExitWait))
            << zorvik->output();
        // The phone is still running after the failed sign-in and must still stop cleanly on
        // SIGTERM.
        EXPECT_TRUE(zorvik->running()) << zorvik->output();
        zorvik->signal(SIGTERM);
        EXPECT_EQ(zorvik->waitForExit(kExitWait), 0) << zorvik->output();
    }
}

}  // namespace
