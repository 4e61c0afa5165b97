#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/base/Paths.h"
#include "standin/StandinServer.h"
#include "tests/support/ManualClockTest.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
constexpr double kExitWait = 20;

std::string contentsOf(const fs::path& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The `zorvik` executable run as its own process, its output kept in files; stopped by its pid
// when the test ends early.
class ZorvikProcess {
public:
    ZorvikProcess(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment,
                  const fs::path& outputFile)
        : outputFile_(outputFile) {
        std::vector<std::string> variables;
        for (char** entry = environ; *entry; ++entry) {
            const std::string variable = *entry;
            if (!variable.starts_with("ZORVIK_")) variables.push_back(variable);
        }
        for (const auto& [name, value] : environment) variables.push_back(name + "=" + value);
        std::vector<char*> envp;
        for (auto& variable : variables) envp.push_back(variable.data());
        envp.push_back(nullptr);

        std::vector<std::string> args = {ZORVIK_EXECUTABLE};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& argument : args) argv.push_back(argument.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        if (posix_spawn(&pid_, ZORVIK_EXECUTABLE, &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }

    ~ZorvikProcess() {
        if (!running()) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }

    bool started() const { return pid_ > 0; }
    bool running() const { return started() && !exitStatus_; }
    void signal(int number) { kill(pid_, number); }

    // The exit code once the process has exited within the wait; nothing when it is still running.
    std::optional<int> waitForExit(double seconds) {
        base::RunLoop::main().runUntil(
            [&] {
                int status = 0;
                if (waitpid(pid_, &status, WNOHANG) == pid_) exitStatus_ = status;
                return exitStatus_.has_value();
            },
            seconds);
        if (!exitStatus_) return std::nullopt;
        return WIFEXITED(*exitStatus_) ? WEXITSTATUS(*exitStatus_) : 128 + WTERMSIG(*exitStatus_);
    }

    std::string output() const { return contentsOf(outputFile_); }

private:
    fs::path outputFile_;
    pid_t pid_ = -1;
    std::optional<int> exitStatus_;
};

class ZorvikAgainstService : public RealClockTest {
protected:
    void SetUp() override {
        RealClockTest::SetUp();
        server_ = std::make_unique<standin::StandinServer>();
        ASSERT_TRUE(server_->start());
        folder_ = fs::path(base::Paths::temporary()) / ("zorvik-process-" + std::to_string(++runs_));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override {
        server_->stop();
        fs::remove_all(folder_);
        RealClockTest::TearDown();
    }

    std::unique_ptr<ZorvikProcess> start(std::vector<std::string> arguments) {
        arguments.insert(arguments.end(), {"--data-dir", dataDir().string()});
        return std::make_unique<ZorvikProcess>(
            arguments,
            std::map<std::string, std::string>{{"ZORVIK_CONFIG", fs::absolute("config/zorvik.json").string()},
                                               {"ZORVIK_API_BASE", server_->apiBase()},
                                               {"ZORVIK_FILES_BASE", server_->filesBase()},
                                               {"ZORVIK_RESOURCE_ROOT", ZORVIK_TEST_BUNDLE}},
            folder_ / ("output-" + std::to_string(++processes_) + ".txt"));
    }

    fs::path dataDir() const { return folder_ / "phone"; }
    nlohmann::json storedDefaults() const {
        return nlohmann::json::parse(contentsOf(dataDir() / "Library/Preferences/zorvik.defaults.json"), nullptr, false);
    }
    std::vector<std::string> journalEvents() const {
        std::vector<std::string> events;
        std::istringstream journal(contentsOf(dataDir() / "Library/Application Support/qzdiag/journal.log"));
        for (std::string line; std::getline(journal, line);) {
            const auto start = line.find(" ev=");
            if (start != std::string::npos) events.push_back(line.substr(start + 4, line.find(' ', start + 4) - start - 4));
        }
        return events;
    }
    size_t requestsTo(const std::string& endpoint) const { return server_->requestsTo("/api/" + endpoint).size(); }

    std::unique_ptr<standin::StandinServer> server_;
    fs::path folder_;
    int runs_ = 0;
    int processes_ = 0;
};

TEST_F(ZorvikAgainstService, AFreshPhoneMakesItsCodeReportsItselfAndTerminatesCleanly) {
    auto zorvik = start({"--seconds", "2"});
    ASSERT_TRUE(zorvik->started());
    ASSERT_EQ(zorvik->waitForExit(kExitWait), 0) << zorvik->output();

    const auto defaults = storedDefaults();
    ASSERT_TRUE(defaults.is_object()) << zorvik->output();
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
    ASSERT_EQ(start({"--seconds", "1"})->waitForExit(kExitWait), 0);
    const std::string code = storedDefaults().value("oneCodePerDevice", "");
    server_->clearRequests();

    auto zorvik = start({});
    ASSERT_TRUE(base::RunLoop::main().runUntil([&] { return requestsTo("send_recording.php") == 1; }, kExitWait))
        << zorvik->output();
    zorvik->signal(SIGTERM);
    ASSERT_EQ(zorvik->waitForExit(kExitWait), 0) << zorvik->output();

    EXPECT_EQ(requestsTo("check_code.php"), 0u);
    EXPECT_EQ(requestsTo("registration.php"), 0u) << "the guest account of the first run is kept";
    EXPECT_EQ(storedDefaults().value("oneCodePerDevice", ""), code);
    EXPECT_EQ(storedDefaults().value("runsToShowReview", 0), 2);
    EXPECT_EQ(journalEvents().back(), "terminate");
    EXPECT_NE(zorvik->output().find("SIGTERM received"), std::string::npos);
}

TEST_F(ZorvikAgainstService, AMissingConfigurationOrABadOptionStopsBeforeLaunching) {
    for (const auto& arguments : {std::vector<std::string>{"--config", (folder_ / "none.json").string()},
                                  std::vector<std::string>{"--seconds", "soon"}}) {
        auto zorvik = start(arguments);
        EXPECT_EQ(zorvik->waitForExit(kExitWait), 2) << zorvik->output();
    }
    EXPECT_TRUE(server_->requests().empty());
    EXPECT_FALSE(fs::exists(dataDir()));
}

}  // namespace
