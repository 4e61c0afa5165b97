/*
 * Shows the language table as one row per entry, switches the in-app language when a row is tapped
 * and then closes the screen. loadView builds the close button, title and table at fixed
 * full-screen sizes. viewDidLoad copies the table into two parallel vectors, names and codes,
 * which the data-source methods index by row number, then wires the table and the close button.
 * layOutHeader runs on every appearance and layout pass and chooses between the full header and a
 * compact popover header by the view's width. Closing pops the screen when it has a navigation
 * controller and dismisses it otherwise.
 */
#include "account/LanguagesVC.h"

#include <utility>

#include "account/AccountScreenKit.h"
#include "core/QZLocalizationSystem.h"
#include "core/Palette.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/View.h"

namespace {

// Design width of the full-screen layout; half of it, 195, is the width below which layOutHeader
// uses the compact popover header.
constexpr double kListWidth = 390;
constexpr double kHeaderHeight = 96;
// The popover's header: a close control and the title beside it, one touch high.
constexpr double kPopoverHeaderHeight = 44;
constexpr double kTitleSize = 20;
// Lower bound handed to fitWhole for the header title, which starts from kTitleSize (20).
constexpr double kSmallestTitleSize = 11;

// Code and the name shown, in row order; each code names its string table folder.
const std::vector<std::pair<std::string, std::string>>& languageTable() {
    // Built once on the first call; its order is the row order, and viewDidLoad splits each pair
    // into languageKeys_ and languages_ at the same index.
    static const std::vector<std::pair<std::string, std::string>> table = {
        {"en", "🇺🇸 English"},   {"fr", "🇫🇷 Français"},   {"es", "🇪🇸 Español"},    {"it", "🇮🇹 Italiano"},
        {"de", "🇩🇪 Deutsch"},   {"ar", "العربية 🇦🇪"},     {"vi", "🇻🇳 Tiếng Việt"}, {"da", "🇩🇰 Dansk"},
        {"fi", "🇫🇮 Suomi"},     {"hi", "🇮🇳 हिन्दी"},        {"hu", "🇭🇺 Magyar"},     {"id", "🇮🇩 Indonesia"},
        {"ja", "🇯🇵 日本語"},    {"ko", "🇰🇷 한국어"},      {"nb", "🇳🇴 Norsk"},      {"pl", "🇵🇱 Polski"},
        {"pt", "🇵🇹 Português"}, {"ru", "🇷🇺 Русский"},    {"ro", "🇷🇴 Română"},     {"th", "🇹🇭 ไทย"},
        {"tr", "🇹🇷 Türkçe"},    {"uk", "🇺🇦 Українська"}, {"zh-Hant", "🇨🇳 中文"},
    };
    return table;
}

}  // namespace

QZChooseLanguageCell::QZChooseLanguageCell() : ui::TableViewCell(ui::CellStyle::standard, kReuseIdentifier) {
    titleLabel_ = std::make_shared<ui::Label>();
    // Names in their own scripts, Arabic among them, read best as one column.
    titleLabel_->setTextAlignment(ui::TextAlignment::left);
    contentView()->addSubview(titleLabel_);
}

// In the camera list's narrow popover a name takes a smaller type or two lines, never a cut.
void QZChooseLanguageCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    const ui::Rect bounds = contentView()->bounds();
    // A 16-point inset on each side, so the label is 32 points narrower than the content view.
    titleLabel_->setFrame({16, 0, bounds.width() - 32, bounds.height()});
    // Refitted on every layout because a reused cell gets new text and the popover gives the cell
    // a different width.
    AccountScreenKit::fitWhole(*titleLabel_, titleLabel_->text(), kNameSize, kSmallestNameSize);
}

void LanguagesVC::loadView() {
    // A provisional 844-point height; the table's autoresizing mask and layOutHeader adapt the
    // views to the real bounds later.
    auto root = std::make_shared<ui::View>(ui::Rect{0, 0, kListWidth, 844});
    root->setBackgroundColor(Palette::darkSurface());
    closeButton_ = AccountScreenKit::makeImageButton({8, 48, 60, 32}, "close_icon");
    titleLabel_ = AccountScreenKit::makeLabel({76, 48, kListWidth - 152, 36}, 20);
    tableView_ = std::make_shared<ui::TableView>(ui::Rect{0, kHeaderHeight, kListWidth, 844 - kHeaderHeight});
    tableView_->setAutoresizingMask(ui::Autoresizing::flexibleWidth | ui::Autoresizing::flexibleHeight);
    // The factory the table calls when dequeueReusableCell finds no free cell under this
    // identifier.
    tableView_->registerCell(QZChooseLanguageCell::kReuseIdentifier,
                            [] { return std::make_shared<QZChooseLanguageCell>(); });
    root->addSubview(closeButton_);
    root->addSubview(titleLabel_);
    root->addSubview(tableView_);
    setView(root);
}

void LanguagesVC::viewDidLoad() {
    // languages_[i] is the name shown in row i, and languageKeys_[i] is the code that tapping row
    // i sets.
    for (const auto& [code, name] : languageTable()) {
        languageKeys_.push_back(code);
        languages_.push_back(name);
    }
    tableView_->setDataSource(weakSelf(this));
    tableView_->setTableDelegate(weakSelf(this));
    onAction(*closeButton_, ui::ControlEvent::touchUpInside, &LanguagesVC::closeWindow);
    tableView_->reloadData();
}

void LanguagesVC::viewWillAppear(bool) {
    // Set on every appearance so the title follows a language change, and set before layOutHeader
    // because fitting depends on the text.
    titleLabel_->setText(localized("language.title"));
    layOutHeader();
}

void LanguagesVC::viewDidLayoutSubviews() { layOutHeader(); }

// On the menu's stack the header of the full screen; in the narrow popover a compact one.
void LanguagesVC::layOutHeader() {
    const ui::Rect bounds = view()->bounds();
    // For a 180-point popover (180 < 195): the close button is 44×44 at the origin, the title
    // starts at x=44 and is 180−44−4=132 wide, and the table starts at y=44.
    if (bounds.width() < kListWidth / 2) {
        closeButton_->setFrame({0, 0, kPopoverHeaderHeight, kPopoverHeaderHeight});
        titleLabel_->setFrame({kPopoverHeaderHeight, 0, bounds.width() - kPopoverHeaderHeight - 4, kPopoverHeaderHeight});
        tableView_->setFrame({0, kPopoverHeaderHeight, bounds.width(), bounds.height() - kPopoverHeaderHeight});
    } else {
        closeButton_->setFrame({8, 48, 60, 32});
        titleLabel_->setFrame({76, 48, bounds.width() - 152, 36});
        tableView_->setFrame({0, kHeaderHeight, bounds.width(), bounds.height() - kHeaderHeight});
    }
    // Fitted after the frames are set, since the type size that fits depends on the new title
    // width.
    AccountScreenKit::fitWhole(*titleLabel_, titleLabel_->text(), kTitleSize, kSmallestTitleSize);
}

int LanguagesVC::numberOfRows(ui::TableView&, int) { return static_cast<int>(languages_.size()); }

std::shared_ptr<ui::TableViewCell> LanguagesVC::cellForRow(ui::TableView& table, ui::IndexPath path) {
    auto cell = std::dynamic_pointer_cast<QZChooseLanguageCell>(
        table.dequeueReusableCell(QZChooseLanguageCell::kReuseIdentifier));
    // at() throws for a row outside languages_ rather than reading past the vector.
    cell->titleLabel()->setText(languages_.at(static_cast<size_t>(path.row)));
    return cell;
}

void LanguagesVC::didSelectRow(ui::TableView& table, ui::IndexPath path) {
    // Deselected first, so the highlight clears even when the row is rejected below.
    table.deselectRow(path, true);
    if (path.row < 0 || static_cast<size_t>(path.row) >= languageKeys_.size()) return;
    QZLocalizationSystem::sharedInstance().setLanguage(languageKeys_[static_cast<size_t>(path.row)]);
    // Posted after setLanguage so observers that reload their strings already get the new
    // language.
    base::NotificationCenter::defaultCenter().post(kUpdateLanguageNotification, this);
    closeWindow();
}

bool LanguagesVC::dismissAsCancelled() {
    // With no presenting controller it returns false and leaves the closing to the caller.
    if (!presentingViewController()) return false;
    closeWindow();
    return true;
}

void LanguagesVC::closeWindow() {
    if (auto navigation = navigationController()) {
        navigation->popViewController(true);
        return;
    }
    dismiss(true);
}
