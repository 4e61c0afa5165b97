/*
 * Runs the recordings screen. Each appearance fetches the list, and the parsed reply is applied on
 * the main run loop, where it replaces dataArray_, is regrouped into three parallel per-folder
 * vectors, and the table reloads. qzInFolderMode_ and qzOpenCode_ decide what the table shows. The
 * open folder is found again by its code after each rebuild, and qzReconcileMode falls back to the
 * folder list when that folder is gone. Watched and saved marks are sets of file names, loaded in
 * viewDidLoad and written back whole to the user defaults on a change.
 */
#include "recordings/MyVideos.h"

#include <nlohmann/json.hpp>
#include <unordered_map>

#include "core/Fonts.h"
#include "core/QZHUD.h"
#include "core/QZLocalizationSystem.h"
#include "core/QZUserSettingsManager.h"
#include "core/Palette.h"
#include "platform/base/RunLoop.h"
#include "platform/base/Text.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/NavigationController.h"
#include "recordings/EventLogCell.h"
#include "recordings/RecordingsKeys.h"
#include "recordings/ScreenChrome.h"
#include "recordings/ServerTime.h"
#include "recordings/ServiceList.h"

using nlohmann::json;

namespace {

const ui::Color kSubtitleColor = ui::Color::rgb(0.32, 0.36, 0.45);
const ui::Color kDownloadDotColor = ui::Color::rgb(0.22, 0.78, 0.35);

// The texts' count pattern filled, written without the process locale.
std::string withCount(const std::string& pattern, size_t count) {
    return base::text::formatted(pattern, {std::to_string(count)});
}

std::set<std::string> storedNames(const char* key) {
    std::set<std::string> names;
    // Entries that are not strings are dropped, and duplicate names collapse into one.
    for (const auto& name : base::UserDefaults::standard().arrayForKey(key)) {
        if (name.is_string()) names.insert(name.get<std::string>());
    }
    return names;
}

// The set's sorted order becomes the order of the stored array.
json asArray(const std::set<std::string>& names) { return json(std::vector<std::string>(names.begin(), names.end())); }

}  // namespace

// ---- life cycle ----

void MyVideos::loadView() {
    auto chrome = ScreenChrome::build();
    setView(chrome.root);
    mainTable_ = chrome.table;
    placeholderView_ = chrome.placeholderView;
    placeholderLabel_ = chrome.placeholderLabel;
    promptLabel_ = chrome.promptLabel;
    titleLabel_ = chrome.titleLabel;
    backButtonControl_ = chrome.backButton;
    onAction(*backButtonControl_, ui::ControlEvent::touchUpInside, &MyVideos::backButton);
    mainTable_->registerCell(RecordingsKey::kFolderCell, &MyVideos::makeFolderCell);
    mainTable_->registerCell(RecordingsKey::kVideosCell,
                            [] { return std::make_shared<EventLogCell>(RecordingsKey::kVideosCell); });
}

void MyVideos::viewDidLoad() {
    mainTable_->setDataSource(weakSelf(this));
    mainTable_->setTableDelegate(weakSelf(this));
    qzInFolderMode_ = true;
    qzOpenCode_.reset();
    qzPurgeShareTemp();
    loadWatchedAndDownloadedState();
    setupSelectUI();
}

void MyVideos::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    getData();
    if (auto prompt = promptLabel_.lock()) prompt->setText(localized("recorded_videos.prompt"));
    placeholderLabel_->setText(localized("recorded_videos.placeholder"));
    qzUpdateChrome();
}

QZUserSettingsManager& MyVideos::userSettings() { return QZUserSettingsManager::sharedInstance(); }

// ---- the list from the service ----

void MyVideos::getData() {
    QZHUD::showIn(view());
    // Both callbacks hold this strong reference, so the controller lives until the reply is
    // handled and the HUD is hidden.
    auto self = strongSelf(this);
    ServiceList::fetch(
        RecordingsKey::kVideosListEndpoint, [self](const std::string& body) { self->handleVideosListResponse(body); },
        [self] { QZHUD::hideIn(self->view()); });
}

void MyVideos::handleVideosListResponse(const std::string& body) {
    auto data = ServiceList::dataList(body);
    // The parsed data moves into the posted task, so the model and table change only on the main
    // run loop.
    base::RunLoop::main().post([self = strongSelf(this), data = std::move(data)] { self->applyVideosList(data); });
}

void MyVideos::applyVideosList(const json& data) {
    dataArray_.clear();
    for (const auto& item : data) {
        // An item that is not an object would only make a blank row.
        if (item.is_object()) dataArray_.push_back(VideosModel::fromReplyItem(item));
    }
    // The sections must be rebuilt before qzReconcileMode looks the open code up in them, and both
    // steps must come before the chrome and rows are redrawn.
    qzRebuildSections();
    qzReconcileMode();
    qzUpdateChrome();
    mainTable_->reloadData();
    // The count is of the picked recordings the refreshed folder still holds.
    if (inSelectMode_) updateDownloadButtonTitle();
    QZHUD::hideIn(view());
}

// ---- the two levels ----

void MyVideos::qzRebuildSections() {
    qzSectionTitles_.clear();
    qzSectionCodes_.clear();
    qzSectionItems_.clear();
    // Maps a folder key to its index in the three parallel vectors. try_emplace offers the next
    // index, which is kept only for a new key. For keys A, B, A, the folders are A with two
    // recordings, then B.
    std::unordered_map<std::string, size_t> folderOfKey;
    for (const auto& recording : dataArray_) {
        const auto key = recording.folderKey();
        auto [folder, isNew] = folderOfKey.try_emplace(key, qzSectionCodes_.size());
        if (isNew) {
            // Only a folder's first recording decides its title, and without a camera title the
            // key is shown.
            qzSectionTitles_.push_back(recording.camTitle.empty() ? key : recording.camTitle);
            qzSectionCodes_.push_back(key);
            qzSectionItems_.emplace_back();
        }
        qzSectionItems_[folder->second].push_back(recording);
    }
}

void MyVideos::qzReconcileMode() {
    // Nothing changes while the folder list shows or while the open code still names a folder.
    if (qzInFolderMode_ || qzOpenSectionIndex() >= 0) return;
    qzInFolderMode_ = true;
    qzOpenCode_.reset();
    // The open folder vanished in the refresh, so its selection is cleared along with it.
    qzResetSelectMode();
}

void MyVideos::qzShowFolders() {
    qzResetSelectMode();
    qzInFolderMode_ = true;
    qzOpenCode_.reset();
    qzUpdateChrome();
    mainTable_->reloadData();
}

void MyVideos::qzOpenFolderAtIndex(int index) {
    if (index < 0 || index >= static_cast<int>(qzSectionCodes_.size())) return;
    qzOpenCode_ = qzSectionCodes_[index];
    qzInFolderMode_ = false;
    qzUpdateChrome();
    mainTable_->reloadData();
    // Scrolling to row 0 of an empty folder would name a row that does not exist.
    if (!qzSectionItems_[index].empty()) mainTable_->scrollToRow({0, 0});
}

void MyVideos::qzUpdateChrome() {
    const int open = qzOpenSectionIndex();
    // A folder with an empty title falls back to the screen's own title.
    const bool folderTitled = !qzInFolderMode_ && open >= 0 && !qzSectionTitles_[open].empty();
    titleLabel_->setText(folderTitled ? qzSectionTitles_[open] : localized("recorded_videos.title"));
    // The placeholder shows only when the reply held no recordings at all, never for an empty
    // folder.
    placeholderView_->setHidden(!dataArray_.empty());
}

int MyVideos::qzOpenSectionIndex() const {
    // An empty code never matches a folder, so it counts as no open folder.
    if (qzInFolderMode_ || !qzOpenCode_ || qzOpenCode_->empty()) return -1;
    for (size_t index = 0; index < qzSectionCodes_.size(); ++index) {
        if (qzSectionCodes_[index] == *qzOpenCode_) return static_cast<int>(index);
    }
    return -1;
}

std::vector<VideosModel> MyVideos::qzOpenItems() const {
    const int open = qzOpenSectionIndex();
    // Returns a copy of the open folder's recordings, or an empty vector when no folder is open.
    return open < 0 ? std::vector<VideosModel>() : qzSectionItems_[open];
}

std::optional<VideosModel> MyVideos::qzModelAt(int row) const {
    if (qzInFolderMode_) return std::nullopt;
    const auto items = qzOpenItems();
    if (row < 0 || row >= static_cast<int>(items.size())) return std::nullopt;
    return items[row];
}

// ---- marks ----

void MyVideos::loadWatchedAndDownloadedState() {
    watchedFilenames_ = storedNames(RecordingsKey::kWatchedVideoFilenames);
    downloadedFilenames_ = storedNames(RecordingsKey::kDownloadedVideoFilenames);
}

void MyVideos::persistWatchedAndDownloadedState() {
    auto& defaults = base::UserDefaults::standard();
    defaults.setObject(asArray(watchedFilenames_), RecordingsKey::kWatchedVideoFilenames);
    defaults.setObject(asArray(downloadedFilenames_), RecordingsKey::kDownloadedVideoFilenames);
}

void MyVideos::markFilenameAsWatched(const std::optional<std::string>& filename) {
    // insert's second is false for a name already watched, so a repeat skips both the write and
    // the reload.
    if (!filename || !watchedFilenames_.insert(*filename).second) return;
    persistWatchedAndDownloadedState();
    reloadRowForFilename(*filename);
}

void MyVideos::markFilenameAsDownloaded(const std::optional<std::string>& filename) {
    if (!filename) return;
    // A saved recording also counts as watched.
    watchedFilenames_.insert(*filename);
    // The write and the row reload happen only when the name was not saved before.
    if (!downloadedFilenames_.insert(*filename).second) return;
    persistWatchedAndDownloadedState();
    reloadRowForFilename(*filename);
}

void MyVideos::reloadRowForFilename(const std::string& filename) {
    if (auto row = rowForFilename(filename)) mainTable_->reloadRows({*row}, ui::RowAnimation::none);
}

std::optional<ui::IndexPath> MyVideos::rowForFilename(const std::string& filename) const {
    // Recording rows exist only inside the open folder, always in section 0.
    if (qzInFolderMode_) return std::nullopt;
    const auto items = qzOpenItems();
    for (size_t row = 0; row < items.size(); ++row) {
        if (items[row].filename == filename) return ui::IndexPath{0, static_cast<int>(row)};
    }
    return std::nullopt;
}

void MyVideos::applyWatchedDownloadedStylingForCell(EventLogCell& cell, const std::string& filename) {
    const bool downloaded = downloadedFilenames_.count(filename) > 0;
    const bool marked = downloaded || watchedFilenames_.count(filename) > 0;
    // In selection mode every row is drawn at full alpha, so the marks dim rows only outside it.
    cell.contentView()->setAlpha(marked && !inSelectMode_ ? kMarkedRowAlpha : 1.0);
    showDownloadDot(cell, downloaded);
}

void MyVideos::showDownloadDot(EventLogCell& cell, bool shown) {
    auto dot = cell.contentView()->viewWithTag(kDownloadDotTag);
    // The dot view is created the first time a cell must show it; a reused cell keeps it and only
    // hides it.
    if (!dot && !shown) return;
    if (!dot) {
        // An 8-point square with radius 4 is a circle, left of the labels and centred at y 35,
        // half of the 70-point row.
        dot = std::make_shared<ui::View>(ui::Rect{6, 31, 8, 8});
        dot->setTag(kDownloadDotTag);
        dot->setBackgroundColor(kDownloadDotColor);
        dot->layer().setCornerRadius(4);
        dot->setUserInteractionEnabled(false);
        cell.contentView()->addSubview(dot);
    }
    dot->setHidden(!shown);
}

// ---- back ----

void MyVideos::backButton() {
    // Back unwinds one level at a time: selection mode first, then the open folder, then the
    // screen itself.
    if (inSelectMode_) {
        exitSelectMode();
    } else if (!qzInFolderMode_) {
        qzShowFolders();
    } else if (auto navigation = navigationController()) {
        navigation->popViewController(true);
    } else {
        dismiss(true);
    }
}

// ---- table ----

int MyVideos::numberOfRows(ui::TableView&, int) {
    return static_cast<int>(qzInFolderMode_ ? qzSectionCodes_.size() : qzOpenItems().size());
}

std::string MyVideos::identifierForRow(ui::TableView&, ui::IndexPath path) {
    if (qzInFolderMode_) {
        const bool exists = path.row >= 0 && path.row < static_cast<int>(qzSectionCodes_.size());
        // An out-of-range row yields the bare prefix instead of failing.
        return "folder " + (exists ? qzSectionCodes_[path.row] : std::string());
    }
    return "recording " + qzModelAt(path.row).value_or(VideosModel{}).filename;
}

std::shared_ptr<ui::TableViewCell> MyVideos::cellForRow(ui::TableView& table, ui::IndexPath path) {
    return qzInFolderMode_ ? qzFolderCellForTableView(table, path.row) : qzRecordingCellForTableView(table, path.row);
}

std::shared_ptr<ui::TableViewCell> MyVideos::makeFolderCell() {
    auto cell = std::make_shared<ui::TableViewCell>(ui::CellStyle::subtitle, RecordingsKey::kFolderCell);
    cell->setBackgroundColor(ui::Color::clear());
    cell->setAccessoryType(ui::CellAccessory::disclosureIndicator);
    cell->textLabel()->setTextColor(ui::Color::white());
    cell->textLabel()->setFont(qz_bold_font(15));
    cell->detailTextLabel()->setTextColor(kSubtitleColor);
    cell->detailTextLabel()->setFont(ui::Font::named("MONT-SEMIBOLD", 13).value_or(ui::Font::system(13)));
    // The separator sits at y 69 of the 70-point row and stretches with the cell from the new
    // cell's starting width.
    auto separator = std::make_shared<ui::View>(ui::Rect{20, 69, std::max(0.0, cell->bounds().size.width - 20), 1});
    separator->setTag(kFolderSeparatorTag);
    separator->setBackgroundColor(ui::Color::rgb(0.32, 0.36, 0.45, 0.4));
    separator->setAutoresizingMask(ui::Autoresizing::flexibleWidth);
    cell->addSubview(separator);
    auto icon = ui::Image::named("folder.fill");
    // With neither image present, the row has no icon but still gets the tint.
    if (!icon) icon = ui::Image::named("menu_recordedVideos");
    if (icon) cell->imageView()->setImage(icon->withRenderingMode(ui::ImageRenderingMode::alwaysTemplate));
    cell->imageView()->setTintColor(Palette::accentGreen());
    return cell;
}

std::shared_ptr<ui::TableViewCell> MyVideos::qzFolderCellForTableView(ui::TableView& table, int row) {
    auto cell = table.dequeueReusableCell(RecordingsKey::kFolderCell);
    if (!cell) cell = makeFolderCell();
    const bool exists = row >= 0 && row < static_cast<int>(qzSectionCodes_.size());
    cell->textLabel()->setText(exists ? qzSectionTitles_[row] : "");
    cell->detailTextLabel()->setText(
        exists ? withCount(localized("recorded_videos.videos_count", "Videos: %d"), qzSectionItems_[row].size()) : "");
    return cell;
}

std::shared_ptr<ui::TableViewCell> MyVideos::qzRecordingCellForTableView(ui::TableView& table, int row) {
    // A dequeued cell that is not an EventLogCell is dropped, and a new one is made.
    auto cell = std::dynamic_pointer_cast<EventLogCell>(table.dequeueReusableCell(RecordingsKey::kVideosCell));
    if (!cell) cell = std::make_shared<EventLogCell>(RecordingsKey::kVideosCell);
    // A row past the open folder's end shows an empty recording rather than failing.
    const auto recording = qzModelAt(row).value_or(VideosModel{});
    cell->typeLabel()->setText(recording.filename);
    cell->dateLabel()->setText(ServerTime::localDisplay(recording.created));
    applyWatchedDownloadedStylingForCell(*cell, recording.filename);
    // Marks and the selection circle are set on every configure, because cells are reused across
    // rows and modes.
    configureSelectionAccessoryForCell(*cell, {0, row});
    return cell;
}

void MyVideos::didSelectRow(ui::TableView& table, ui::IndexPath path) {
    if (qzInFolderMode_) {
        // A folder row never stays highlighted, since opening the folder reloads the whole table.
        table.deselectRow(path, true);
        qzOpenFolderAtIndex(path.row);
    } else {
        qzDidTapRecordingRow(table, path);
    }
}

// The row's circle marks it in selection mode; the table's highlight never stays on a row.
void MyVideos::qzDidTapRecordingRow(ui::TableView& table, ui::IndexPath path) {
    table.deselectRow(path, true);
    if (inSelectMode_) {
        toggleRowInSelectMode(path);
        return;
    }
    qzShowActionSheetForRow(table, path);
}
