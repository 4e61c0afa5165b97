/*
 * Runs the event history screen. loadView builds the chrome and registers the cell, viewDidLoad
 * makes the controller the table's data source and delegate, and every viewWillAppear fetches
 * again. A fetch empties the list and shows a HUD; the reply is thinned into dataArray_, the table
 * reloads and the placeholder shows only while there are no rows. cellForRow reads dataArray_ by
 * row, so the list and the table are changed together.
 */
#include "recordings/EventLog.h"

#include <nlohmann/json.hpp>

#include "core/QZHUD.h"
#include "core/QZLocalizationSystem.h"
#include "core/QZUserSettingsManager.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "recordings/EventLogCell.h"
#include "recordings/RecordingsKeys.h"
#include "recordings/ScreenChrome.h"
#include "recordings/ServerTime.h"
#include "recordings/ServiceList.h"

namespace {

// "yyyy-MM-dd HH:mm:ss": the minute's two digits, without the hour.
std::string minuteOf(const std::string& created) { return created.size() >= 16 ? created.substr(14, 2) : ""; }

}  // namespace

void EventLog::loadView() {
    auto chrome = ScreenChrome::build();
    setView(chrome.root);
    mainTable_ = chrome.table;
    placeholderView_ = chrome.placeholderView;
    plaholderLabel_ = chrome.placeholderLabel;
    titleLabel_ = chrome.titleLabel;
    backButtonControl_ = chrome.backButton;
    // A tap on the back button calls backButton, which dismisses the screen animated.
    onAction(*backButtonControl_, ui::ControlEvent::touchUpInside, &EventLog::backButton);
    mainTable_->registerCell(RecordingsKey::kEventLogCell,
                            [] { return std::make_shared<EventLogCell>(RecordingsKey::kEventLogCell); });
}

void EventLog::viewDidLoad() {
    // mainTable_ is set in loadView, so this has to run after it.
    mainTable_->setDataSource(weakSelf(this));
    mainTable_->setTableDelegate(weakSelf(this));
}

void EventLog::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // The list is fetched on each appearance, and the title and placeholder texts are set again.
    getData();
    titleLabel_->setText(localized("menu.event_log"));
    plaholderLabel_->setText(localized("eventlog.placeholder"));
}

QZUserSettingsManager& EventLog::userSettings() { return QZUserSettingsManager::sharedInstance(); }

void EventLog::getData() {
    QZHUD::showIn(view());
    dataArray_.clear();
    // The table must never show rows the list no longer holds.
    mainTable_->reloadData();
    auto self = strongSelf(this);
    // The reply body goes to handlePushHistoryResponse; the other callback only hides the HUD.
    ServiceList::fetch(
        RecordingsKey::kPushHistoryEndpoint, [self](const std::string& body) { self->handlePushHistoryResponse(body); },
        [self] { QZHUD::hideIn(self->view()); });
}

void EventLog::handlePushHistoryResponse(const std::string& body) {
    keepCollapsed(ServiceList::dataList(body));
    showList();
    QZHUD::hideIn(view());
}

void EventLog::keepCollapsed(const nlohmann::json& items) {
    // A reply replaces the list, also when an earlier fetch answers late.
    dataArray_.clear();
    for (const auto& item : items) {
        // An item that is not an object is skipped rather than becoming a row.
        if (!item.is_object()) continue;
        EventModel entry{ServiceList::textMember(item, "code"), ServiceList::textMember(item, "push_type"),
                         ServiceList::textMember(item, "created")};
        // The first entry is always kept; each later one is compared only with the last entry
        // kept, not the last one read.
        if (!dataArray_.empty()) {
            const auto& last = dataArray_.back();
            // The same minute or the same type drops the entry: after a motion event at 10:35, an
            // audio event at 11:35 or a motion event at 10:40 is dropped.
            if (minuteOf(last.date) == minuteOf(entry.date)) continue;
            if (last.type == entry.type) continue;
        }
        dataArray_.push_back(std::move(entry));
    }
}

void EventLog::showList() {
    // The placeholder is hidden exactly when there are rows to show.
    placeholderView_->setHidden(!dataArray_.empty());
    mainTable_->reloadData();
}

void EventLog::backButton() { dismiss(true); }

std::string EventLog::typeText(const std::string& type) {
    if (type == "1") return localized("eventlog.motion");
    if (type == "2") return localized("eventlog.audio");
    if (type == "3") return localized("eventlog.battery");
    if (type == "5") return localized("eventlog.no_video");
    // Any code other than 1, 2, 3 and 5 shows this dash.
    return "\u2014";
}

int EventLog::numberOfRows(ui::TableView&, int) { return static_cast<int>(dataArray_.size()); }

std::shared_ptr<ui::TableViewCell> EventLog::cellForRow(ui::TableView& table, ui::IndexPath path) {
    auto cell = std::dynamic_pointer_cast<EventLogCell>(table.dequeueReusableCell(RecordingsKey::kEventLogCell));
    if (!cell) cell = std::make_shared<EventLogCell>(RecordingsKey::kEventLogCell);
    // A row outside the list gets a cell with no text set rather than reading past the end of
    // dataArray_.
    if (path.row < 0 || path.row >= static_cast<int>(dataArray_.size())) return cell;
    const auto& entry = dataArray_[path.row];
    cell->typeLabel()->setText(typeText(entry.type));
    // Only the shown text is converted; dataArray_ keeps the server's own text, which the minute
    // comparison reads.
    cell->dateLabel()->setText(ServerTime::localDisplay(entry.date));
    cell->codeLabel()->setText(entry.code);
    return cell;
}

// The selection is taken back at once, animated, as rows offer no action.
void EventLog::didSelectRow(ui::TableView& table, ui::IndexPath path) { table.deselectRow(path, true); }
