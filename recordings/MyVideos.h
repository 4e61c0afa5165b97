#pragma once
// The monitor's list of the recordings its cameras uploaded. One table shows two levels: the
// folder list (a folder per camera, in the order of each camera's first recording in the reply)
// and the recordings of one open folder. The list is fetched on every appearance; the open folder
// stays open across refreshes while it still exists. Recordings the user played are drawn dimmed
// and those saved to Photos also carry a green dot; both marks are kept in the user defaults.
//
// Inside a folder each recording can be played (streamed), shared or saved to Photos (both
// downloaded first) and deleted from the service, from an action sheet (tap), swipe buttons or a
// long-press menu. Selection mode (from the menu's Select) picks several recordings and saves them
// to Photos in one batch, two at a time, behind a progress overlay that can cancel it.
#include <functional>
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
class RecordingsBatchSave;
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
    static constexpr int kSelectionCircleTag = 5103;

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
    // The open folder's row that shows the recording now, if any.
    std::optional<ui::IndexPath> rowForFilename(const std::string& filename) const;
    void applyWatchedDownloadedStylingForCell(EventLogCell& cell, const std::string& filename);

    // ---- Row actions ----
    static constexpr double kMenuDismissDelay = 0.15;
    using SaveCompletion = std::function<void(bool success, const std::string& error)>;

    // Swipe buttons (Delete, Share) and the long-press menu of a recording row; none at folder
    // level, in selection mode or for a row without recording.
    std::optional<ui::RowActionsConfiguration> trailingSwipeActionsForRow(ui::TableView& table,
                                                                          ui::IndexPath path) override;
    std::optional<ui::RowActionsConfiguration> contextMenuConfigurationForRow(ui::TableView& table,
                                                                              ui::IndexPath path) override;
    bool canEditRow(ui::TableView&, ui::IndexPath) override;
    std::string titleForDeleteConfirmationButtonForRow(ui::TableView&, ui::IndexPath) override;
    void commitEditingStyle(ui::TableView& table, ui::CellEditingStyle style, ui::IndexPath path) override;
    void qzShowActionSheetForRow(ui::TableView& table, ui::IndexPath path);
    void qzRunAfterMenuDismiss(std::function<void()> block);

    void qzPlayModel(const VideosModel& recording);
    // The temporary folder that shared recordings are copied into, and its removal.
    static std::string qzShareTempDirectory();
    static void qzPurgeShareTemp();
    void qzShareModel(const VideosModel& recording, const std::shared_ptr<ui::View>& fromView);
    void qzPresentActivityForFileURL(const std::string& path, const std::shared_ptr<ui::View>& fromView);
    // Saves one recording to Photos behind the busy overlay, with a result toast.
    void downloadVideoFromURL(const std::string& url, const std::string& filename);
    // Download, move into Documents, add to Photos, remove the copy; the completion runs on the
    // main queue.
    static void downloadVideoToPhotosFromURL(const std::string& url, const std::string& filename,
                                             SaveCompletion completion);
    void qzConfirmDeleteModel(const VideosModel& recording);
    void qzDeleteModel(const VideosModel& recording);
    void handleDeleteRecordResponse(const std::string& filename, const std::string& body);
    void qzRemoveRowForFilename(const std::string& filename);
    void showHUDWithText(const std::string& text);

    // ---- Selection mode and batch save ----
    static constexpr double kToolbarHeight = 44;
    static constexpr double kSelectionCircleSize = 22;

    void setupSelectUI();
    void qzEnterSelectModeAtIndexPath(std::optional<ui::IndexPath> path);
    void enterSelectMode();
    void qzResetSelectMode();
    void exitSelectMode();
    void selectAllRows();
    void refreshSelectionIndicatorAtIndexPath(ui::IndexPath path, bool selected);
    void configureSelectionAccessoryForCell(ui::TableViewCell& cell, ui::IndexPath path);
    static std::shared_ptr<ui::View> makeSelectionCircleSelected(bool selected);
    void updateDownloadButtonTitle();
    // The selected rows of the open folder, in table order.
    std::vector<ui::IndexPath> indexPathsForSelectedRows() const;
    void downloadSelectedVideos();
    void runBatchDownloadForModels(const std::vector<VideosModel>& recordings);
    void reportBatchDownloadProgress(bool ok, const VideosModel& recording, int done, int total, int saved);
    void cancelBatchDownload();

    void backButton();

    // Table.
    int numberOfSections(ui::TableView&) override { return 1; }
    int numberOfRows(ui::TableView&, int section) override;
    // A folder row is its camera's folder and a recording row its file, wherever a refresh puts them.
    std::string identifierForRow(ui::TableView&, ui::IndexPath path) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, ui::IndexPath path) override;
    std::optional<double> heightForRow(ui::TableView&, ui::IndexPath) override { return kRowHeight; }
    std::optional<double> heightForHeader(ui::TableView&, int) override { return kSectionHeaderHeight; }
    void didSelectRow(ui::TableView& table, ui::IndexPath path) override;
    std::shared_ptr<ui::TableViewCell> qzFolderCellForTableView(ui::TableView& table, int row);
    std::shared_ptr<ui::TableViewCell> qzRecordingCellForTableView(ui::TableView& table, int row);
    // A tap on a recording row of the open folder; the row actions take it from here.
    void qzDidTapRecordingRow(ui::TableView& table, ui::IndexPath path);

    // ---- state and controls, read by the command table and tests ----
    const std::vector<VideosModel>& dataArray() const { return dataArray_; }
    const std::vector<std::string>& qzSectionTitles() const { return qzSectionTitles_; }
    const std::vector<std::string>& qzSectionCodes() const { return qzSectionCodes_; }
    const std::vector<std::vector<VideosModel>>& qzSectionItems() const { return qzSectionItems_; }
    bool qzInFolderMode() const { return qzInFolderMode_; }
    const std::optional<std::string>& qzOpenCode() const { return qzOpenCode_; }
    const std::set<std::string>& watchedFilenames() const { return watchedFilenames_; }
    const std::set<std::string>& downloadedFilenames() const { return downloadedFilenames_; }
    bool inSelectMode() const { return inSelectMode_; }
    const std::shared_ptr<ui::View>& selectToolbar() const { return selectToolbar_; }
    const std::shared_ptr<ui::Button>& selectAllItem() const { return selectAllItem_; }
    const std::shared_ptr<ui::Button>& downloadItem() const { return downloadItem_; }
    const std::shared_ptr<ui::Button>& doneItem() const { return doneItem_; }
    const std::shared_ptr<RecordingsBatchSave>& batchQueue() const { return batchQueue_; }
    const std::shared_ptr<ui::TableView>& mainTable() const { return mainTable_; }
    const std::shared_ptr<ui::View>& placeholderView() const { return placeholderView_; }
    const std::shared_ptr<ui::Label>& placeholderLabel() const { return placeholderLabel_; }
    const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ui::Button>& backButtonControl() const { return backButtonControl_; }

private:
    std::vector<VideosModel> dataArray_;
    std::vector<std::string> qzSectionTitles_;
    std::vector<std::string> qzSectionCodes_;
    std::vector<std::vector<VideosModel>> qzSectionItems_;
    bool qzInFolderMode_ = true;
    std::optional<std::string> qzOpenCode_;
    std::set<std::string> watchedFilenames_;
    std::set<std::string> downloadedFilenames_;
    bool inSelectMode_ = false;
    // The recordings picked in selection mode, by file name (the table itself selects one row at
    // a time).
    std::set<std::string> selectedFilenames_;
    std::shared_ptr<ui::View> selectToolbar_;
    std::shared_ptr<ui::Button> selectAllItem_;
    std::shared_ptr<ui::Button> downloadItem_;
    std::shared_ptr<ui::Button> doneItem_;
    std::shared_ptr<RecordingsBatchSave> batchQueue_;  // the running batch; a new one for each

    std::shared_ptr<ui::TableView> mainTable_;
    std::shared_ptr<ui::View> placeholderView_;
    std::shared_ptr<ui::Label> placeholderLabel_;
    std::weak_ptr<ui::Label> promptLabel_;
    std::shared_ptr<ui::Label> titleLabel_;
    std::shared_ptr<ui::Button> backButtonControl_;

    static std::shared_ptr<ui::TableViewCell> makeFolderCell();
    // The cell that shows the recording now; null when it is not in sight.
    std::shared_ptr<ui::TableViewCell> cellShowing(const std::string& filename) const;
    void selectRowInSelectMode(ui::IndexPath path);
    // A tap in selection mode selects the row, or deselects it when it was selected.
    void toggleRowInSelectMode(ui::IndexPath path);
    void placeSelectionCircle(ui::TableViewCell& cell, bool selected);
    // On the downloads' queue: the shared copy's path, empty when the move failed.
    static std::string moveIntoShareFolder(const std::string& location, const std::string& filename);
    // On the main queue, with the shared copy (empty after a failure).
    void handleShareDownloadFinished(const std::string& sharedFile, const std::shared_ptr<ui::View>& fromView);
    std::string progressLabel(int done, int total) const;
    void showDownloadDot(EventLogCell& cell, bool shown);
};
