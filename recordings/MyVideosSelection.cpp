// Selection mode of an open folder (toolbar, circles, the Download count) and the batch save of
// the selected recordings to Photos.
#include "core/QZHUD.h"
#include "core/QZLocalizationSystem.h"
#include "core/SavedToPhotos.h"
#include "core/Palette.h"
#include "core/widgets/QZPermissionPrimer.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/base/Text.h"
#include "platform/ui/TableViewCell.h"
#include "recordings/EventLogCell.h"
#include "recordings/MyVideos.h"
#include "recordings/RecordingsBatchSave.h"

namespace {

// The gap between the selection circle and the cell's trailing edge.
constexpr double kCircleTrailingInset = 16;
// A toolbar item's title shrinks to its place, down to this share of its size.
constexpr double kSmallestTitleScale = 0.6;
// Between the toolbar's items and at its ends, so that no two titles run into one.
constexpr double kToolbarItemGap = 8;

// Fills a text's counts, written without the process locale.
std::string withCounts(const std::string& pattern, std::initializer_list<int> counts) {
    std::vector<std::string> digits;
    // Each count becomes plain decimal digits through std::to_string before base::text::formatted
    // fills the pattern. For example, {2, 5} gives "2" and "5".
    for (int count : counts) digits.push_back(std::to_string(count));
    return base::text::formatted(pattern, digits);
}

std::shared_ptr<ui::Button> toolbarButton(const std::string& title, const ui::Font& font) {
    auto button = std::make_shared<ui::Button>();
    button->setTitle(title);
    button->setTitleColor(ui::Color::white());
    // Disabled titles are white at 35% alpha, as seen on Download while nothing is selected.
    button->setTitleColor(ui::Color::white(1, 0.35), ui::ControlState::disabled);
    button->titleLabel()->setFont(font);
    // Whole in every language, the Download count included: a long title shrinks rather than
    // losing its end.
    button->titleLabel()->setAdjustsFontSizeToFitWidth(true);
    button->titleLabel()->setMinimumScaleFactor(kSmallestTitleScale);
    return button;
}

}  // namespace

// ---- the toolbar ----

void MyVideos::setupSelectUI() {
    // The toolbar is built once. Later calls return at once, so buttons and actions are never
    // added twice.
    if (selectToolbar_) return;
    const ui::Rect bounds = view()->bounds();
    // The height includes the bottom safe-area inset, so the bar reaches the bottom edge while the
    // items sit above the inset.
    const double height = kToolbarHeight + view()->safeAreaInsets().bottom;
    selectToolbar_ = std::make_shared<ui::View>(ui::Rect{0, bounds.height() - height, bounds.width(), height});
    selectToolbar_->setAutoresizingMask(ui::Autoresizing::flexibleWidth | ui::Autoresizing::flexibleTopMargin);
    selectToolbar_->setBackgroundColor(Palette::darkSurface());
    // Stays hidden until enterSelectMode shows it.
    selectToolbar_->setHidden(true);

    selectAllItem_ = toolbarButton(localized("recorded_videos.select_all", "Select All"), ui::Font::system(17));
    onAction(*selectAllItem_, ui::ControlEvent::touchUpInside, &MyVideos::selectAllRows);
    downloadItem_ = toolbarButton(localized("recorded_videos.alert_download", "Download"), ui::Font::boldSystem(17));
    onAction(*downloadItem_, ui::ControlEvent::touchUpInside, &MyVideos::downloadSelectedVideos);
    // Stays disabled until updateDownloadButtonTitle counts at least one selection.
    downloadItem_->setEnabled(false);
    // The system Done item.
    doneItem_ = toolbarButton(localized("Done"), ui::Font::boldSystem(17));
    onAction(*doneItem_, ui::ControlEvent::touchUpInside, &MyVideos::exitSelectMode);

    // Select All on the left, Download in the middle, Done on the right (the flexible spaces).
    const double itemWidth = (bounds.width() - 4 * kToolbarItemGap) / 3;
    selectAllItem_->setFrame({kToolbarItemGap, 0, itemWidth, kToolbarHeight});
    downloadItem_->setFrame({2 * kToolbarItemGap + itemWidth, 0, itemWidth, kToolbarHeight});
    doneItem_->setFrame({3 * kToolbarItemGap + 2 * itemWidth, 0, itemWidth, kToolbarHeight});
    // All three widen with the bar. Their margin masks keep the left, middle and right placement
    // as the width changes.
    selectAllItem_->setAutoresizingMask(ui::Autoresizing::flexibleWidth | ui::Autoresizing::flexibleRightMargin);
    downloadItem_->setAutoresizingMask(ui::Autoresizing::flexibleWidth | ui::Autoresizing::flexibleLeftMargin |
                                      ui::Autoresizing::flexibleRightMargin);
    doneItem_->setAutoresizingMask(ui::Autoresizing::flexibleWidth | ui::Autoresizing::flexibleLeftMargin);
    for (const auto& item : {selectAllItem_, downloadItem_, doneItem_}) selectToolbar_->addSubview(item);
    view()->addSubview(selectToolbar_);
}

// ---- entering and leaving ----

void MyVideos::qzEnterSelectModeAtIndexPath(std::optional<ui::IndexPath> path) {
    // Only from the plain list, and only when not already selecting. A given path becomes the
    // first selected row.
    if (qzInFolderMode_ || inSelectMode_) return;
    enterSelectMode();
    if (!path) return;
    selectRowInSelectMode(*path);
    updateDownloadButtonTitle();
}

void MyVideos::enterSelectMode() {
    if (inSelectMode_) return;
    inSelectMode_ = true;
    // setupSelectUI must have run first, since selectToolbar_ is dereferenced here without a
    // check.
    selectToolbar_->setHidden(false);
    // Reloads so every shown cell gets its circle through configureSelectionAccessoryForCell.
    mainTable_->reloadData();
    updateDownloadButtonTitle();
}

void MyVideos::qzResetSelectMode() {
    if (!inSelectMode_) return;
    inSelectMode_ = false;
    // Clears the selection and hides the toolbar but does not reload the table; exitSelectMode
    // adds the reload.
    selectedFilenames_.clear();
    // The table's own highlight is dropped without animation.
    if (auto highlighted = mainTable_->indexPathForSelectedRow()) mainTable_->deselectRow(*highlighted, false);
    if (selectToolbar_) selectToolbar_->setHidden(true);
}

void MyVideos::exitSelectMode() {
    if (!inSelectMode_) return;
    qzResetSelectMode();
    mainTable_->reloadData();
}

// ---- selecting ----

void MyVideos::selectRowInSelectMode(ui::IndexPath path) {
    const auto recording = qzModelAt(path.row);
    if (!recording) return;
    // Selections are kept by file name, not by row, so they still match after rows shift.
    selectedFilenames_.insert(recording->filename);
    refreshSelectionIndicatorAtIndexPath(path, true);
}

void MyVideos::toggleRowInSelectMode(ui::IndexPath path) {
    const auto recording = qzModelAt(path.row);
    // erase returns how many names it removed. More than zero means the row was selected and is
    // now cleared; otherwise the row gets selected.
    if (recording && selectedFilenames_.erase(recording->filename) > 0) {
        refreshSelectionIndicatorAtIndexPath(path, false);
    } else {
        selectRowInSelectMode(path);
    }
    updateDownloadButtonTitle();
}

void MyVideos::selectAllRows() {
    // Every row of the open folder is selected. Rows that were already selected stay selected.
    const int rows = static_cast<int>(qzOpenItems().size());
    for (int row = 0; row < rows; ++row) selectRowInSelectMode({0, row});
    updateDownloadButtonTitle();
}

void MyVideos::refreshSelectionIndicatorAtIndexPath(ui::IndexPath path, bool selected) {
    // Only a cell that cellForRow gives is redrawn. Other rows get their circle in
    // configureSelectionAccessoryForCell.
    if (auto cell = mainTable_->cellForRow(path)) placeSelectionCircle(*cell, selected);
}

void MyVideos::configureSelectionAccessoryForCell(ui::TableViewCell& cell, ui::IndexPath path) {
    // The accessory is cleared in both modes. Outside select mode, any leftover circle found by
    // kSelectionCircleTag is removed.
    cell.setAccessoryType(ui::CellAccessory::none);
    if (inSelectMode_) {
        const auto recording = qzModelAt(path.row);
        placeSelectionCircle(cell, recording && selectedFilenames_.count(recording->filename) > 0);
    } else if (auto old = cell.contentView()->viewWithTag(MyVideos::kSelectionCircleTag)) {
        old->removeFromSuperview();
    }
}

void MyVideos::placeSelectionCircle(ui::TableViewCell& cell, bool selected) {
    // An earlier circle is removed first, so a cell never holds two circles.
    if (auto old = cell.contentView()->viewWithTag(MyVideos::kSelectionCircleTag)) old->removeFromSuperview();
    auto circle = makeSelectionCircleSelected(selected);
    circle->setTag(MyVideos::kSelectionCircleTag);
    const ui::Rect bounds = cell.contentView()->bounds();
    // The circle is right-aligned kCircleTrailingInset from the edge and centred vertically. For
    // example, with width 375, height 80 and a circle size of 24, x = 375 - 16 - 24 = 335 and y =
    // 28.
    circle->setFrame({bounds.width() - kCircleTrailingInset - kSelectionCircleSize,
                      (bounds.height() - kSelectionCircleSize) / 2, kSelectionCircleSize, kSelectionCircleSize});
    circle->setAutoresizingMask(ui::Autoresizing::flexibleLeftMargin | ui::Autoresizing::flexibleTopMargin |
                                ui::Autoresizing::flexibleBottomMargin);
    cell.contentView()->addSubview(circle);
}

std::shared_ptr<ui::View> MyVideos::makeSelectionCircleSelected(bool selected) {
    auto circle = std::make_shared<ui::View>(ui::Rect{0, 0, kSelectionCircleSize, kSelectionCircleSize});
    circle->layer().setCornerRadius(kSelectionCircleSize / 2);
    circle->layer().setBorderColor(ui::Color::white());
    circle->layer().setBorderWidth(2);
    circle->setBackgroundColor(selected ? ui::Color::white() : ui::Color::clear());
    // Touches pass through the circle to the cell.
    circle->setUserInteractionEnabled(false);
    return circle;
}

void MyVideos::updateDownloadButtonTitle() {
    if (!downloadItem_) return;
    // Counts only selected names that are rows of the open folder. Names that are not shown there
    // are not counted.
    const int count = static_cast<int>(indexPathsForSelectedRows().size());
    // For example, three selected rows give "Download (3)" with the default pattern. A count of 0
    // disables the button.
    downloadItem_->setTitle(withCounts(localized("recorded_videos.download_n", "Download (%d)"), {count}));
    downloadItem_->setEnabled(count > 0);
}

std::vector<ui::IndexPath> MyVideos::indexPathsForSelectedRows() const {
    std::vector<ui::IndexPath> rows;
    const auto items = qzOpenItems();
    for (size_t row = 0; row < items.size(); ++row) {
        if (selectedFilenames_.count(items[row].filename) > 0) rows.push_back({0, static_cast<int>(row)});
    }
    return rows;
}

// ---- the batch ----

void MyVideos::downloadSelectedVideos() {
    std::vector<VideosModel> recordings;
    for (const auto& path : indexPathsForSelectedRows()) {
        if (auto recording = qzModelAt(path.row)) recordings.push_back(*recording);
    }
    // With nothing selected there is no permission prompt and no batch.
    if (recordings.empty()) return;
    auto self = strongSelf(this);
    // Photos add access is checked first, and the batch starts only when it is allowed.
    QZPermissionPrimer::ensurePhotoAddAccessFrom(self, [self, recordings](bool allowed) {
        if (allowed) {
            self->runBatchDownloadForModels(recordings);
        } else {
            self->showHUDWithText(
                localized("recorded_videos.photos_permission_denied", "Allow Photos access in Settings to save videos"));
        }
    });
}

std::string MyVideos::progressLabel(int done, int total) const {
    return withCounts(localized("recorded_videos.downloading_progress", "Downloading %d of %d"), {done, total});
}

void MyVideos::runBatchDownloadForModels(const std::vector<VideosModel>& recordings) {
    const int total = static_cast<int>(recordings.size());
    // The progress HUD starts at 0 of total, and its Cancel button goes to cancelBatchDownload.
    QZHUD::showProgressIn(view(), progressLabel(0, total), localized("recorded_videos.cancel_download", "Cancel"),
                          weakly(&MyVideos::cancelBatchDownload));
    // Each item holds the screen until it has been reported.
    batchQueue_ = RecordingsBatchSave::start(recordings, [self = strongSelf(this)](const RecordingsBatchSave::Progress& progress) {
        self->reportBatchDownloadProgress(progress.ok, progress.recording, progress.done, progress.total,
                                          progress.saved);
    });
}

void MyVideos::reportBatchDownloadProgress(bool ok, const VideosModel& recording, int done, int total, int saved) {
    // Reports that come after a cancel, or after batchQueue_ has been reset, are dropped.
    if (!batchQueue_ || batchQueue_->isCancelled()) return;
    // Each recording that saved is marked downloaded as its report arrives.
    if (ok) markFilenameAsDownloaded(recording.filename);
    // For example, done 3 of total 8 gives a fraction of 0.375 and the text "Downloading 3 of 8".
    QZHUD::updateProgress(static_cast<double>(done) / total, progressLabel(done, total), view());
    // The report with done equal to total ends the batch: the queue is released, the HUD hidden
    // and the summary shown.
    if (done != total) return;
    batchQueue_.reset();
    QZHUD::hideIn(view());
    const auto said = withCounts(localized("recorded_videos.batch_done", "Saved %d of %d videos to Photos"), {saved, total});
    // The Saved-to-Photos wording is used only when at least one recording was saved.
    showHUDWithText(saved > 0 ? qzSavedToPhotosText(said) : said);
    exitSelectMode();
}

void MyVideos::cancelBatchDownload() {
    // Cancel only marks the batch as cancelled. Any later reports are then dropped by the
    // isCancelled check.
    if (batchQueue_) batchQueue_->cancel();
    QZHUD::hideIn(view());
    showHUDWithText(localized("recorded_videos.download_cancelled", "Download cancelled"));
    exitSelectMode();
}
