/*
 * Drives QZDiagnostics end to end against a fake transport, a manual clock and a real diagnostics
 * folder: launches and relaunches, lifecycle and watchdog notices, delivered payload files and
 * report uploads. The fixture points the API base and report key at test values, makes the fake
 * transport the default, and puts the saved config back after each test. Every helper that acts
 * (launch, post, deliver, flush) ends by settling, which alternates draining the diagnostics file
 * queue with running the main loop, so assertions see file work and scripted replies both
 * finished. Journal lines are read back from the folder and reduced to their event names before
 * comparison.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "DiagnosticsFolder.h"
#include "tests/support/ManualClockTest.h"
#include "core/QZDiagnostics.h"
#include "platform/base/Config.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Queue.h"
#include "platform/base/UserDefaults.h"
#include "platform/net/FakeTransport.h"
#include "platform/system/PayloadSource.h"
#include "platform/ui/Application.h"

namespace {

using Request = net::FakeTransport::RecordedRequest;
using Reply = net::FakeTransport::ScriptedReply;

// Expected back as the single "k" query parameter of every report request (see
// SingleReportCarriesMetaKindAndPayload).
constexpr const char* kReportKey = "ab_cd_0123456789abcdef";
// Died journals are named from this value, so an unclean launch leaves "died_" + kLaunchTime +
// ".log".
constexpr const char* kLaunchTime = "1767225600";  // the manual clock's wall time

class Diagnostics : public ManualClockTest {
protected:
    void SetUp() override {
        auto& config = base::Config::shared();
        // Both values are saved before they are overwritten so TearDown can give the shared config
        // back to later tests unchanged.
        savedApiBase_ = config.value(base::ConfigKey::kApiBase);
        savedKey_ = config.value(base::ConfigKey::kDiagnosticsReportKey);
        config.set(base::ConfigKey::kApiBase, "http://zorvik.localhost:9/api");
        config.set(base::ConfigKey::kDiagnosticsReportKey, kReportKey);
        // With the fake as default, every report the code under test sends is recorded and
        // answered from the replies a test scripts with respond().
        net::Transport::setDefault(transport_);
        folder_ = std::make_unique<DiagnosticsFolder>();
    }

    void TearDown() override {
        // Settled first so no queued file work or pending reply runs after the folder helper is
        // gone or after the config has been restored.
        settle();
        folder_.reset();
        base::Config::shared().set(base::ConfigKey::kApiBase, savedApiBase_);
        base::Config::shared().set(base::ConfigKey::kDiagnosticsReportKey, savedKey_);
        ManualClockTest::TearDown();
    }

    static std::shared_ptr<QZDiagnostics> diagnostics() { return QZDiagnostics::shared(); }
    // Runs the file queue and the main loop until both are quiet.
    void settle() {
        // A reply handled on the loop can queue more file work, such as removing a delivered file,
        // and that work can in turn post to the loop; repeating the drain-then-run pair six times
        // gives such chains room to finish before the test checks anything.
        for (int round = 0; round < 6; ++round) {
            diagnostics()->drain();
            loop().runUntilIdle();
        }
    }
    void launch() {
        QZDiagnostics::start();
        settle();
    }
    // A new process on the same folder, without the old one having terminated.
    void relaunch() {
        // Dropping the shared instance sends no terminate notice, so the next start finds the
        // previous journal without a clean-exit mark and treats it as an unclean exit.
        QZDiagnostics::resetSharedForTesting();
        launch();
    }
    // userInfo defaults to JSON null, which the watchdog cases use for a notice with no user info.
    void post(const char* name, nlohmann::json userInfo = nullptr) {
        base::NotificationCenter::defaultCenter().post(name, nullptr, std::move(userInfo));
        settle();
    }
    void deliver(const std::vector<std::string>& payloads) {
        std::vector<sys::DiagnosticPayload> delivered;
        for (const auto& payload : payloads) delivered.push_back({payload});
        sys::PayloadSource::shared().deliverDiagnosticPayloads(delivered);
        settle();
    }
    void flush() {
        diagnostics()->flush();
        settle();
    }
    std::vector<Request> reports() const { return transport_->requestsTo("metrics_report.php"); }
    static nlohmann::json bodyOf(const Request& request) { return nlohmann::json::parse(request.body); }
    // Each journal line has the form "<time> ev=<name> availMB=<n>"; the name is cut from just
    // after " ev=" (four characters) up to the last " availMB=", so "... ev=launch availMB=1"
    // yields "launch".
    std::vector<std::string> journalEvents() const {
        std::vector<std::string> events;
        for (const auto& line : folder_->journalLines()) {
            auto start = line.find(" ev=") + 4;
            events.push_back(line.substr(start, line.rfind(" availMB=") - start));
        }
        return events;
    }

    // Created per fixture instance, so each test starts with no recorded requests and no scripted
    // replies.
    std::shared_ptr<net::FakeTransport> transport_ = net::FakeTransport::create();
    std::unique_ptr<DiagnosticsFolder> folder_;

private:
    nlohmann::json savedApiBase_;
    nlohmann::json savedKey_;
};

TEST_F(Diagnostics, CleanExitLeavesNoDiedJournal) {
    launch();
    QZDiagnostics::journal("cam_stream_start");
    // File work still queued when the notice comes must reach the file before the notice returns:
    // the process may end right after it.
    std::atomic<bool> released{false};
    // Holds the file queue with a task that spins until released, so the terminate notice arrives
    // while earlier file work (the "cam_stream_start" line) is still waiting behind it.
    diagnostics()->ioQueue()->async([&released] {
        while (!released) std::this_thread::yield();
    });
    // Releases the held queue from another thread after 50 ms; if the notice waits for the queue,
    // released is already true when it returns.
    std::thread releaser([&released] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        released = true;
    });
    // Posted directly rather than through post(), so nothing is settled before the check below.
    base::NotificationCenter::defaultCenter().post(ui::ApplicationNotification::kWillTerminate);
    // Checked as the notice returns: a notice that did not wait for the held queue returns before
    // the release.
    EXPECT_TRUE(released) << "the notice returned while file work was still queued";
    EXPECT_EQ(journalEvents(), (std::vector<std::string>{"launch", "cam_stream_start", "terminate"}));
    releaser.join();
    // The terminate notice sets the clean-exit flag that the next launch reads.
    EXPECT_TRUE(base::UserDefaults::standard().boolForKey(QZDiagnostics::kCleanExitKey));

    // The relaunch sees the clean-exit flag, keeps no died journal, starts a journal holding only
    // "launch" and clears the flag for the new run.
    relaunch();
    EXPECT_TRUE(folder_->namesStartingWith("died_").empty());
    EXPECT_EQ(journalEvents(), (std::vector<std::string>{"launch"}));
    EXPECT_FALSE(base::UserDefaults::standard().boolForKey(QZDiagnostics::kCleanExitKey));
}

TEST_F(Diagnostics, UncleanExitKeepsTheJournalForTheNextFlush) {
    launch();
    // The app goes to the background and the process is then replaced without a terminate notice,
    // so both "launch" and "bg" lines end up in the died journal.
    post(ui::ApplicationNotification::kDidEnterBackground);
    relaunch();
    auto died = std::string("died_") + kLaunchTime + ".log";
    EXPECT_EQ(folder_->namesStartingWith("died_"), std::vector<std::string>{died});
    auto kept = folder_->read(died);
    EXPECT_NE(kept.find("ev=launch "), std::string::npos);
    EXPECT_NE(kept.find("ev=bg "), std::string::npos);
    EXPECT_EQ(journalEvents(), (std::vector<std::string>{"launch"}));

    // The died-journal flush is scheduled six seconds after launch: at 5.9 s nothing has been
    // sent, and after 0.2 s more (6.1 s) exactly one report has gone out.
    loop().advance(6 - 0.1);
    settle();
    EXPECT_TRUE(reports().empty());
    loop().advance(0.2);
    settle();
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(bodyOf(reports()[0])["journal"], kept);
    EXPECT_EQ(bodyOf(reports()[0])["diagnostics"], nlohmann::json::array());
    // Reports carrying a died journal use an idle timeout of 30, against 15 for a single report.
    EXPECT_EQ(reports()[0].idleTimeout, 30);
    EXPECT_TRUE(folder_->namesStartingWith("died_").empty()) << "removed after the 200 answer";
}

TEST_F(Diagnostics, TwoUncleanLaunchesInOneSecondKeepBothJournals) {
    launch();
    QZDiagnostics::journal("mon_first_run");
    relaunch();
    QZDiagnostics::journal("mon_second_run");
    relaunch();
    auto first = std::string("died_") + kLaunchTime + ".log";
    // Both unclean launches fall in the same clock second, so the second journal gets a "_2"
    // suffix instead of overwriting the first.
    auto second = std::string("died_") + kLaunchTime + "_2.log";
    ASSERT_EQ(folder_->namesStartingWith("died_"), (std::vector<std::string>{first, second}));
    EXPECT_NE(folder_->read(first).find("ev=mon_first_run "), std::string::npos);
    EXPECT_NE(folder_->read(second).find("ev=mon_second_run "), std::string::npos);
}

TEST_F(Diagnostics, DiedJournalIsRemovedOnlyAfterItWasDelivered) {
    struct Case {
        const char* name;
        Reply reply;
        bool removed;
    } cases[] = {
        {"server error", Reply{.statusCode = 500}, false},
        {"other success status", Reply{.statusCode = 204}, false},
        {"transport failure", Reply{.error = net::HttpError::transport("connection refused")}, false},
        {"delivered", Reply{.statusCode = 200}, true},
    };
    // Each case writes a died journal and scripts one reply; only status 200 removes the file,
    // while 500, 204 and a transport error leave it for the next flush, and four flushes make the
    // four requests counted below.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same name is written each round, replacing any file left by the previous case so
        // each case sends exactly one journal.
        folder_->write("died_1767225000.log", "2026-01-01T00:00:00+0000 ev=cam_x availMB=1\n");
        transport_->respond("metrics_report.php", c.reply, 1);
        flush();
        // The flush ends on failure as well as success, so the next case's flush is not blocked by
        // the one before.
        EXPECT_FALSE(diagnostics()->flushInFlight());
        EXPECT_EQ(folder_->namesStartingWith("died_").empty(), c.removed);
    }
    EXPECT_EQ(reports().size(), 4u);
}

TEST_F(Diagnostics, EmptyDiedJournalDoesNotHoldBackTheNextOne) {
    // An empty older journal is removed without being sent and does not stop the nonempty one from
    // going out in the same flush.
    folder_->write("died_1767220000.log", "");
    folder_->write("died_1767225000.log", "2026-01-01T00:00:00+0000 ev=cam_x availMB=1\n");
    flush();
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(bodyOf(reports()[0])["journal"], "2026-01-01T00:00:00+0000 ev=cam_x availMB=1\n");
    EXPECT_TRUE(folder_->namesStartingWith("died_").empty());
}

TEST_F(Diagnostics, DeliveredPayloadsAreStoredThenSentWithTheirKinds) {
    launch();
    // Five payloads: the empty one yields no entry, so four kinds are reported; the first is
    // "crash" because crash outranks hang, and the last has no known marker and becomes
    // "metrickit".
    deliver({R"({"hangDiagnostics":[],"crashDiagnostics":[]})", R"({"hangDiagnostics":[]})", "",
             R"({"cpuExceptionDiagnostics":[]})", R"({"appLaunch":1})"});
    // Stored, flushed on the main queue, delivered (200), removed.
    ASSERT_EQ(reports().size(), 1u);
    auto body = bodyOf(reports()[0]);
    std::multiset<std::string> kinds;
    std::multiset<std::string> payloads;
    for (const auto& entry : body["diagnostics"]) {
        kinds.insert(entry["kind"].get<std::string>());
        payloads.insert(entry["payload"].get<std::string>());
    }
    EXPECT_EQ(kinds, (std::multiset<std::string>{"crash", "hang", "cpu", "metrickit"}));
    EXPECT_EQ(payloads.count(R"({"hangDiagnostics":[],"crashDiagnostics":[]})"), 1u);
    // Delivered payloads are stored as "mx_" files first and removed after the 200 answer.
    EXPECT_TRUE(folder_->namesStartingWith("mx_").empty());
    // The first launch has no died journal, so the body leaves out the "journal" key entirely.
    EXPECT_FALSE(body.contains("journal"));
}

TEST_F(Diagnostics, PayloadFilesWithNothingToReportDoNotBlockTheOthers) {
    // The first flush consumes the four empty files and sends nothing, leaving mx_4 and mx_5 for
    // the second flush.
    for (const char* name : {"mx_0.json", "mx_1.json", "mx_2.json", "mx_3.json"}) folder_->write(name, "");
    // Holds a byte that is not valid UTF-8, so it cannot go into a report body; it is removed with
    // mx_5 but never sent.
    folder_->write("mx_4.json", "{\"broken\xFF\"}");
    folder_->write("mx_5.json", R"({"hangDiagnostics":[]})");
    flush();
    EXPECT_TRUE(reports().empty()) << "nothing in the first four to report";
    EXPECT_EQ(folder_->namesStartingWith("mx_"), (std::vector<std::string>{"mx_4.json", "mx_5.json"}));
    flush();
    ASSERT_EQ(reports().size(), 1u);
    auto diagnostics = bodyOf(reports()[0])["diagnostics"];
    ASSERT_EQ(diagnostics.size(), 1u) << "the unreadable payload goes unreported";
    EXPECT_EQ(diagnostics[0]["kind"], "hang");
    EXPECT_TRUE(folder_->namesStartingWith("mx_").empty());
}

// While no report gets through, stored files pile up: the newest 8 died journals and 32 payloads
// stay. Everything stored is the phone's own: files 0600 in a 0700 folder.
TEST_F(Diagnostics, StoredFilesArePrivateAndOnlyTheNewestAreKept) {
    // Every report is answered 500, so nothing is removed for being delivered and only the limits
    // on stored files decide what stays.
    transport_->respond("metrics_report.php", Reply{.statusCode = 500});
    // File times are set explicitly from one hour back so the age order is the creation order even
    // when the file system's timestamps are coarser than a second.
    const auto longAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    // Each new file dated a second after the one before, whatever the file system's clock says.
    auto dateNewest = [&](const std::string& prefix, std::vector<std::string>& seen, int index) {
        for (const auto& name : folder_->namesStartingWith(prefix)) {
            if (std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
            std::filesystem::last_write_time(folder_->path(name), longAgo + std::chrono::seconds(index));
            seen.push_back(name);
        }
    };
    std::vector<std::string> died, payloads;
    // Ten relaunches leave nine died journals.
    for (int run = 0; run < 10; ++run) {
        relaunch();
        dateNewest("died_", died, run);
    }
    // Thirty-three payloads, one more than the 32 that may stay.
    for (int i = 0; i < 33; ++i) {
        deliver({R"({"crashDiagnostics":[)" + std::to_string(i) + "]}"});
        dateNewest("mx_", payloads, i);
    }
    ASSERT_EQ(died.size(), 9u);  // the first run died of nothing
    ASSERT_EQ(payloads.size(), 33u);
    auto kept = [&](const std::string& prefix) {
        auto names = folder_->namesStartingWith(prefix);
        return std::set<std::string>(names.begin(), names.end());
    };
    // Only the oldest of each kind is dropped: nine journals become eight and 33 payloads become
    // 32.
    EXPECT_EQ(kept("died_"), std::set<std::string>(died.begin() + 1, died.end()));
    EXPECT_EQ(kept("mx_"), std::set<std::string>(payloads.begin() + 1, payloads.end()));

    // Masks away any bits outside the permission bits, such as sticky or set-id, so only the mode
    // is compared.
    auto mode = [](const std::string& path) { return std::filesystem::status(path).permissions() & std::filesystem::perms::all; };
    using std::filesystem::perms;
    EXPECT_EQ(mode(folder_->path("")), perms::owner_all);
    for (const auto& name : folder_->names()) {
        SCOPED_TRACE(name);
        EXPECT_EQ(mode(folder_->path(name)), perms::owner_read | perms::owner_write);
    }
}

TEST_F(Diagnostics, OneFlushAtATime) {
    launch();
    folder_->write("mx_a.json", R"({"crashDiagnostics":[]})");
    // The 500 arrives after five seconds of clock time, keeping the first flush in flight while
    // the foreground notices below try to start another.
    transport_->respond("metrics_report.php", Reply{.statusCode = 500, .delay = 5});
    flush();
    EXPECT_TRUE(diagnostics()->flushInFlight());
    // Each foreground notice journals "fg" and asks for a flush, but none is started while one is
    // in flight, so the request count stays at one.
    post(ui::ApplicationNotification::kWillEnterForeground);  // journals "fg" and tries to flush
    post(ui::ApplicationNotification::kWillEnterForeground);
    EXPECT_EQ(reports().size(), 1u);
    // Advancing past the delay delivers the 500; the flush ends and the payload file stays for the
    // next attempt.
    loop().advance(5);
    settle();
    EXPECT_FALSE(diagnostics()->flushInFlight());
    EXPECT_EQ(folder_->namesStartingWith("mx_").size(), 1u) << "kept after the 500";
    post(ui::ApplicationNotification::kWillEnterForeground);
    EXPECT_EQ(reports().size(), 2u) << "the next foreground entry sends it again";
}

TEST_F(Diagnostics, LifecycleNoticesAreJournaled) {
    launch();
    // Memory warnings are posted twice and journaled twice, so repeated notices are not merged.
    for (const char* name : {ui::ApplicationNotification::kDidEnterBackground, ui::ApplicationNotification::kWillEnterForeground,
                             ui::ApplicationNotification::kDidReceiveMemoryWarning,
                             ui::ApplicationNotification::kDidReceiveMemoryWarning}) {
        post(name);
    }
    EXPECT_EQ(journalEvents(), (std::vector<std::string>{"launch", "bg", "fg", "memory_warning", "memory_warning"}));
}

TEST_F(Diagnostics, SingleReportCarriesMetaKindAndPayload) {
    // No launch is needed for a single report; it is sent at once with its own kind and payload.
    QZDiagnostics::report("talk_pub", R"({"dur_ms":400})");
    // An empty kind is sent as "unknown" and an empty payload as "{}".
    QZDiagnostics::report("", "");
    settle();
    auto requests = reports();
    ASSERT_EQ(requests.size(), 2u);
    const auto& request = requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path(), "http://zorvik.localhost:9/api/metrics_report.php");
    // The report key is the only query parameter.
    EXPECT_EQ(request.query(), (std::map<std::string, std::string>{{"k", kReportKey}}));
    EXPECT_EQ(request.headers.at("content-type"), "application/json");
    EXPECT_EQ(request.idleTimeout, 15);
    auto expected = nlohmann::json::parse(R"json({
        "meta": {"app": "zorvik", "bundle": "com.zorvik.app", "ver": "3.2.0 (320)", "os": "iOS 16.4",
                 "device": "iPhone14,2", "vendor": "5B0A4F3E-1C2D-4E5F-8A9B-0C1D2E3F4A5B", "code": "ABCD2345"},
        "diagnostics": [{"kind": "talk_pub", "payload": "{\"dur_ms\":400}"}]})json");
    EXPECT_EQ(bodyOf(request), expected);
    EXPECT_EQ(bodyOf(requests[1])["diagnostics"], nlohmann::json::parse(R"([{"kind": "unknown", "payload": "{}"}])"));
}

TEST_F(Diagnostics, EncoderWatchdogJournalsAndReportsUnlessJournalOnly) {
    launch();
    // Each case posts one watchdog notice; a journaled event gets a "cam_" prefix, a payload that
    // is not text is sent as "{}", journal_only as true or "YES" suppresses the report, and an
    // empty event, an event that is not text or no user info do nothing at all.
    struct Case {
        const char* name;
        nlohmann::json userInfo;
        std::string journaled;  // empty: nothing
        nlohmann::json reported;  // null: nothing
    } cases[] = {
        {"event with text payload", {{"event", "stall"}, {"payload", R"({"ms":5})"}}, "cam_stall",
         {{"kind", "stall"}, {"payload", R"({"ms":5})"}}},
        {"payload that is no text", {{"event", "vt_err"}, {"payload", {{"ms", 5}}}}, "cam_vt_err",
         {{"kind", "vt_err"}, {"payload", "{}"}}},
        {"journal only", {{"event", "capture_gap"}, {"journal_only", true}}, "cam_capture_gap", nullptr},
        {"journal only as text", {{"event", "capture_gap2"}, {"journal_only", "YES"}}, "cam_capture_gap2", nullptr},
        {"journal only false", {{"event", "reset"}, {"journal_only", false}}, "cam_reset",
         {{"kind", "reset"}, {"payload", "{}"}}},
        {"empty event", {{"event", ""}, {"payload", "{}"}}, "", nullptr},
        {"event that is no text", {{"event", 7}}, "", nullptr},
        {"no user info", nullptr, "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Counts are taken before each post so every case is judged by what its own notice added.
        auto linesBefore = journalEvents().size();
        auto reportsBefore = reports().size();
        post(QZDiagnostics::kEncoderWatchdogNotification, c.userInfo);
        auto events = journalEvents();
        if (c.journaled.empty()) {
            EXPECT_EQ(events.size(), linesBefore);
        } else {
            ASSERT_EQ(events.size(), linesBefore + 1);
            EXPECT_EQ(events.back(), c.journaled);
        }
        if (c.reported.is_null()) {
            EXPECT_EQ(reports().size(), reportsBefore);
        } else {
            ASSERT_EQ(reports().size(), reportsBefore + 1);
            EXPECT_EQ(bodyOf(reports().back())["diagnostics"], nlohmann::json::array({c.reported}));
        }
    }
}

}  // namespace
