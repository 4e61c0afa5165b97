/*
 * Carries out the harness's push and pull sides on process-wide services. The constructor installs
 * a fresh data folder and points the shared configuration, the default HTTP transport, the
 * reachability source and the log capture at this harness, so every later request, report and log
 * line can be read back here. openWindow(), show() and brokerRecord() act and then run the main
 * loop until idle, so the screen's first steps have run before they return. Each reader works out
 * its answer again on every call from the transport's recorded requests, the drained journal file
 * or the captured log. reset() takes the phone down once, guarded by down_, whether the test calls
 * it or the destructor does.
 */
#include "PhoneHarness.h"

#include <algorithm>
#include <filesystem>

#include "core/QZDiagnostics.h"
#include "core/link/LinkNotifications.h"
#include "platform/base/Config.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Screen.h"
#include "tests/support/FreshPhone.h"
#include "tests/support/JournalEvents.h"

namespace {
base::RunLoop& loop() { return base::RunLoop::main(); }
}  // namespace

PhoneHarness::PhoneHarness(const std::string& name) {
    dataRoot = fresh_phone::install(name);
    auto& config = base::Config::shared();
    config.set(base::ConfigKey::kApiBase, kApiBase);
    config.set(base::ConfigKey::kWebDomain, "zorvik.localhost");
    config.set(base::ConfigKey::kStreamHost, "stream.zorvik.localhost");
    // The transport and network members are initialised in the class body before this body runs,
    // so the defaults set here are live objects.
    net::Transport::setDefault(transport);
    net::Reachability::setSource(network);
    base::Log::startCapture();
}

PhoneHarness::~PhoneHarness() { reset(); }

void PhoneHarness::openWindow(std::shared_ptr<ui::ViewController> rootScreen, ui::EdgeInsets safeArea) {
    root = rootScreen ? std::move(rootScreen) : std::make_shared<ui::ViewController>();
    navigation = ui::NavigationController::withRoot(root);
    window = std::make_shared<ui::Window>(ui::Screen::main().bounds());
    window->setSafeAreaInsets(safeArea);
    window->setRootViewController(navigation);
    window->makeKeyAndVisible();
    loop().runUntilIdle();
}

void PhoneHarness::show(const std::shared_ptr<ui::ViewController>& screen) {
    if (!navigation) openWindow();
    navigation->pushViewController(screen, false);
    loop().runUntilIdle();
}

void PhoneHarness::reset() {
    if (down_) return;
    // Set first, so a second call does nothing: the destructor after a test's own reset(), for
    // example.
    down_ = true;
    window.reset();
    navigation.reset();
    root.reset();
    // Running the loop out after the window goes lets work the screens queued while going away
    // finish before the journal and data folder are removed.
    loop().runUntilIdle();
    // The journal's queued writes land before its folder goes.
    QZDiagnostics::resetSharedForTesting();
    base::Config::shared().remove(base::ConfigKey::kDataRoot);
    std::filesystem::remove_all(dataRoot);
}

bool PhoneHarness::type(ui::TextField& field, const std::string& text) { return typeInto(field, text); }

void PhoneHarness::brokerRecord(const nlohmann::json& record, const void* sender, nlohmann::json fields) {
    // Anything that is not an object, such as null, becomes an empty object, and a `data` key the
    // caller gave is replaced by a one-record array.
    if (!fields.is_object()) fields = nlohmann::json::object();
    fields["data"] = nlohmann::json::array({record});
    base::NotificationCenter::defaultCenter().post(LinkNotification::kMqttInfo, sender, std::move(fields));
    loop().runUntilIdle();
}

std::vector<std::string> PhoneHarness::requestPaths() const {
    std::vector<std::string> paths;
    for (const auto& request : transport->requests()) {
        if (request.path().ends_with("metrics_report.php")) continue;
        const auto at = request.url.find("/api/");
        paths.push_back(at == std::string::npos ? request.url : request.url.substr(at + 5));
    }
    return paths;
}

std::vector<std::pair<std::string, nlohmann::json>> PhoneHarness::reports() const {
    std::vector<std::pair<std::string, nlohmann::json>> found;
    for (const auto& request : transport->requestsTo("metrics_report.php")) {
        // Parsed without exceptions, so a body that is not JSON gives a discarded value that is
        // not an object, and it is skipped.
        const auto body = nlohmann::json::parse(request.body, nullptr, false);
        if (!body.is_object() || !body.contains("diagnostics")) continue;
        for (const auto& entry : body["diagnostics"]) {
            found.emplace_back(entry.value("kind", std::string()),
                               nlohmann::json::parse(entry.value("payload", std::string("null")), nullptr, false));
        }
    }
    return found;
}

std::vector<nlohmann::json> PhoneHarness::reportsOf(const std::string& kind) const {
    std::vector<nlohmann::json> payloads;
    for (const auto& [reported, payload] : reports()) {
        if (reported == kind) payloads.push_back(payload);
    }
    return payloads;
}

std::vector<std::string> PhoneHarness::journal() const {
    // Drained first so writes still queued are in the file before it is read.
    QZDiagnostics::shared()->drain();
    return journalEventsIn(QZDiagnostics::journalPath());
}

bool PhoneHarness::journalHas(const std::string& event) const {
    const auto events = journal();
    return std::find(events.begin(), events.end(), event) != events.end();
}

size_t PhoneHarness::journalCount(const std::string& event) const {
    const auto events = journal();
    return static_cast<size_t>(std::count(events.begin(), events.end(), event));
}

std::vector<std::string> PhoneHarness::logLines() const { return base::Log::captured(); }

bool PhoneHarness::logHas(const std::string& line) const {
    const auto lines = logLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::shared_ptr<ui::Image> PhoneHarness::pixels() const { return window ? ui::Renderer::render(*window) : nullptr; }
