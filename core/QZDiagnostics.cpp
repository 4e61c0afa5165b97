/*
 * Implements the application's diagnostics as one shared instance, created on first use and
 * reached through the static calls. start() runs once at launch, in this order: it subscribes to
 * system payloads, queues the decision about the previous run's journal, writes "launch", observes
 * notifications and schedules the first flush. Events go through appendEvent, which skips a repeat
 * of the last event and queues the journal write on the serial ioQueue_. A flush claims
 * flushInFlight_, reads one batch from DiagnosticsStore on the queue and posts it. A user-defaults
 * flag is cleared at each start and set again only by onTerminate, so its absence at the next
 * start marks a run that died.
 */
#include "QZDiagnostics.h"

#include <filesystem>

#include <nlohmann/json.hpp>

#include "core/DiagnosticsJournal.h"
#include "core/DiagnosticsStore.h"
#include "platform/base/Clock.h"
#include "platform/base/Config.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Paths.h"
#include "platform/base/Queue.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/base/Values.h"
#include "platform/net/QueryBuilder.h"
#include "platform/net/URLSession.h"
#include "platform/system/Device.h"
#include "platform/ui/Application.h"

namespace {

constexpr const char* kFolderName = "qzdiag";
constexpr const char* kQueueName = "qzdiag.io";
constexpr const char* kReportPath = "metrics_report.php";
constexpr const char* kMemoryWarningEvent = "memory_warning";
constexpr const char* kWatchdogEventPrefix = "cam_";

// Guards the create-or-return in shared() and the emptying of the slot in resetSharedForTesting.
std::mutex sharedMutex;
std::shared_ptr<QZDiagnostics>& sharedSlot() {
    static auto* slot = new std::shared_ptr<QZDiagnostics>();  // never destroyed: journaled into during exit
    return *slot;
}

// The key rides in the query; it is never logged by us, and error lines redact "k=".
std::string reportUrl() {
    auto query = net::QueryBuilder().add("k", base::Config::shared().secret(base::ConfigKey::kDiagnosticsReportKey));
    return net::QueryBuilder::url(base::Config::shared().string(base::ConfigKey::kApiBase), kReportPath, query);
}

// Returns a pointer into info only when the key exists and holds a string, so a numeric or missing
// member counts as absent; the pointer lives only as long as info.
const std::string* textMember(const nlohmann::json& info, const char* key) {
    const auto* value = base::values::find(info, key);
    return value && value->is_string() ? value->get_ptr<const std::string*>() : nullptr;
}

}  // namespace

QZDiagnostics::QZDiagnostics() : ioQueue_(base::SerialQueue::create(kQueueName)) {}

std::shared_ptr<QZDiagnostics> QZDiagnostics::shared() {
    std::lock_guard lock(sharedMutex);
    auto& slot = sharedSlot();
    // After resetSharedForTesting has emptied the slot, the next call builds a fresh instance.
    if (!slot) slot = std::make_shared<QZDiagnostics>();
    return slot;
}

void QZDiagnostics::resetSharedForTesting() {
    std::shared_ptr<QZDiagnostics> previous;
    {
        std::lock_guard lock(sharedMutex);
        // A moved-from shared_ptr is empty, so the slot is cleared under the lock; the observer
        // removal and drain below run after the lock is released.
        previous = std::move(sharedSlot());
    }
    if (!previous) return;
    base::NotificationCenter::defaultCenter().removeObserver(previous.get());
    sys::PayloadSource::shared().removeSubscriber(previous.get());
    previous->drain();
}

std::string QZDiagnostics::dirPath() {
    auto folder = base::Paths::applicationSupport() + "/" + kFolderName;
    // Runs on every call, so a deleted folder is remade before any journal or store path is used.
    base::Paths::ensureDirectory(folder);
    return folder;
}

std::string QZDiagnostics::journalPath() { return DiagnosticsStore(dirPath()).journalPath(); }

void QZDiagnostics::start() {
    auto diagnostics = shared();
    sys::PayloadSource::shared().addSubscriber(diagnostics);
    // This is queued ahead of the "launch" write, so the serial queue settles the old journal
    // before the new run's first line reaches the file. The capture keeps the instance alive.
    diagnostics->ioQueue_->async([diagnostics] { diagnostics->keepJournalOfDeadRun(); });
    diagnostics->appendEvent("launch");
    diagnostics->observeNotifications();
    diagnostics->afterDelay(kFirstFlushDelay, &QZDiagnostics::flush);
}

void QZDiagnostics::journal(const std::string& event) { shared()->appendEvent(event); }

void QZDiagnostics::report(const std::string& kind, const std::string& payload) { shared()->sendReport(kind, payload); }

void QZDiagnostics::keepJournalOfDeadRun() {
    auto& defaults = base::UserDefaults::standard();
    DiagnosticsStore store(dirPath());
    std::error_code error;
    // The old journal is kept only when the last run never set the clean-exit flag and a journal
    // file exists. The error_code overload turns a filesystem error into "not there" instead of
    // throwing.
    if (!defaults.boolForKey(kCleanExitKey) && std::filesystem::exists(store.journalPath(), error)) {
        store.keepJournalOfDeadRun(base::Clock::wallTime());
    } else {
        store.removeJournal();
    }
    // Cleared at every start, so only this run's onTerminate can mark it clean; a crash leaves it
    // false for the next start.
    defaults.setBool(false, kCleanExitKey);
}

void QZDiagnostics::observeNotifications() {
    observe(ui::ApplicationNotification::kDidEnterBackground, nullptr, &QZDiagnostics::onBackground);
    observe(ui::ApplicationNotification::kWillEnterForeground, nullptr, &QZDiagnostics::onForeground);
    observe(ui::ApplicationNotification::kWillTerminate, nullptr, &QZDiagnostics::onTerminate);
    observe(ui::ApplicationNotification::kDidReceiveMemoryWarning, nullptr, &QZDiagnostics::onMemoryWarning);
    observe(kEncoderWatchdogNotification, nullptr, &QZDiagnostics::onEncoderWatchdog);
}

std::string QZDiagnostics::lastEvent() const {
    std::lock_guard lock(lastEventMutex_);
    return lastEvent_;
}

void QZDiagnostics::appendEvent(const std::string& event) {
    auto name = DiagnosticsJournal::oneLineEvent(event);
    if (name.empty()) return;
    // Test and update are two steps: two threads writing the same event at once may both write it.
    if (name != kMemoryWarningEvent && name == lastEvent()) return;
    {
        std::lock_guard lock(lastEventMutex_);
        lastEvent_ = name;
    }
    // The timestamp and free memory are taken on the calling thread at call time, not when the
    // queue writes the line.
    auto line = DiagnosticsJournal::formatLine(name, base::Clock::wallTime(), sys::Device::current().availableMemory());
    // The line is copied into the block and the path is resolved on the queue, so writes land in
    // call order.
    ioQueue_->async([line] { DiagnosticsJournal(journalPath()).append(line); });
}

DiagnosticsMeta QZDiagnostics::meta() const { return DiagnosticsMeta::current(); }

void QZDiagnostics::sendReport(const std::string& kind, const std::string& payload) {
    // Sent with an empty journal part. When body() yields nothing, nothing is posted, and with no
    // completion a failed post is simply dropped.
    DiagnosticsReport report{meta(), {{kind.empty() ? "unknown" : kind, payload.empty() ? "{}" : payload}}, ""};
    if (auto body = report.body()) post(*body, kReportTimeout, nullptr);
}

void QZDiagnostics::flush() {
    bool idle = false;
    // Only the caller that flips false to true goes on; every other caller returns at once. Each
    // exit path of sendStoredDiagnostics must reset the flag, or no later flush would ever run.
    if (!flushInFlight_.compare_exchange_strong(idle, true)) return;
    // Holds because shared() always creates the instance with make_shared.
    auto self = shared_from_this();
    ioQueue_->async([self] { self->sendStoredDiagnostics(); });
}

void QZDiagnostics::sendStoredDiagnostics() {
    DiagnosticsStore store(dirPath());
    auto batch = store.nextBatch();
    if (!batch.hasContent()) {
        // Payload files that held nothing to report would otherwise fill every later batch.
        store.remove(batch.deliveredFiles);
        flushInFlight_ = false;
        return;
    }
    auto body = DiagnosticsReport{meta(), batch.diagnostics, batch.journal}.body();
    if (!body) {
        // Nothing is removed here, so the stored files wait for the next flush.
        flushInFlight_ = false;
        return;
    }
    auto self = shared_from_this();
    // The captured file list names exactly what this body carried, so payloads stored while the
    // post is in flight survive. The completion runs on ioQueue_, which keeps the removal in order
    // with other file work.
    post(*body, kFlushTimeout, [self, files = batch.deliveredFiles](const net::Response& response,
                                                                    const net::HttpError* error) {
        // On any error or non-200 status the files stay for a later flush; the flag is released in
        // every case.
        if (!error && response.statusCode == 200) DiagnosticsStore(dirPath()).remove(files);
        self->flushInFlight_ = false;
    });
}

void QZDiagnostics::post(const std::string& body, double timeout, PostCompletion completion) {
    net::Request request;
    request.method = "POST";
    request.url = reportUrl();
    request.headers["Content-Type"] = "application/json";
    request.body = body;
    request.timeout = timeout;
    net::URLSession::shared()->dataTask(
        request, ioQueue_,
        [completion = std::move(completion)](const net::Response& response, const std::optional<net::HttpError>& error) {
            if (completion) completion(response, error ? &*error : nullptr);
        });
}

void QZDiagnostics::onBackground() { appendEvent("bg"); }

void QZDiagnostics::onForeground() {
    appendEvent("fg");
    flush();
}

void QZDiagnostics::onTerminate() {
    appendEvent("terminate");
    // Blocks until "terminate" and every earlier queued write have run, so the run is marked clean
    // only after its journal is complete.
    drain();
    auto& defaults = base::UserDefaults::standard();
    defaults.setBool(true, kCleanExitKey);
    // Persists the flag before the process exits.
    defaults.synchronize();
}

void QZDiagnostics::onMemoryWarning() { appendEvent(kMemoryWarningEvent); }

void QZDiagnostics::onEncoderWatchdog(const base::Notification& notification) {
    const auto& info = notification.userInfo;
    const auto* event = textMember(info, "event");
    // An event that is missing, not a string or empty is ignored entirely.
    if (!event || event->empty()) return;
    // The journal gets the prefixed name (event "stall" becomes "cam_stall"), while the report
    // below uses the bare event as its kind.
    appendEvent(kWatchdogEventPrefix + *event);
    const auto* journalOnly = base::values::find(info, "journal_only");
    // Only a present, non-null, true "journal_only" suppresses the report; a missing or null one
    // still sends it.
    if (!base::values::isNullOrMissing(journalOnly) && base::values::boolValue(*journalOnly)) return;
    const auto* payload = textMember(info, "payload");
    sendReport(*event, payload ? *payload : "{}");
}

void QZDiagnostics::didReceiveDiagnosticPayloads(const std::vector<sys::DiagnosticPayload>& payloads) {
    std::vector<std::string> texts;
    for (const auto& payload : payloads) {
        // Empty JSON representations are not stored.
        if (!payload.jsonRepresentation.empty()) texts.push_back(payload.jsonRepresentation);
    }
    auto self = shared_from_this();
    ioQueue_->async([self, texts = std::move(texts)] {
        DiagnosticsStore store(dirPath());
        for (const auto& text : texts) store.storePayload(text);
        // The flush is queued from inside the serial queue after the stores, so its
        // sendStoredDiagnostics job runs only after these files exist.
        base::Queue::main()->async([self] { self->flush(); });
    });
}

void QZDiagnostics::drain() {
    // An empty synchronous block returns only once every block queued before it has run.
    ioQueue_->sync([] {});
}
