// What the person does with the camera list: open a camera's live view, rename and delete
// cameras, the editing mode, the share sheets, the language popover, the way to code entry and
// to the event history, and the return to the live view after its Reconnect button.
#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "account/AccountStoryboard.h"
#include "account/CodeVC.h"
#include "account/MainCell.h"
#include "account/MainVC.h"
#include "account/QZButton.h"
#include "account/LiveViewInputs.h"
#include "core/AppKeys.h"
#include "core/CodesHistory.h"
#include "core/DefaultsKeys.h"
#include "core/QZDiagnostics.h"
#include "core/QZUserSettingsManager.h"
#include "core/ServiceAddress.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/base/Text.h"
#include "platform/base/UserDefaults.h"
#include "platform/base/Values.h"
#include "platform/net/HttpClient.h"
#include "platform/net/QueryBuilder.h"
#include "platform/store/Database.h"
#include "platform/store/Error.h"
#include "platform/system/PushService.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PopoverPresentationController.h"
#include "platform/ui/Storyboard.h"

using json = nlohmann::json;

namespace {

// Two more activity types kept off the camera code's share sheet. They are given as plain
// identifiers next to the platform's named constants in shareCode.
constexpr const char* kPostToFlickr = "ui.activity.postToFlickr";
constexpr const char* kPostToVimeo = "ui.activity.postToVimeo";
// The language chooser's preferred size, in the units of the view frames. changeLanguage passes it
// to the popover.
constexpr double kLanguagePopoverWidth = 120;
constexpr double kLanguagePopoverHeight = 264;

// Writes one log line for a failed request: the action's name, the task's status code and the
// error's text. Rename and delete failures therefore read alike in the log.
void logFailure(const char* what, const net::HttpTask& task, const net::HttpError& error) {
    base::Log::log(std::string("[list] ") + what + " failed: status " + std::to_string(task.statusCode) + " " +
                   error.localizedDescription);
}

}  // namespace

// The controls of the list's scene and what each runs.
void MainVC::wireControls() {
    // One button both enters and leaves editing mode. startEditing reads isNowEditing_ to choose
    // which way to go.
    onAction(*editButton_, ui::ControlEvent::touchUpInside, &MainVC::startEditing);
    // The language and share-app buttons pass themselves as the popover or sheet anchor, which a
    // bare member pointer could not do.
    onAction(*chooseLanguageButton_, ui::ControlEvent::touchUpInside, [](MainVC& self) {
        self.changeLanguage(self.chooseLanguageButton_);
    });
    onAction(*qzBackButton_, ui::ControlEvent::touchUpInside, &MainVC::backButton);
    onAction(*eventLogButton_, ui::ControlEvent::touchUpInside, &MainVC::openEventLog);
    onAction(*shareAppButton_, ui::ControlEvent::touchUpInside, [](MainVC& self) {
        self.shareLink(self.shareAppButton_);
    });
    onAction(*menuButton_, ui::ControlEvent::touchUpInside, &MainVC::showMenu);
    // The camera role lives on the home screen, under the list.
    if (auto streaming = streamingButton_.lock()) {
        // The streaming button pops this screen, exactly as the back button does.
        onAction(*streaming, ui::ControlEvent::touchUpInside, &MainVC::backButton);
    }
    // These two buttons are held by weak pointers, so each is locked first. A button already gone
    // gets no action.
    if (auto addCamera = addCameraButton_.lock()) {
        onAction(*addCamera, ui::ControlEvent::touchUpInside, [](MainVC& self) {
            // For this segue, prepareForSegue fills in the default name shown on the code entry
            // screen.
            self.performSegue(kStartCodeEnterSegue);
        });
    }
    // Lets the tap through to the rows; it only ends a rename when it lands outside a text field.
    auto tap = std::make_shared<ui::TapGestureRecognizer>(weakly([](MainVC& self, ui::GestureRecognizer& recognizer) {
        // The point is taken in the root view's coordinates, because qzDismissNameEditing
        // hit-tests against that same view.
        self.qzDismissNameEditing(recognizer.locationIn(self.view().get()));
    }));
    tap->setCancelsTouchesInView(false);
    view()->addGestureRecognizer(tap);
    // A Reconnect notification reopens the camera whose code was left in the settings under the
    // reconnect key.
    observe(AppNotification::kReconnect, nullptr, &MainVC::reconnectSegue);
}

// ---- opening a camera ----

void MainVC::didSelectRow(ui::TableView& table, ui::IndexPath path) {
    // The row is deselected before anything else. The ad row, and any row past the end, has no
    // record and opens nothing.
    table.deselectRow(path, true);
    const auto record = recordForRow(path.row);
    if (!record) return;
    openCamera(record->code().value_or(""));
}

// codeValue_ must be set before the segue, because prepareForSegue reads it to fill the live
// view's inputs. An empty code is still passed on.
void MainVC::openCamera(const std::string& code) {
    codeValue_ = code;
    performSegue(kOpenSegue);
}

void MainVC::prepareForSegue(ui::StoryboardSegue& segue, const std::any&) {
    const auto& identifier = segue.identifier();
    // The live view starts from what the list already knows. For example, online text "1" gives
    // qzKnownOnline true, "0" gives false, and an empty or absent text leaves it unset.
    if (identifier == kOpenSegue) {
        LiveViewInputs inputs;
        inputs.codeValue = codeValue_;
        if (auto online = qzOnlineByCode_.find(codeValue_); online != qzOnlineByCode_.end() && !online->second.empty()) {
            inputs.qzKnownOnline = base::values::integerValue(online->second) != 0;
        }
        // The -1 that marks an unknown age is handed on unchanged.
        if (auto ago = qzAgoByCode_.find(codeValue_); ago != qzAgoByCode_.end()) inputs.qzKnownAgo = ago->second;
        try {
            // The stored record supplies network, battery and name. A read error is only logged,
            // and the live view then opens with just what the two maps gave.
            auto records = store::Database::defaultDatabase()->objects<CodesHistory>(CodesHistory::withCode(codeValue_));
            if (!records.empty()) {
                const auto& record = *records.front();
                inputs.qzKnownNetwork = record.networkType().value_or("");
                const std::string charge = record.charge().value_or("");
                // Battery stays unset when the charge text is empty; otherwise a charge of "87"
                // becomes 87.0.
                if (!charge.empty()) inputs.qzKnownBattery = base::values::doubleValue(charge);
                inputs.qzKnownName = record.titleString().value_or("");
            }
        } catch (const store::Error& error) {
            base::Log::log(std::string("[list] camera cannot be read: ") + error.what());
        }
        LiveViewInputs::handOver(*segue.destination(), inputs);
    } else if (identifier == kStartRecSegue) {
        LiveViewInputs inputs;
        // The code to record comes from the settings, not from the list or codeValue_.
        inputs.codeValue = base::UserDefaults::standard().stringForKey(DefaultsKey::kTranslationCodeToRecord).value_or("");
        LiveViewInputs::handOver(*segue.destination(), inputs);
    } else if (identifier == kStartCodeEnterSegue) {
        if (auto entry = std::dynamic_pointer_cast<CodeVC>(segue.destination())) {
            // The suggested name counts the stored records: with 3 stored, the entry screen offers
            // "Camera 4".
            entry->setNameString("Camera " + std::to_string(codes_.size() + 1));
        }
    }
}

void MainVC::reconnectSegue() {
    auto& defaults = base::UserDefaults::standard();
    // The stored code is cleared before opening, so a later notification finds nothing left over.
    // An empty stored code still goes to openCamera.
    const auto code = defaults.stringForKey(DefaultsKey::kReconnectCode).value_or("");
    defaults.setString("", DefaultsKey::kReconnectCode);
    openCamera(code);
}

void MainVC::pushEnterTranslationCodeViewController() {
    // Pushes code entry directly, without a segue. Nothing happens if the storyboard lacks the
    // screen or there is no navigation controller.
    auto entry = ui::Storyboard::main()->instantiateViewController(CodeVC::kStoryboardIdentifier);
    if (auto navigation = navigationController(); navigation && entry) navigation->pushViewController(entry, true);
}

void MainVC::openEventLog() { performSegue(kEventLogSegue); }

void MainVC::showMenu() { performSegue(AccountStoryboard::kShowMenuSegue); }

void MainVC::backButton() {
    // With no navigation stack, both the back button and the streaming button do nothing.
    if (auto navigation = navigationController()) navigation->popViewController(true);
}

// ---- renaming ----

bool MainVC::textFieldShouldReturn(ui::TextField& field) {
    // Return only ends editing; textFieldDidEndEditing then carries out the rename. Returning
    // false keeps the field from handling the return itself.
    field.resignFirstResponder();
    return false;
}

// The name goes to the camera whose card holds the field: a refresh that sorts the cameras anew
// ends the typing as it takes the card away, and the row the field was drawn for may show
// another camera by then.
void MainVC::textFieldDidEndEditing(ui::TextField& field) { renameRecord(cameraCodeAround(field), field.text(), field); }

// Walks up from the field to the first MainCell and takes the code that card's label shows now.
// The row index plays no part.
std::string MainVC::cameraCodeAround(const ui::View& view) {
    for (auto at = view.superview(); at; at = at->superview()) {
        if (auto card = std::dynamic_pointer_cast<MainCell>(at)) return card->codeLabel()->text();
    }
    return "";
}

void MainVC::renameRecord(const std::string& code, const std::string& typed, ui::TextField& field) {
    const auto found = std::find_if(codes_.begin(), codes_.end(),
                                    [&code](const auto& record) { return record->code().value_or("") == code; });
    // A code no longer in codes_, such as a camera deleted while its name was being typed, drops
    // the typed name entirely.
    if (code.empty() || found == codes_.end()) return;
    const auto record = *found;
    const int index = static_cast<int>(found - codes_.begin());
    const std::string oldName = record->titleString().value_or("");
    const std::string newName = base::text::trimmed(typed);
    // A blank or all-space name is refused: the field shows the stored name again, and nothing is
    // stored or sent.
    if (newName.empty()) {
        field.setText(oldName);
        return;
    }
    if (newName == oldName) return;
    try {
        auto database = store::Database::defaultDatabase();
        // A store failure is only logged. The pending name and the request still go ahead, so
        // merges keep showing the typed name.
        database->write([&] { record->setTitleString(newName); });
    } catch (const store::Error& error) {
        base::Log::log("[list] name of " + code + " cannot be stored: " + error.what());
    }
    // Every merge keeps this name until the service reports it.
    qzPendingNames_[code] = newName;
    // Rows shift down by one when the ad row sits on top: the record at index 2 is drawn in row 3.
    const int row = hasAdRow() ? index + 1 : index;
    // The row is reloaded on the next turn, once the field has finished ending its editing inside
    // that row. The count check skips a row that an intervening reload removed.
    onNextTurn([row](MainVC& self) {
        if (row < self.mainTable_->numberOfRows(0)) self.mainTable_->reloadRows({{0, row}}, ui::RowAnimation::none);
    });
    sendRename(code, newName);
}

void MainVC::sendRename(const std::string& code, const std::string& name) {
    const auto& settings = userSettings();
    const auto query = net::QueryBuilder()
                           .add("code", code)
                           .add("name", name)
                           .add("user_id", settings.getUserIdentifier())
                           .add("token", settings.makeToken());
    // Success is only journaled; the reply body is not read.
    net::HttpClient::create({.replyMode = net::ReplyMode::Raw})
        ->get(ServiceAddress::api(kRenameEndpoint, query), json::object(),
              [](const net::HttpTask&, const net::Reply&) { QZDiagnostics::journal("cam_rename_saved"); },
              [forgetName = weaklyOnMain([code](MainVC& self) { self.qzPendingNames_.erase(code); })](
                  const net::HttpTask& task, const net::HttpError& error) {
                  logFailure("rename", task, error);
                  QZDiagnostics::journal("cam_rename_failed");
                  // On failure the pending name is dropped, so the next merge takes the service's
                  // title again and overwrites the stored one.
                  forgetName();
              });
}

void MainVC::qzDismissNameEditing(ui::Point location) {
    // Walks up from the hit view. A text field anywhere on that chain, whether tapped directly or
    // holding the tapped view, keeps editing going.
    for (auto hit = view()->hitTest(location); hit; hit = hit->superview()) {
        if (dynamic_cast<ui::TextField*>(hit.get())) return;
    }
    view()->endEditing();
}

// ---- editing mode and deleting ----

void MainVC::startEditing() {
    // Entering editing stops the refresh, so the fetch's reload does not redraw rows while a
    // Delete or a name is open. The rows are reloaded before the table switches into editing.
    if (!isNowEditing_) {
        stopRefreshTimer();
        isNowEditing_ = true;
        mainTable_->reloadData();
        mainTable_->setEditing(true, true);
        qzUpdateEditButton();
        return;
    }
    // A name being typed is committed first.
    view()->endEditing();
    // Leaving editing restarts the timer and fetches at once, so changes made while refresh was
    // off show without waiting a full interval.
    startRefreshTimer();
    isNowEditing_ = false;
    mainTable_->setEditing(false, true);
    qzUpdateEditButton();
    getCodesList();
}

void MainVC::qzUpdateEditButton() {
    // Returns early if called before loadView has made the button.
    if (!editButton_) return;
    if (isNowEditing_) {
        editButton_->setImage(ui::Image::named("checkmark"));
        editButton_->setTintColor(ui::Color::white());
    } else {
        editButton_->setImage(ui::Image::named("edit_icon"));
    }
    editButton_->setAlpha(1);
}

// Only rows backed by a record can be deleted; the ad row cannot.
bool MainVC::canEditRow(ui::TableView&, ui::IndexPath path) { return recordForRow(path.row) != nullptr; }

void MainVC::commitEditingStyle(ui::TableView&, ui::CellEditingStyle style, ui::IndexPath path) {
    if (style != ui::CellEditingStyle::remove) return;
    if (auto record = recordForRow(path.row)) deleteRecord(record);
}

void MainVC::deleteRecord(const std::shared_ptr<CodesHistory>& record) {
    const std::string code = record->code().value_or("");
    auto& defaults = base::UserDefaults::standard();
    const std::string taggedCode = defaults.stringForKey(kPushTagCodeKey).value_or("");
    // The push tag is deleted when it names this camera, and also when no tagged code is stored at
    // all.
    if (taggedCode.empty() || taggedCode == code) {
        sys::PushService::shared().deleteTag(kPushTagName);
        defaults.removeObjectForKey(kPushTagCodeKey);
    }
    const auto& settings = userSettings();
    const auto query = net::QueryBuilder()
                           .add("code", code)
                           .add("user_id", settings.getUserIdentifier())
                           .add("token", settings.makeToken());
    // The record is removed only after the service confirms. On failure it stays in the list and
    // only a log line is written.
    net::HttpClient::create({.replyMode = net::ReplyMode::Raw})
        ->get(ServiceAddress::api(kDeleteEndpoint, query), json::object(),
              [self = strongSelf(this), record, code](const net::HttpTask&, const net::Reply&) {
                  base::RunLoop::main().post([self, record, code] {
                      // The table leaves its editing state before the row disappears, so the
                      // swipe's Delete does not outlive its camera.
                      self->mainTable_->setEditing(false, true);
                      try {
                          auto database = store::Database::defaultDatabase();
                          database->write([&] { database->remove(*record); });
                      } catch (const store::Error& error) {
                          base::Log::log(std::string("[list] camera cannot be deleted: ") + error.what());
                      }
                      // A camera gone from the list leaves no mark in the settings: thousands piled up.
                      base::UserDefaults::standard().removeObjectForKey(kCameraSeenKeyPrefix + code);
                      // The removed record leaves the list now, whatever the next fetch brings.
                      self->loadCodesFromDatabase();
                      // A fresh fetch follows, so the online states and the list catch up with the
                      // service.
                      self->getCodesList();
                  });
              },
              [](const net::HttpTask& task, const net::HttpError& error) { logFailure("delete", task, error); });
}

// ---- sharing and the language ----

std::optional<ui::IndexPath> MainVC::getButtonIndexPath(const ui::View& sender) const {
    // Converts the sender's top-left corner into table coordinates and scans every row's rectangle
    // for it. A point outside every row gives no path.
    const ui::Point origin = sender.convertPoint(sender.bounds().origin, mainTable_.get());
    const int rows = mainTable_->numberOfRows(0);
    for (int row = 0; row < rows; ++row) {
        if (mainTable_->rectForRow({0, row}).contains(origin)) return ui::IndexPath{0, row};
    }
    return std::nullopt;
}

void MainVC::shareCode(const std::shared_ptr<ui::View>& sender) {
    // A null sender, a point outside all rows, or the ad row gives no sheet.
    const auto path = sender ? getButtonIndexPath(*sender) : std::nullopt;
    const auto record = path ? recordForRow(path->row) : nullptr;
    if (!record) return;
    presentShareSheet({ui::ShareItem::text(record->code().value_or(""))},
                      {ui::ActivityType::kAirDrop, ui::ActivityType::kPrint, ui::ActivityType::kSaveToCameraRoll,
                       ui::ActivityType::kAssignToContact, ui::ActivityType::kAddToReadingList, kPostToFlickr,
                       kPostToVimeo},
                      sender);
}

void MainVC::shareLink(const std::shared_ptr<ui::View>& sender) {
    presentShareSheet({ui::ShareItem::url(kStorePageLink)}, {ui::ActivityType::kAssignToContact, ui::ActivityType::kPrint},
                      sender);
}

void MainVC::presentShareSheet(std::vector<ui::ShareItem> items, std::vector<std::string> excluded,
                               const std::shared_ptr<ui::View>& sender) {
    auto sheet = std::make_shared<ui::ShareSheet>(std::move(items));
    sheet->setExcludedActivityTypes(std::move(excluded));
    // On a phone the sheet is presented plainly. Elsewhere it becomes a popover anchored to the
    // sender's bounds with an upward arrow; without a sender, no popover is set up.
    if (ui::Device::current().userInterfaceIdiom() != ui::UserInterfaceIdiom::phone && sender) {
        sheet->setModalPresentationStyle(ui::PresentationStyle::popover);
        auto& popover = sheet->popoverPresentationController();
        popover.setSourceView(sender);
        popover.setSourceRect(sender->bounds());
        popover.setPermittedArrowDirections(ui::ArrowDirection::up);
    }
    present(sheet, true);
}

void MainVC::changeLanguage(const std::shared_ptr<ui::View>& sender) {
    auto chooser = ui::Storyboard::main()->instantiateViewController(kLanguageScreenIdentifier);
    auto navigation = navigationController();
    // Nothing opens if the chooser screen, a navigation controller or a sender is missing.
    if (!chooser || !navigation || !sender) return;
    chooser->setModalPresentationStyle(ui::PresentationStyle::popover);
    chooser->setPreferredContentSize({kLanguagePopoverWidth, kLanguagePopoverHeight});
    auto& popover = chooser->popoverPresentationController();
    popover.setPermittedArrowDirections(ui::ArrowDirection::up | ui::ArrowDirection::down);
    popover.setSourceView(sender);
    // The arrow aims at the sender's leftmost 60 units at its full height, not at its whole width.
    popover.setSourceRect({0, 0, 60, sender->bounds().size.height});
    // Presented from the navigation controller, not from this screen.
    navigation->present(chooser, true);
}

// A share button in the bottom right corner of each camera row, clear of the name, the online
// badge, the offline plate and the battery line, above the cover; found again by its tag so that
// a reload replaces it instead of stacking another.
void MainVC::addShareButton(MainCell& cell) {
    while (auto earlier = cell.contentView()->viewWithTag(kShareButtonTag)) earlier->removeFromSuperview();
    const auto bounds = cell.bounds();
    // Placed 60 units from the cell's right and bottom edges: a 390 by 220 cell gets the 44-unit
    // button at 330, 160.
    auto share = std::make_shared<ui::Button>(ui::Rect{bounds.width() - 60, bounds.height() - 60, 44, 44});
    share->setTag(kShareButtonTag);
    share->setImage(ui::Image::named("share_icon"));
    // The button held by hand: it keeps this action, and is not its owner.
    onAction(*share, ui::ControlEvent::touchUpInside, [button = std::weak_ptr<ui::Button>(share)](MainVC& self) {
        // A button already destroyed shares nothing. A live one becomes the sheet's anchor, and
        // shareCode finds its row from its position.
        if (button.lock()) self.shareCode(button.lock());
    });
    cell.contentView()->addSubview(share);
}
