#include "account/LanguagesVC.h"

#include <utility>

#include "account/AccountScreenKit.h"
#include "core/QZLocalizationSystem.h"
#include "core/QZPalette.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/View.h"

namespace {

constexpr double kListWidth = 390;
constexpr double kHeaderHeight = 96;

// Code and the name shown, in row order; each code names its string table folder.
const std::vector<std::pair<std::string, std::string>>& languageTable() {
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
    titleLabel = std::make_shared<ui::Label>();
    contentView()->addSubview(titleLabel);
}

void QZChooseLanguageCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    const ui::Rect bounds = contentView()->bounds();
    titleLabel->setFrame({16, 0, bounds.width() - 32, bounds.height()});
}

void LanguagesVC::loadView() {
    auto root = std::make_shared<ui::View>(ui::Rect{0, 0, kListWidth, 844});
    root->setBackgroundColor(QZPalette::darkSurface());
    closeButton = AccountScreenKit::makeImageButton({8, 48, 60, 32}, "close_icon");
    titleLabel = AccountScreenKit::makeLabel({76, 48, kListWidth - 152, 36}, 20);
    tableView = std::make_shared<ui::TableView>(ui::Rect{0, kHeaderHeight, kListWidth, 844 - kHeaderHeight});
    tableView->setAutoresizingMask(ui::Autoresizing::flexibleWidth | ui::Autoresizing::flexibleHeight);
    tableView->registerCell(QZChooseLanguageCell::kReuseIdentifier,
                            [] { return std::make_shared<QZChooseLanguageCell>(); });
    root->addSubview(closeButton);
    root->addSubview(titleLabel);
    root->addSubview(tableView);
    setView(root);
}

void LanguagesVC::viewDidLoad() {
    for (const auto& [code, name] : languageTable()) {
        languageKeys.push_back(code);
        languages.push_back(name);
    }
    auto self = std::static_pointer_cast<LanguagesVC>(shared_from_this());
    tableView->setDataSource(self);
    tableView->setTableDelegate(self);
    std::weak_ptr<LanguagesVC> weak = self;
    closeButton->addAction(ui::ControlEvent::touchUpInside, [weak] {
        if (auto screen = weak.lock()) screen->closeWindow();
    });
    tableView->reloadData();
}

void LanguagesVC::viewWillAppear(bool) {
    titleLabel->setText(localized("language.title"));
}

int LanguagesVC::numberOfRows(ui::TableView&, int) { return static_cast<int>(languages.size()); }

std::shared_ptr<ui::TableViewCell> LanguagesVC::cellForRow(ui::TableView& table, ui::IndexPath path) {
    auto cell = std::dynamic_pointer_cast<QZChooseLanguageCell>(
        table.dequeueReusableCell(QZChooseLanguageCell::kReuseIdentifier));
    cell->titleLabel->setText(languages.at(static_cast<size_t>(path.row)));
    return cell;
}

void LanguagesVC::didSelectRow(ui::TableView& table, ui::IndexPath path) {
    table.deselectRow(path, true);
    if (path.row < 0 || static_cast<size_t>(path.row) >= languageKeys.size()) return;
    QZLocalizationSystem::sharedInstance().setLanguage(languageKeys[static_cast<size_t>(path.row)]);
    base::NotificationCenter::defaultCenter().post(kUpdateLanguageNotification, this);
    closeWindow();
}

void LanguagesVC::closeWindow() {
    if (auto navigation = navigationController()) {
        navigation->popViewController(true);
        return;
    }
    dismiss(true);
}
