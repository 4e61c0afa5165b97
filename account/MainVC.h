#pragma once
// The monitor's camera list: every camera code this phone monitors, newest first, each drawn as a
// row with its cover picture, name, code, network and battery line and online state, with an ad
// row on top when the server settings ask for one. The list lives in the object database as
// CodesHistory records; the service's list of the user's cameras is fetched whenever the screen
// comes into view and every 15 s while it stays visible, and merged into those records (a name
// typed on this phone wins until the service reports it). It also seeds the push tag of a
// monitor that never opened a live view, and counts appearances for the ad pop-up.
//
// Main thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "account/AdPopupCounter.h"
#include "core/RoleScreens.h"
#include "platform/ui/ShareSheet.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

namespace base {
class Timer;
}
namespace ui {
class Button;
class Label;
}  // namespace ui
class CodesHistory;
class MainCell;
class QZButton;
class QZUserSettingsManager;
namespace store {
class Database;
}

class MainVC : public ui::ViewController,
               public CameraListRoads,
               public ui::TableViewDataSource,
               public ui::TableViewDelegate,
               public ui::TextFieldDelegate {
public:
    static constexpr const char* kStoryboardIdentifier = "MainVC";
    static constexpr const char* kCameraListEndpoint = "get_translations.php";
    static constexpr double kRefreshInterval = 15;
    static constexpr double kRowHeight = 220;
    static constexpr double kOfflineCoverAlpha = 0.22;
    // Configuration key of the ad row's banner unit, and the unit used when it is not set.
    static constexpr const char* kBannerAdUnitKey = "camera_list_banner_ad_unit";
    static constexpr const char* kDefaultBannerAdUnit = "zorvik-camera-list-banner";

    // Notifications and stored keys the list shares with other screens.
    static constexpr const char* kUpdateLanguageNotification = "UpdateLanguage";
    static constexpr const char* kPairMuteMigratedKey = "qzPairMuteMigrated";
    static constexpr const char* kCameraSeenKeyPrefix = "qzCamSeen_";
    static constexpr const char* kPushTagCodeKey = "qz_push_tag_code";
    static constexpr const char* kPushTagName = "translationID";
    static constexpr const char* kAdCounterKey = AdPopupCounter::kKey;

    MainVC();
    ~MainVC() override;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // Re-reads `codes` from the store and shows the table or the empty placeholder.
    void loadCodesFromDatabase();
    // Fetches the service's camera list behind the busy overlay and merges it.
    void getCodesList();
    // The merge of the reply's "data" value into the records and the online maps.
    void applyCameraList(const nlohmann::json& data);

    // ---- rows ----
    int numberOfRows(ui::TableView&, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView&, ui::IndexPath path) override;
    // A camera row is its camera wherever a refresh sorts it: an open Delete stays on it.
    std::string identifierForRow(ui::TableView&, ui::IndexPath path) override;
    std::optional<double> heightForRow(ui::TableView&, ui::IndexPath) override { return kRowHeight; }

    // ---- row actions and navigation (MainVCActions.cpp) ----
    static constexpr const char* kOpenSegue = "OpenTranslation";
    static constexpr const char* kStartRecSegue = "startRec";
    static constexpr const char* kStartCodeEnterSegue = "StartCodeEnter";
    static constexpr const char* kEventLogSegue = "openEventLog";
    static constexpr const char* kLanguageScreenIdentifier = "QZChooseLanguageViewController";
    static constexpr const char* kRenameEndpoint = "set_translation_name.php";
    static constexpr const char* kDeleteEndpoint = "delete_translation.php";
    static constexpr const char* kStorePageLink = "https://apps.apple.com/app/zorvik/id1571200913";
    static constexpr int kShareButtonTag = 451;

    void didSelectRow(ui::TableView& table, ui::IndexPath path) override;
    void prepareForSegue(ui::StoryboardSegue& segue, const std::any& sender) override;
    // Opens the monitor screen on the camera of this code, as a tap on its row does.
    void openCamera(const std::string& code) override;
    void textFieldDidEndEditing(ui::TextField& field) override;
    bool textFieldShouldReturn(ui::TextField& field) override;
    void startEditing();
    bool canEditRow(ui::TableView&, ui::IndexPath path) override;
    std::string titleForDeleteConfirmationButtonForRow(ui::TableView&, ui::IndexPath) override { return "Delete"; }
    void commitEditingStyle(ui::TableView&, ui::CellEditingStyle style, ui::IndexPath path) override;
    void pushEnterTranslationCodeViewController();
    void backButton();

    // ---- controls and state, read by the command table and tests ----
    const std::shared_ptr<ui::TableView>& mainTable() const { return mainTable_; }
    const std::shared_ptr<ui::View>& placeholderView() const { return placeholderView_; }
    std::shared_ptr<ui::Label> noCamerasLabel() const { return noCamerasLabel_.lock(); }
    const std::shared_ptr<ui::Button>& editButton() const { return editButton_; }
    const std::shared_ptr<ui::Label>& mainTitle() const { return mainTitle_; }
    const std::shared_ptr<ui::Button>& chooseLanguageButton() const { return chooseLanguageButton_; }
    std::shared_ptr<QZButton> addCameraButton() const { return addCameraButton_.lock(); }
    const std::shared_ptr<ui::Button>& qzBackButton() const { return qzBackButton_; }
    const std::shared_ptr<ui::Button>& eventLogButton() const { return eventLogButton_; }
    const std::shared_ptr<ui::Button>& shareAppButton() const { return shareAppButton_; }
    const std::shared_ptr<ui::Button>& menuButton() const { return menuButton_; }
    // Every stored record, newest first.
    const std::vector<std::shared_ptr<CodesHistory>>& codes() const { return codes_; }
    bool isNowEditing() const { return isNowEditing_; }
    const std::map<std::string, std::string>& qzOnlineByCode() const { return qzOnlineByCode_; }
    const std::map<std::string, int64_t>& qzAgoByCode() const { return qzAgoByCode_; }
    const std::map<std::string, std::string>& qzPendingNames() const { return qzPendingNames_; }
    // The refresh timer; null while it is stopped.
    const std::shared_ptr<base::Timer>& updateInfo() const { return updateInfo_; }

private:
    std::shared_ptr<ui::TableView> mainTable_;
    std::shared_ptr<ui::View> placeholderView_;
    std::weak_ptr<ui::Label> noCamerasLabel_;
    std::shared_ptr<ui::Button> editButton_;
    std::shared_ptr<ui::Label> mainTitle_;
    std::shared_ptr<ui::Button> chooseLanguageButton_;
    std::weak_ptr<QZButton> streamingButton_;
    std::weak_ptr<QZButton> addCameraButton_;
    std::shared_ptr<ui::Button> qzBackButton_;
    std::shared_ptr<ui::Button> eventLogButton_;
    std::shared_ptr<ui::Button> shareAppButton_;
    std::shared_ptr<ui::Button> menuButton_;

    std::vector<std::shared_ptr<CodesHistory>> codes_;
    // The camera about to be opened.
    std::string codeValue_;
    bool isNowEditing_ = false;
    // From the last reply that listed each code: its "online" text ("" unknown) and the seconds
    // since it was last online (-1 unknown). Never emptied while the screen lives.
    std::map<std::string, std::string> qzOnlineByCode_;
    std::map<std::string, int64_t> qzAgoByCode_;
    // Names typed on this phone that the service has not reported back yet.
    std::map<std::string, std::string> qzPendingNames_;
    std::shared_ptr<base::Timer> updateInfo_;

    void updateUI();
    void setLocalizedStrings();
    void qzSeedPushTagIfMissing();
    // The online badge, the cover's transparency and the offline plate of one row.
    void qzDecorateCell(MainCell& cell, const std::string& code);
    void qzStyleNameField(ui::TextField* field, bool editing);
    bool hasAdRow() const;
    // The record a row shows; null for the ad row and rows past the end.
    std::shared_ptr<CodesHistory> recordForRow(int row) const;
    QZUserSettingsManager& userSettings() const;
    void reconnectSegue();
    // A tap on the list's view at a point of the view.
    void qzDismissNameEditing(ui::Point location);
    void qzUpdateEditButton();
    void shareCode(const std::shared_ptr<ui::View>& sender);
    std::optional<ui::IndexPath> getButtonIndexPath(const ui::View& sender) const;
    void shareLink(const std::shared_ptr<ui::View>& sender);
    void changeLanguage(const std::shared_ptr<ui::View>& sender);
    void openEventLog();
    // The menu's bar button: presents the menu's navigation stack.
    void showMenu();

    using RecordsByCode = std::map<std::string, std::shared_ptr<CodesHistory>>;
    // Whether the list was stored.
    bool mergeEntries(const nlohmann::json& entries, bool markSeen);
    static RecordsByCode storedRecordsByCode(store::Database& database);
    void mergeEntry(const nlohmann::json& entry, bool markSeen, RecordsByCode& stored);
    void upsertRecord(const std::string& code, const nlohmann::json& entry, RecordsByCode& stored);
    void startRefreshTimer();
    void stopRefreshTimer();
    void countAdPopup();

    std::shared_ptr<ui::TableViewCell> adCell();
    std::shared_ptr<ui::TableViewCell> cameraCell(int row);
    void requestCover(const std::shared_ptr<MainCell>& cell, const std::string& code);
    static void showCoverState(MainCell& cell);
    void drawTitle(MainCell& cell, const CodesHistory& record, int index);
    void drawBatteryLine(MainCell& cell, const CodesHistory& record);

    void wireControls();
    void renameRecord(const std::string& code, const std::string& typed, ui::TextField& field);
    // The code of the camera card the view lies in; empty outside a card.
    static std::string cameraCodeAround(const ui::View& view);
    void sendRename(const std::string& code, const std::string& name);
    void deleteRecord(const std::shared_ptr<CodesHistory>& record);
    void presentShareSheet(std::vector<ui::ShareItem> items, std::vector<std::string> excluded,
                           const std::shared_ptr<ui::View>& sender);
    void addShareButton(MainCell& cell);
};
