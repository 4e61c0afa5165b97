// The camera list's screen, its life cycle, the fetch of the service's camera list, the merge
// into the stored records, the push-tag seeding and the ad pop-up counter. The rows are drawn in
// MainVCRows.cpp.
#include "account/MainVC.h"

#include <nlohmann/json.hpp>

#include "account/AdPopupCounter.h"
#include "account/MainCell.h"
#include "account/QZButton.h"
#include "core/CodesHistory.h"
#include "core/ConnectCode.h"
#include "core/DefaultsKeys.h"
#include "core/QZDiagnostics.h"
#include "core/QZHUD.h"
#include "core/QZLocalizationSystem.h"
#include "core/QZUserSettingsManager.h"
#include "core/ServiceAddress.h"
#include "core/Palette.h"
#include "platform/base/Clock.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/OutsideJson.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/base/Values.h"
#include "platform/net/HttpClient.h"
#include "platform/net/QueryBuilder.h"
#include "platform/store/Database.h"
#include "platform/store/Error.h"
#include "platform/system/PushService.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Storyboard.h"

using json = nlohmann::json;

namespace {

// The reply's "data" value; null when the reply is not a JSON object.
json cameraListData(const std::string& body) {
    const json reply = base::OutsideJson::parse(body, base::OutsideJson::Kind::serviceReply);
    const json* data = base::values::find(reply, "data");
    return data ? *data : json();
}

std::string textOrEmpty(const json& entry, const char* key) {
    const json* value = base::values::find(entry, key);
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

}  // namespace

MainVC::MainVC() = default;

MainVC::~MainVC() { base::NotificationCenter::defaultCenter().removeObserver(this); }


QZUserSettingsManager& MainVC::userSettings() const { return QZUserSettingsManager::sharedInstance(); }

// The storyboard's scene: title and language button on top, the table, the empty placeholder
// and the two buttons at the bottom.
void MainVC::loadView() {
    auto root = std::make_shared<ui::View>(ui::Rect{0, 0, 390, 844});
    root->setBackgroundColor(Palette::darkSurface());
    const unsigned width = ui::Autoresizing::flexibleWidth;

    mainTitle_ = std::make_shared<ui::Label>(ui::Rect{20, 56, 230, 30});
    mainTitle_->setTextColor(ui::Color::white());
    chooseLanguageButton_ = std::make_shared<ui::Button>(ui::Rect{250, 56, 90, 30});
    chooseLanguageButton_->setAutoresizingMask(ui::Autoresizing::flexibleLeftMargin);
    // A long language name shrinks to the button rather than losing its end.
    chooseLanguageButton_->titleLabel()->setAdjustsFontSizeToFitWidth(true);
    chooseLanguageButton_->titleLabel()->setMinimumScaleFactor(0.7);
    editButton_ = std::make_shared<ui::Button>(ui::Rect{346, 56, 30, 30});
    editButton_->setAutoresizingMask(ui::Autoresizing::flexibleLeftMargin);
    // The pencil until the first switch into editing.
    editButton_->setImage(ui::Image::named("edit_icon"));

    mainTable_ = std::make_shared<ui::TableView>(ui::Rect{0, 96, 390, 628});
    mainTable_->setAutoresizingMask(width | ui::Autoresizing::flexibleHeight);
    mainTable_->setBackgroundColor(ui::Color::clear());
    for (const char* identifier : {MainCell::kCameraReuseIdentifier, MainCell::kAdReuseIdentifier}) {
        mainTable_->registerCell(identifier, [identifier] { return std::make_shared<MainCell>(identifier); });
    }

    placeholderView_ = std::make_shared<ui::View>(ui::Rect{0, 96, 390, 628});
    placeholderView_->setAutoresizingMask(width | ui::Autoresizing::flexibleHeight);
    auto emptyText = std::make_shared<ui::Label>(ui::Rect{20, 280, 350, 40});
    emptyText->setAutoresizingMask(width);
    emptyText->setTextColor(ui::Color::white());
    emptyText->setTextAlignment(ui::TextAlignment::center);
    emptyText->setNumberOfLines(0);
    placeholderView_->addSubview(emptyText);
    noCamerasLabel_ = emptyText;

    qzBackButton_ = std::make_shared<ui::Button>(ui::Rect{0, 16, 44, 36});
    qzBackButton_->setImage(ui::Image::named("back"));
    eventLogButton_ = std::make_shared<ui::Button>(ui::Rect{250, 16, 44, 36});
    eventLogButton_->setAutoresizingMask(ui::Autoresizing::flexibleLeftMargin);
    eventLogButton_->setImage(ui::Image::named("event_log_icon"));
    shareAppButton_ = std::make_shared<ui::Button>(ui::Rect{300, 16, 44, 36});
    shareAppButton_->setAutoresizingMask(ui::Autoresizing::flexibleLeftMargin);
    shareAppButton_->setImage(ui::Image::named("share_icon"));
    menuButton_ = std::make_shared<ui::Button>(ui::Rect{346, 16, 44, 36});
    menuButton_->setAutoresizingMask(ui::Autoresizing::flexibleLeftMargin);
    menuButton_->setImage(ui::Image::named("menu_icon"));

    auto streaming = std::make_shared<QZButton>(ui::Rect{20, 740, 170, 60});
    auto addCamera = std::make_shared<QZButton>(ui::Rect{200, 740, 170, 60});
    streamingButton_ = streaming;
    addCameraButton_ = addCamera;

    for (const std::shared_ptr<ui::View>& view : std::initializer_list<std::shared_ptr<ui::View>>{
             mainTitle_, chooseLanguageButton_, editButton_, mainTable_, placeholderView_, streaming, addCamera,
             qzBackButton_, eventLogButton_, shareAppButton_, menuButton_}) {
        root->addSubview(view);
    }
    setView(root);
}

void MainVC::viewDidLoad() {
    observe(kUpdateLanguageNotification, nullptr, &MainVC::updateUI);
    mainTable_->setTableDelegate(weakSelf(this));
    mainTable_->setDataSource(weakSelf(this));
    wireControls();
    loadCodesFromDatabase();
}

void MainVC::viewWillAppear(bool animated) {
    // Runs right after this method: the overlay of the first fetch goes at once, so only the
    // timer's fetches keep the overlay up until their reply.
    onNextTurn([](MainVC& self) { QZHUD::hideIn(self.view()); });
    updateUI();
    getCodesList();
    startRefreshTimer();
    countAdPopup();
}

void MainVC::viewWillDisappear(bool animated) { stopRefreshTimer(); }

void MainVC::startRefreshTimer() {
    stopRefreshTimer();
    updateInfo_ = scheduleTimer(kRefreshInterval, true, [](MainVC& self) { self.getCodesList(); });
}

void MainVC::stopRefreshTimer() {
    base::Timer::cancel(updateInfo_);
}

void MainVC::updateUI() { setLocalizedStrings(); }

void MainVC::setLocalizedStrings() {
    mainTitle_->setText(localized("monitoring.title", ""));
    chooseLanguageButton_->setTitle(localized("common.language", "English") + " ▾");
    if (auto button = streamingButton_.lock()) button->setTitleText(localized("main.button.streaming", "STREAMING"));
    if (auto button = addCameraButton_.lock()) button->setTitleText(localized("monitoring.add_camera", "MONITORING"));
    if (auto label = noCamerasLabel_.lock()) label->setText(localized("monitoring.no_cameras", "There are no cameras yet"));
}

void MainVC::loadCodesFromDatabase() {
    try {
        codes_ = store::Database::defaultDatabase()->objects<CodesHistory>(
            store::Query().sortedBy("created", false));
    } catch (const store::Error& error) {
        base::Log::log(std::string("[list] cameras cannot be read: ") + error.what());
        codes_.clear();
    }
    mainTable_->reloadData();
    placeholderView_->setHidden(!codes_.empty());
    editButton_->setHidden(codes_.empty());
}

// ---- fetch and merge ----

void MainVC::getCodesList() {
    QZHUD::showIn(view());
    const auto& settings = userSettings();
    const auto query = net::QueryBuilder().add("user_id", settings.getUserIdentifier()).add("token", settings.makeToken());
    net::HttpClient::create({.replyMode = net::ReplyMode::Raw})
        ->get(ServiceAddress::api(kCameraListEndpoint, query), json::object(),
              [self = strongSelf(this)](const net::HttpTask&, const net::Reply& reply) {
                  base::RunLoop::main().post([self, data = cameraListData(reply.data)] { self->applyCameraList(data); });
              },
              [self = strongSelf(this)](const net::HttpTask& task, const net::HttpError& error) {
                  base::Log::log("[list] camera list failed: status " + std::to_string(task.statusCode) + " " +
                                 error.localizedDescription);
                  base::RunLoop::main().post([self] { QZHUD::hideIn(self->view()); });
              });
}

void MainVC::applyCameraList(const json& data) {
    auto& defaults = base::UserDefaults::standard();
    const bool migrated = defaults.boolForKey(kPairMuteMigratedKey);
    const bool stored = !data.is_array() || mergeEntries(data, !migrated);
    // The cameras paired when this first merge ran count as seen; later ones do not. The seen
    // marks and the flag go out in the store's one write of this turn. A merge that failed is
    // run again by the next refresh.
    if (!migrated && stored) defaults.setBool(true, kPairMuteMigratedKey);
    loadCodesFromDatabase();
    qzSeedPushTagIfMissing();
    QZHUD::hideIn(view());
}

// The whole list in one write transaction, each record found in one read of them all: a list of
// thousands of cameras costs one durable write, not one per camera. The first record that cannot
// be stored (a full disk) ends the merge and leaves the stored list as it was.
bool MainVC::mergeEntries(const json& entries, bool markSeen) {
    try {
        auto database = store::Database::defaultDatabase();
        auto stored = storedRecordsByCode(*database);
        database->write([&] {
            for (const auto& entry : entries) mergeEntry(entry, markSeen, stored);
        });
        return true;
    } catch (const store::Error& error) {
        base::Log::log(std::string("[list] cameras cannot be stored: ") + error.what());
        return false;
    }
}

MainVC::RecordsByCode MainVC::storedRecordsByCode(store::Database& database) {
    RecordsByCode byCode;
    for (auto& record : database.objects<CodesHistory>()) {
        if (auto code = record->code()) byCode.emplace(*code, std::move(record));
    }
    return byCode;
}

void MainVC::mergeEntry(const json& entry, bool markSeen, RecordsByCode& stored) {
    if (!entry.is_object()) return;
    // The code goes into addresses and file names later: only a well-formed one is taken.
    const auto code = ConnectCode::normalized(textOrEmpty(entry, "code"));
    if (!code) return;

    qzOnlineByCode_[*code] = textOrEmpty(entry, "online");
    const std::string ago = textOrEmpty(entry, "last_online_ago");
    qzAgoByCode_[*code] = ago.empty() ? -1 : base::values::integerValue(ago);
    if (markSeen) base::UserDefaults::standard().setBool(true, kCameraSeenKeyPrefix + *code);

    // A name typed here wins over the service's until the service reports the same name; only
    // then is the entry copied.
    if (auto pending = qzPendingNames_.find(*code); pending != qzPendingNames_.end()) {
        if (textOrEmpty(entry, "title") != pending->second) {
            json renamed = entry;
            renamed["title"] = pending->second;
            return upsertRecord(*code, renamed, stored);
        }
        qzPendingNames_.erase(pending);
    }
    upsertRecord(*code, entry, stored);
}

// A store error is not caught here: it ends the whole merge, whose transaction it rolls back.
void MainVC::upsertRecord(const std::string& code, const json& entry, RecordsByCode& stored) {
    if (auto found = stored.find(code); found != stored.end()) {
        found->second->updateWithDictionary(entry);
        return;
    }
    auto database = store::Database::defaultDatabase();
    auto record = std::make_shared<CodesHistory>();
    record->setCode(code);
    record->setCreated(base::Clock::wallTime());
    record->updateWithDictionary(entry);
    database->add(record);
    stored.emplace(code, record);
}

void MainVC::qzSeedPushTagIfMissing() {
    auto& defaults = base::UserDefaults::standard();
    if (!defaults.stringForKey(kPushTagCodeKey).value_or("").empty()) return;
    if (codes_.empty()) return;
    const std::string code = codes_.front()->code().value_or("");
    if (code.empty()) return;
    const std::string ownCode = defaults.stringForKey(DefaultsKey::kOneCodePerDevice).value_or("");
    if (!ownCode.empty() && ownCode == code) {
        QZDiagnostics::journal("mon_selfwatch_no_tag");
        return;
    }
    sys::PushService::shared().sendTag(kPushTagName, code);
    defaults.setString(code, kPushTagCodeKey);
    QZDiagnostics::journal("mon_push_tag_seed");
}

// The counter is shared with the home screen, so the pop-up comes every n appearances of both.
void MainVC::countAdPopup() { AdPopupCounter::countAppearance(strongSelf(this)); }
