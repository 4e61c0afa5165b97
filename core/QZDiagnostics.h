#pragma once
// The diagnostics of the application: a small event journal on the phone, the journal of a run
// that ended without a clean exit, the crash, hang and resource payloads the system delivers, and
// the reports that send them to the service ("metrics_report.php", JSON). Any thread writes an
// event with journal() and sends a single report with report(); start-up calls start() once.
// All file work runs in order on the serial queue "qzdiag.io".
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/DiagnosticsReport.h"
#include "platform/base/WeakCalls.h"
#include "platform/system/PayloadSource.h"

namespace base {
class SerialQueue;
struct Notification;
}  // namespace base

namespace net {
struct Response;
struct HttpError;
}  // namespace net

class QZDiagnostics : public sys::PayloadSubscriber,
                      public std::enable_shared_from_this<QZDiagnostics>,
                      public base::WeakCalls<QZDiagnostics> {
public:
    // Posted by the publishing pipeline; userInfo "event", "payload" and optionally "journal_only".
    static constexpr const char* kEncoderWatchdogNotification = "YMLiveSessionEncoderWatchdogNotification";
    // User defaults: YES once the run terminated cleanly, cleared at each start.
    static constexpr const char* kCleanExitKey = "qzdiag.cleanExit";
    static constexpr double kFirstFlushDelay = 6;
    static constexpr double kReportTimeout = 15;
    static constexpr double kFlushTimeout = 30;

    static std::shared_ptr<QZDiagnostics> shared();
    // "<application support>/qzdiag", made when missing.
    static std::string dirPath();
    static std::string journalPath();

    // Keeps the journal of a run that died, opens the new journal with "launch", observes the
    // life-cycle and watchdog notifications and the system's payloads, and flushes 6 s later.
    static void start();
    // Appends one journal line; an empty event, or a repeat of the last one (other than
    // "memory_warning"), writes nothing.
    static void journal(const std::string& event);
    // Sends one report at once; an empty kind is sent as "unknown", an empty payload as "{}".
    // Failures are not retried.
    static void report(const std::string& kind, const std::string& payload);

    DiagnosticsMeta meta() const;
    // Sends stored payloads and the tail of a died journal, at most one flush at a time; files are
    // removed only after a 200 answer.
    void flush();

    void onBackground();
    void onForeground();
    // Writes "terminate" and waits for it to reach the file, then marks the exit clean.
    void onTerminate();
    void onMemoryWarning();
    void onEncoderWatchdog(const base::Notification& notification);

    // Metric payloads are not used.
    void didReceivePayloads(const std::vector<sys::MetricPayload>& payloads) override {}
    // Stores each non-empty payload as a file, then flushes on the main queue.
    void didReceiveDiagnosticPayloads(const std::vector<sys::DiagnosticPayload>& payloads) override;

    // "qzdiag.io": every file operation, in request order.
    const std::shared_ptr<base::SerialQueue>& ioQueue() const { return ioQueue_; }
    std::string lastEvent() const;
    bool flushInFlight() const { return flushInFlight_; }
    // Waits until the file work queued so far is done.
    void drain();

    // Stops the shared instance's observers after its queued file work; the next shared() starts
    // afresh, as a new launch would.
    static void resetSharedForTesting();

    QZDiagnostics();
    QZDiagnostics(const QZDiagnostics&) = delete;
    QZDiagnostics& operator=(const QZDiagnostics&) = delete;

private:
    using PostCompletion = std::function<void(const net::Response&, const net::HttpError*)>;

    void appendEvent(const std::string& event);
    void sendReport(const std::string& kind, const std::string& payload);
    void keepJournalOfDeadRun();
    void observeNotifications();
    void sendStoredDiagnostics();
    void post(const std::string& body, double timeout, PostCompletion completion);

    std::shared_ptr<base::SerialQueue> ioQueue_;
    mutable std::mutex lastEventMutex_;
    std::string lastEvent_;
    std::atomic<bool> flushInFlight_{false};
};
