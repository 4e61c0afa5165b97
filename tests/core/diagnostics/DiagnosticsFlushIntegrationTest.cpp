/*
 * Runs QZDiagnostics against a local StandinServer reached through the configured API base, in
 * real time. Payloads delivered through PayloadSource, and files already in the folder, are sent
 * as JSON POSTs to the metrics report path. Each test scripts the service's status, then waits on
 * the loop until enough reports arrive and no flush is in flight. The tests cover batching four
 * payloads then two, keeping everything after a 500 for the next foreground entry, and the
 * watchdog notification. Teardown fails a test if any captured log line contains the report key.
 */
#include <gtest/gtest.h>

#include <set>

#include <nlohmann/json.hpp>

#include "DiagnosticsFolder.h"
#include "core/QZDiagnostics.h"
#include "platform/base/Config.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/system/PayloadSource.h"
#include "standin/StandinServer.h"
#include "tests/support/ManualClockTest.h"

namespace {

constexpr const char* kReportPath = "/api/metrics_report.php";
// Longest wait given to each runUntil.
constexpr double kWait = 10;

class DiagnosticsAgainstService : public RealClockTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_->start());
        auto& config = base::Config::shared();
        // Config is shared by all tests, so the previous base is saved and TearDown restores it.
        savedApiBase_ = config.value(base::ConfigKey::kApiBase);
        config.set(base::ConfigKey::kApiBase, server_->apiBase());
        folder_ = std::make_unique<DiagnosticsFolder>();
        // Registers diagnostics so payloads delivered to the source reach it.
        sys::PayloadSource::shared().addSubscriber(diagnostics());
        base::Log::startCapture();
    }

    void TearDown() override {
        auto lines = base::Log::stopCapture();
        auto key = base::Config::shared().secret(base::ConfigKey::kDiagnosticsReportKey);
        ASSERT_FALSE(key.empty());
        // The key travels in the report's "k" query value, and it must not show up in any log
        // line, error lines with URLs included.
        for (const auto& line : lines) EXPECT_EQ(line.find(key), std::string::npos) << "report key logged";
        // The folder's destructor resets the shared diagnostics and the device, and removes the
        // data root, before the API base is restored.
        folder_.reset();
        base::Config::shared().set(base::ConfigKey::kApiBase, savedApiBase_);
        server_->stop();
        RealClockTest::TearDown();
    }

    static std::shared_ptr<QZDiagnostics> diagnostics() { return QZDiagnostics::shared(); }

    // Waits until the service has `count` reports and the flush that sent the last one is over.
    std::vector<standin::RecordedRequest> awaitReports(size_t count) {
        // Waiting for the flush to finish as well as the request keeps the folder checks from
        // running while files are still being removed.
        bool arrived = loop().runUntil(
            [&] { return server_->requestsTo(kReportPath).size() >= count && !diagnostics()->flushInFlight(); }, kWait);
        EXPECT_TRUE(arrived) << "waited for " << count << " reports";
        diagnostics()->drain();
        return server_->requestsTo(kReportPath);
    }

    static std::multiset<std::string> payloadsOf(const standin::RecordedRequest& request) {
        std::multiset<std::string> payloads;
        // A multiset ignores order but still counts duplicates.
        for (const auto& entry : request.json["diagnostics"]) payloads.insert(entry["payload"].get<std::string>());
        return payloads;
    }

    // The service closes each connection after answering, so stopping it never waits on an idle one.
    void answer(int status) {
        // The scripted answer applies to every later report until another one replaces it.
        server_->scriptFault(kReportPath,
                             standin::Fault{.status = status, .body = "{}", .headers = {{"Connection", "close"}}});
    }

    std::unique_ptr<standin::StandinServer> server_ = std::make_unique<standin::StandinServer>();
    std::unique_ptr<DiagnosticsFolder> folder_;

private:
    nlohmann::json savedApiBase_;
};

TEST_F(DiagnosticsAgainstService, SixPayloadsGoFourThenTwoAfterA200) {
    answer(200);
    std::vector<sys::DiagnosticPayload> delivered;
    std::multiset<std::string> all;
    for (int i = 0; i < 6; ++i) {
        // Six distinct crash payloads, numbered 0 to 5.
        delivered.push_back({R"({"crashDiagnostics":[{"n":)" + std::to_string(i) + "}]}"});
        all.insert(delivered.back().jsonRepresentation);
    }
    sys::PayloadSource::shared().deliverDiagnosticPayloads(delivered);

    // Only four go in the first report; the other two stay as mx_ files until the next flush.
    auto reports = awaitReports(1);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].method, "POST");
    EXPECT_EQ(reports[0].query.at("k"), base::Config::shared().secret(base::ConfigKey::kDiagnosticsReportKey));
    EXPECT_EQ(reports[0].headers.at("content-type"), "application/json");
    EXPECT_EQ(reports[0].json["meta"]["code"], DiagnosticsFolder::kPhoneCode);
    EXPECT_EQ(reports[0].json["diagnostics"].size(), 4u);
    EXPECT_EQ(reports[0].json["diagnostics"][0]["kind"], "crash");
    EXPECT_EQ(folder_->namesStartingWith("mx_").size(), 2u);

    diagnostics()->flush();
    reports = awaitReports(2);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].json["diagnostics"].size(), 2u);
    EXPECT_TRUE(folder_->namesStartingWith("mx_").empty());
    // Merged, the two reports equal all six payloads, so none was lost or sent twice.
    auto sent = payloadsOf(reports[0]);
    sent.merge(payloadsOf(reports[1]));
    EXPECT_EQ(sent, all);
}

TEST_F(DiagnosticsAgainstService, ServerErrorKeepsEverythingForTheNextForegroundEntry) {
    // A died journal whose last 16,384 bytes begin inside a multi-byte character.
    std::string line;
    std::string journal;
    auto cutInsideACharacter = [&] {
        // True when the byte 16,384 from the end is a UTF-8 continuation byte, whose top bits are
        // 10.
        return (static_cast<unsigned char>(journal[journal.size() - 16384]) & 0xC0) == 0x80;
    };
    // The padding lengthens each line until a 20,000-byte journal puts that cut inside one of the
    // line's multi-byte characters. The loop runs at least once because the journal starts empty.
    for (size_t padding = 0; journal.empty() || !cutInsideACharacter(); ++padding) {
        line = "2026-01-01T00:00:00+0000 ev=mon_" + std::string(padding, 'p') + "\xE6\x97\xA5\xE6\x9C\xAC availMB=300\n";
        journal.clear();
        while (journal.size() < 20000) journal += line;
    }
    folder_->write("died_1767225600.log", journal);
    folder_->write("mx_a.json", R"({"diskWriteExceptionDiagnostics":[]})");

    answer(500);
    diagnostics()->flush();
    auto reports = awaitReports(1);
    ASSERT_EQ(reports.size(), 1u);
    auto sentJournal = reports[0].json.value("journal", "");
    EXPECT_FALSE(sentJournal.empty());
    // The partial line at the cut is dropped, so the sent journal starts with a whole line.
    EXPECT_EQ(sentJournal.compare(0, line.size(), line), 0) << "starts with a whole line";
    // What was sent is the end of the file.
    EXPECT_EQ(journal.compare(journal.size() - sentJournal.size(), sentJournal.size(), sentJournal), 0);
    EXPECT_EQ(reports[0].json["diagnostics"][0]["kind"], "disk");
    // After the 500, both files remain for another try.
    EXPECT_EQ(folder_->names(), (std::vector<std::string>{"died_1767225600.log", "mx_a.json"}));

    answer(200);
    // Entering the foreground retries with the same journal and diagnostics. After the 200, both
    // files are gone.
    diagnostics()->onForeground();
    reports = awaitReports(2);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].json["journal"], reports[0].json["journal"]);
    EXPECT_EQ(reports[1].json["diagnostics"], reports[0].json["diagnostics"]);
    EXPECT_TRUE(folder_->namesStartingWith("died_").empty());
    EXPECT_TRUE(folder_->namesStartingWith("mx_").empty());
}

TEST_F(DiagnosticsAgainstService, WatchdogReportReachesTheService) {
    answer(200);
    QZDiagnostics::start();
    // The event name becomes the diagnostic's kind and the payload text is passed as given. No
    // journal is attached.
    base::NotificationCenter::defaultCenter().post(QZDiagnostics::kEncoderWatchdogNotification, nullptr,
                                                   {{"event", "vt_stall"}, {"payload", R"({"gap_ms":2400})"}});
    ASSERT_TRUE(loop().runUntil([&] { return !server_->requestsTo(kReportPath).empty(); }, kWait));
    auto report = server_->requestsTo(kReportPath)[0].json;
    EXPECT_EQ(report["diagnostics"], nlohmann::json::parse(R"([{"kind":"vt_stall","payload":"{\"gap_ms\":2400}"}])"));
    EXPECT_FALSE(report.contains("journal"));
}

}  // namespace
