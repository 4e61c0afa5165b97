#pragma once
// The monitor's list of the recordings its cameras uploaded. One table shows two levels: the
// folder list (a folder per camera, in the order of each camera's first recording in the reply)
// and the recordings of one open folder. The list is fetched on every appearance; the open folder
// stays open across refreshes while it still exists. Recordings the user played are drawn dimmed
// and those saved to Photos also carry a green dot; both marks are kept in the user defaults.
//
// The row actions (play, share, save, delete) and the selection mode build on this class: a tap
// on a recording row arrives in qzDidTapRecordingRow(), selection mode is ended through
// qzResetSelectMode() / exitSelectMode() and its flag is inSelectMode.
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "recordings/VideosModel.h"

class EventLogCell;
class QZUserSettingsManager;
namespace ui {
class Button;
class Label;
}  // namespace ui

class MyVideos : public ui::ViewController, public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    static constexpr double kRowHeight = 70;
    static constexpr double kSectionHeaderHeight = 0.01;
    static constexpr double kMarkedRowAlpha = 0.5;
    static constexpr int kDownloadDotTag = 5101;
    static constexpr int kFolderSeparatorTag = 5102;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    QZUserSettingsManager& userSettings();

    // The list from the service.
    void getData();
    void handleVideosListResponse(const std::string& body);
    void applyVideosList(const nlohmann::json& data);

    // The two levels.
    void qzRebuildSections();
    void qzReconcileMode();
    void qzShowFolders();
    void qzOpenFolderAtIndex(int index);
    void qzUpdateChrome();
    int qzOpenSectionIndex() const;
    std::vector<VideosModel> qzOpenItems() const;
    std::optional<VideosModel> qzModelAt(int row) const;

    // Watched and saved marks.
    void loadWatchedAndDownloadedState();
    void persistWatchedAndDownloadedState();
    void markFilenameAsWatched(const std::optional<std::string>& filename);
    void markFilenameAsDownloaded(const std::optional<std::string>& filename);
    void reloadRowForFilename(const std::string& filename);
    void applyWatchedDownloadedStylingForCell(EventLogCell& cell, const std::string& filename);

    // Selection mode (its toolbar and batch save build on these).
    void qzResetSelectMode();
    void exitSelectMode();
    // Removes the temporary folder that shared recordings are copied into.
    static void qzPurgeShareTemp();

    void backButton();

    // Table.
    int numberOfSections(ui::TableView&) override { return 1; }
    int numberOfRows(ui::TableView&, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, ui::IndexPath path) override;
    std::optional<double> heightForRow(ui::TableView&, ui::IndexPath) override { return kRowHeight; }
    std::optional<double> heightForHeader(ui::TableView&, int) override { return kSectionHeaderHeight; }
    void didSelectRow(ui::TableView& table, ui::IndexPath path) override;
    std::shared_ptr<ui::TableViewCell> qzFolderCellForTableView(ui::TableView& table, int row);
    std::shared_ptr<ui::TableViewCell> qzRecordingCellForTableView(ui::TableView& table, int row);
    // A tap on a recording row of the open folder; the row actions take it from here.
    void qzDidTapRecordingRow(ui::TableView& table, ui::IndexPath path);

    std::vector<VideosModel> dataArray;
    std::vector<std::string> qzSectionTitles;
    std::vector<std::string> qzSectionCodes;
    std::vector<std::vector<VideosModel>> qzSectionItems;
    bool qzInFolderMode = true;
    std::optional<std::string> qzOpenCode;
    std::set<std::string> watchedFilenames;
    std::set<std::string> downloadedFilenames;
    bool inSelectMode = false;

    std::shared_ptr<ui::TableView> mainTable;
    std::shared_ptr<ui::View> placeholderView;
    std::shared_ptr<ui::Label> placeholderLabel;
    std::weak_ptr<ui::Label> promptLabel;
    std::shared_ptr<ui::Label> titleLabel;
    std::shared_ptr<ui::Button> backButtonControl;

private:
    static std::shared_ptr<ui::TableViewCell> makeFolderCell();
    void showDownloadDot(EventLogCell& cell, bool shown);
    std::shared_ptr<MyVideos> strongSelf();
};
