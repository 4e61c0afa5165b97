// The recording rows' actions: action sheet, swipe buttons and long-press menu; play, share, save
// to Photos and delete.
#include <filesystem>
#include <nlohmann/json.hpp>

#include "core/QZHUD.h"
#include "core/QZLocalizationSystem.h"
#include "core/SavedToPhotos.h"
#include "core/QZToast.h"
#include "core/QZUserSettingsManager.h"
#include "core/ServiceAddress.h"
#include "platform/base/Log.h"
#include "platform/base/OutsideJson.h"
#include "platform/base/Paths.h"
#include "platform/base/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "platform/net/HttpError.h"
#include "platform/net/QueryBuilder.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Device.h"
#include "platform/ui/PopoverPresentationController.h"
#include "platform/ui/ShareSheet.h"
#include "platform/ui/TableViewCell.h"
#include "recordings/MyVideos.h"
#include "recordings/RecordingDownload.h"
#include "recordings/RecordingPlayerScreen.h"

namespace {

constexpr const char* kShareFolder = "qzShare";
constexpr const char* kDeleteEndpoint = "delete_record.php";
const ui::Color kShareActionColor = ui::Color::rgb(0.2, 0.47, 0.96);

bool onTablet() { return ui::Device::current().userInterfaceIdiom() == ui::UserInterfaceIdiom::pad; }

}  // namespace

// ---- entry points ----

void MyVideos::qzShowActionSheetForRow(ui::TableView& table, ui::IndexPath path) {
    // Builds the row's sheet with Cancel, Play and Download. Both Play and Download act on a copy
    // of the recording taken here.
    auto sheet = ui::AlertController::make(localized("recorded_videos.alert_title"), "", ui::AlertStyle::actionSheet);
    sheet->addAction(ui::AlertAction::make(localized("recorded_videos.alert_cancel"), ui::AlertActionStyle::cancel));
    // The sheet acts on the recording tapped, whatever a refresh does to the rows meanwhile.
    const auto recording = qzModelAt(path.row);
    // A row with no recording behind it gets no sheet; nothing is presented.
    if (!recording) return;
    // Captured by both sheet actions below, while the swipe, menu and alert handlers go through
    // weakly instead.
    auto self = strongSelf(this);
    sheet->addAction(ui::AlertAction::make(localized("recorded_videos.alert_play"), ui::AlertActionStyle::standard,
                                           [self, recording = *recording](ui::AlertAction&) {
                                               self->qzPlayModel(recording);
                                           }));
    sheet->addAction(ui::AlertAction::make(
        localized("recorded_videos.alert_download"), ui::AlertActionStyle::standard,
        [self, recording = *recording](ui::AlertAction&) {
            // A name with no address passes an empty URL, and downloadVideoToPhotosFromURL then
            // reports the failure instead of starting a download.
            self->downloadVideoFromURL(RecordingDownload::urlForFilename(recording.filename).value_or(""),
                                       recording.filename);
        }));
    // On a tablet the sheet is anchored as a popover on the tapped cell. When cellForRow gives no
    // cell, no anchor is set.
    if (onTablet()) {
        if (auto cell = table.cellForRow(path)) {
            sheet->setModalPresentationStyle(ui::PresentationStyle::popover);
            sheet->popoverPresentationController().setSourceView(cell);
            sheet->popoverPresentationController().setSourceRect(cell->bounds());
        }
    }
    present(sheet, true);
}

std::optional<ui::RowActionsConfiguration> MyVideos::trailingSwipeActionsForRow(ui::TableView&, ui::IndexPath path) {
    // There are no swipe buttons in folder mode or while selecting; returning none leaves the row
    // without them.
    if (qzInFolderMode_ || inSelectMode_) return std::nullopt;
    const auto recording = qzModelAt(path.row);
    if (!recording) return std::nullopt;
    // Delete only opens the confirmation. The row is removed later, by qzRemoveRowForFilename,
    // once the service reports success.
    ui::RowAction remove{.title = localized("recorded_videos.delete", "Delete"),
                     .style = ui::RowAction::Style::destructive,
                     .closesAsPerformed = false,
                     .handler = weakly([recording = *recording](MyVideos& self) {
                         self.qzConfirmDeleteModel(recording);
                     })};
    ui::RowAction share{.title = localized("recorded_videos.share", "Share"),
                    .backgroundColor = kShareActionColor,
                    .closesAsPerformed = true,
                    .handler = weakly([recording = *recording](MyVideos& self) {
                        // The cell is looked up again by file name when Share is tapped. A null
                        // cell makes the share sheet anchor on the screen's view on a tablet.
                        self.qzShareModel(recording, self.cellShowing(recording.filename));
                    })};
    return ui::RowActionsConfiguration{{remove, share}, false};
}

std::optional<ui::RowActionsConfiguration> MyVideos::contextMenuConfigurationForRow(ui::TableView&, ui::IndexPath path) {
    // The same rule as the swipe actions: no menu in folder mode or select mode.
    if (qzInFolderMode_ || inSelectMode_) return std::nullopt;
    const auto found = qzModelAt(path.row);
    if (!found) return std::nullopt;
    // A copy, so every entry acts on this recording even if the rows change before the entry runs.
    const VideosModel recording = *found;
    // Each entry's work runs once the menu has closed, on the screen if it is still there.
    auto afterDismiss = [this](std::function<void(MyVideos&)> work) {
        // The work is wrapped twice. The menu handler posts it through qzRunAfterMenuDismiss, and
        // the posted block is wrapped again with self.weakly, so the screen is checked once more
        // when the delay ends.
        return weakly([work = std::move(work)](MyVideos& self) { self.qzRunAfterMenuDismiss(self.weakly(work)); });
    };
    ui::RowActionsConfiguration menu;
    menu.actions.push_back({.title = localized("recorded_videos.alert_play", "Play"),
                            .systemImage = "play.fill",
                            .handler = afterDismiss([recording](MyVideos& self) { self.qzPlayModel(recording); })});
    menu.actions.push_back({.title = localized("recorded_videos.share", "Share"),
                            .systemImage = "square.and.arrow.up",
                            .handler = afterDismiss([recording](MyVideos& self) {
                                self.qzShareModel(recording, self.cellShowing(recording.filename));
                            })});
    menu.actions.push_back({.title = localized("recorded_videos.alert_download", "Download"),
                            .systemImage = "arrow.down.circle",
                            .handler = afterDismiss([recording](MyVideos& self) {
                                self.downloadVideoFromURL(
                                    RecordingDownload::urlForFilename(recording.filename).value_or(""),
                                    recording.filename);
                            })});
    menu.actions.push_back({.title = localized("recorded_videos.select", "Select"),
                            .systemImage = "checkmark.circle",
                            .handler = afterDismiss([filename = recording.filename](MyVideos& self) {
                                // Only the file name is kept, and its row is looked up after the
                                // delay. If the recording has gone by then, select mode is not
                                // entered.
                                if (auto row = self.rowForFilename(filename)) self.qzEnterSelectModeAtIndexPath(row);
                            })});
    menu.actions.push_back({.title = localized("recorded_videos.delete", "Delete"),
                            .style = ui::RowAction::Style::destructive,
                            .systemImage = "trash",
                            .handler = afterDismiss([recording](MyVideos& self) { self.qzConfirmDeleteModel(recording); })});
    return menu;
}

// Table editing follows the same rule as the swipe and menu actions: only outside folder mode and
// select mode.
bool MyVideos::canEditRow(ui::TableView&, ui::IndexPath) { return !qzInFolderMode_ && !inSelectMode_; }

std::string MyVideos::titleForDeleteConfirmationButtonForRow(ui::TableView&, ui::IndexPath) {
    return localized("recorded_videos.delete", "Delete");
}

void MyVideos::commitEditingStyle(ui::TableView&, ui::CellEditingStyle style, ui::IndexPath path) {
    // Only the remove style is handled, and even then the row is not removed here; it only opens
    // the confirmation.
    if (style != ui::CellEditingStyle::remove) return;
    if (auto recording = qzModelAt(path.row)) qzConfirmDeleteModel(*recording);
}

void MyVideos::qzRunAfterMenuDismiss(std::function<void()> block) {
    // A null block is dropped. Any other block runs on the main run loop after kMenuDismissDelay.
    if (!block) return;
    base::RunLoop::main().postAfter(kMenuDismissDelay, std::move(block));
}

std::shared_ptr<ui::TableViewCell> MyVideos::cellShowing(const std::string& filename) const {
    const auto row = rowForFilename(filename);
    // Null when no open row shows this file, or when cellForRow gives no cell for that row.
    return row ? mainTable_->cellForRow(*row) : nullptr;
}

// ---- play ----

void MyVideos::qzPlayModel(const VideosModel& recording) {
    // Empty names, and names with no address from urlForFilename, are ignored without any message.
    if (recording.filename.empty()) return;
    const auto url = RecordingDownload::urlForFilename(recording.filename);
    if (!url) return;
    auto playerScreen = std::make_shared<RecordingPlayerScreen>();
    playerScreen->setPlayer(media::MediaPlayer::create(*url));
    present(playerScreen, true);
    // Playback starts after the screen is presented. The recording is then marked watched whatever
    // playback does.
    playerScreen->player()->play();
    markFilenameAsWatched(recording.filename);
}

// ---- share ----

std::string MyVideos::qzShareTempDirectory() { return base::Paths::temporary() + "/" + kShareFolder; }

void MyVideos::qzPurgeShareTemp() {
    std::error_code ignored;
    // Removes the whole share folder with any earlier copies. Errors, such as a folder that does
    // not exist, are ignored.
    std::filesystem::remove_all(qzShareTempDirectory(), ignored);
}

void MyVideos::qzShareModel(const VideosModel& recording, const std::shared_ptr<ui::View>& fromView) {
    if (recording.filename.empty()) return;
    const auto url = RecordingDownload::urlForFilename(recording.filename);
    if (!url) return;
    // Each share starts from an empty folder, so only the current recording's copy stays there.
    qzPurgeShareTemp();
    // The HUD stays up until handleShareDownloadFinished, which hides it on both success and
    // failure.
    QZHUD::showIn(view());
    const auto finished =
        weaklyOnMain([](MyVideos& self, const std::string& shared, const std::weak_ptr<ui::View>& from) {
            self.handleShareDownloadFinished(shared, from.lock());
        });
    // The tapped view held by hand: it is not the download's owner, and may go before it ends.
    RecordingDownload::start(*url, [finished, from = std::weak_ptr<ui::View>(fromView), filename = recording.filename](
                                       const std::string& location, const std::optional<net::HttpError>& error) {
        // Only file work on the downloads' queue; the screen is looked at on the main queue.
        finished(error || location.empty() ? std::string() : moveIntoShareFolder(location, filename), from);
    });
}

std::string MyVideos::moveIntoShareFolder(const std::string& location, const std::string& filename) {
    std::error_code ignored;
    std::filesystem::create_directories(qzShareTempDirectory(), ignored);
    // The copy keeps the recording's own name. The name is a plain file name, because
    // urlForFilename gave an address for it.
    const std::string target = qzShareTempDirectory() + "/" + filename;
    // moveReplacing returns empty on success, so the target path is handed on.
    if (RecordingDownload::moveReplacing(location, target).empty()) return target;
    // After a failed move the download is deleted, so no temporary file is left behind. The empty
    // result then shows the error text.
    std::filesystem::remove(location, ignored);
    return {};
}

void MyVideos::handleShareDownloadFinished(const std::string& sharedFile, const std::shared_ptr<ui::View>& fromView) {
    QZHUD::hideIn(view());
    if (sharedFile.empty()) {
        // Download errors, missing files and failed moves all arrive here as an empty path.
        showHUDWithText(localized("recorded_videos.error"));
    } else {
        qzPresentActivityForFileURL(sharedFile, fromView);
    }
}

void MyVideos::qzPresentActivityForFileURL(const std::string& path, const std::shared_ptr<ui::View>& fromView) {
    if (path.empty()) return;
    auto sheet = std::make_shared<ui::ShareSheet>(std::vector<ui::ShareItem>{ui::ShareItem::file(path)});
    if (onTablet()) {
        // On a tablet the share sheet is a popover anchored on the tapped view. When that view has
        // gone (null fromView), it is anchored on the screen's view.
        const auto anchor = fromView ? fromView : view();
        sheet->setModalPresentationStyle(ui::PresentationStyle::popover);
        sheet->popoverPresentationController().setSourceView(anchor);
        sheet->popoverPresentationController().setSourceRect(anchor->bounds());
        sheet->popoverPresentationController().setPermittedArrowDirections(ui::ArrowDirection::any);
    }
    present(sheet, true);
}

// ---- save to Photos ----

void MyVideos::downloadVideoFromURL(const std::string& url, const std::string& filename) {
    QZHUD::showIn(view());
    // The completion is run on the main thread by downloadVideoToPhotosFromURL, so the HUD is
    // hidden on the screen it was shown on.
    downloadVideoToPhotosFromURL(url, filename, [self = strongSelf(this), filename](bool success, const std::string&) {
        QZHUD::hideIn(self->view());
        if (success) {
            self->markFilenameAsDownloaded(filename);
            // On success the file is first marked downloaded, and then the Saved-to-Photos text is
            // shown.
            self->showHUDWithText(qzSavedToPhotosText(localized("monitoring.record_off")));
        } else {
            self->showHUDWithText(localized("recorded_videos.error"));
        }
    });
}

void MyVideos::downloadVideoToPhotosFromURL(const std::string& url, const std::string& filename,
                                            SaveCompletion completion) {
    // The completion may hold the screen: it is run and released on the main thread only.
    auto pending = std::make_shared<SaveCompletion>(std::move(completion));
    auto onMain = [pending](bool success, const std::string& error) {
        base::RunLoop::main().post([pending, success, error] {
            // The completion is moved out and the shared slot cleared. That way it is released
            // here, on the main thread, even while copies of onMain still live on other queues.
            auto completion = std::move(*pending);
            *pending = nullptr;
            if (completion) completion(success, error);
        });
    };
    // Only a plain file name gives an address (and a file in Documents).
    if (url.empty() || !RecordingDownload::urlForFilename(filename)) {
        // Fails without any network work, and still through onMain, so the caller always gets its
        // answer on the main thread.
        onMain(false, "No download address for " + filename);
        return;
    }
    // Runs on the downloads' queue. saveDownloadToPhotos does its file move there, and every
    // outcome goes through onMain.
    RecordingDownload::start(url, [filename, onMain](const std::string& location,
                                                     const std::optional<net::HttpError>& error) {
        if (error || location.empty()) {
            // With no session error but no file either, a fixed text takes the error's place.
            onMain(false, error ? error->localizedDescription : "No file arrived");
            return;
        }
        RecordingDownload::saveDownloadToPhotos(location, filename, onMain);
    });
}

// ---- delete ----

void MyVideos::qzConfirmDeleteModel(const VideosModel& recording) {
    if (recording.filename.empty()) return;
    auto alert = ui::AlertController::make(localized("recorded_videos.delete_confirm", "Delete this video?"),
                                           recording.filename, ui::AlertStyle::alert);
    alert->addAction(ui::AlertAction::make(localized("recorded_videos.alert_cancel"), ui::AlertActionStyle::cancel));
    alert->addAction(ui::AlertAction::make(localized("recorded_videos.delete", "Delete"),
                                           ui::AlertActionStyle::destructive,
                                           weakly([recording](MyVideos& self) { self.qzDeleteModel(recording); })));
    present(alert, true);
}

void MyVideos::qzDeleteModel(const VideosModel& recording) {
    if (recording.filename.empty()) return;
    // Hidden again in handleDeleteRecordResponse when a reply comes, or in reportFailure on a
    // transport error.
    QZHUD::showIn(view());
    const auto& settings = userSettings();
    // The request carries the user id, a fresh token and the file name as query parameters. The
    // service decides whether the delete happens.
    const auto address = ServiceAddress::api(kDeleteEndpoint, net::QueryBuilder()
                                                                  .add("user_id", settings.getUserIdentifier())
                                                                  .add("token", settings.makeToken())
                                                                  .add("filename", recording.filename));
    // In raw reply mode the body reaches handleDeleteRecordResponse as text and is parsed there.
    net::HttpClient::create({.replyMode = net::ReplyMode::Raw})
        ->get(
            address, nlohmann::json::object(),
            weakly([filename = recording.filename](MyVideos& self, const net::HttpTask&, const net::Reply& reply) {
                self.handleDeleteRecordResponse(filename, reply.data);
            }),
            [reportFailure = weakly([](MyVideos& self) {
                 QZHUD::hideIn(self.view());
                 self.showHUDWithText(localized("recorded_videos.delete_failed"));
             })](const net::HttpTask& task, const net::HttpError& error) {
                // The URL carries the user id and token, so the log text goes through
                // Log::redacted.
                base::Log::log(base::Log::redacted("Error [" + task.url + "]: " + error.localizedDescription));
                reportFailure();
            });
}

void MyVideos::handleDeleteRecordResponse(const std::string& filename, const std::string& body) {
    QZHUD::hideIn(view());
    const auto reply = base::OutsideJson::parse(body, base::OutsideJson::Kind::serviceReply);
    // Only a JSON object whose status is the string "success" counts as deleted. For example,
    // {"status":"ok"} or a body that does not parse shows delete_failed, and the row stays.
    const bool deleted = reply.is_object() && reply.contains("status") && reply["status"].is_string() &&
                         reply["status"].get<std::string>() == "success";
    if (deleted) {
        qzRemoveRowForFilename(filename);
    } else {
        showHUDWithText(localized("recorded_videos.delete_failed"));
    }
}

void MyVideos::qzRemoveRowForFilename(const std::string& filename) {
    // Removal works on the open folder only. With no folder open, the whole list is fetched again
    // through getData.
    const int open = qzOpenSectionIndex();
    if (open < 0) {
        getData();
        return;
    }
    auto& items = qzSectionItems_[open];
    const auto found = std::find_if(items.begin(), items.end(),
                                    [&](const VideosModel& recording) { return recording.filename == filename; });
    // If the name is no longer in the folder (for example after a second delete), the list is
    // refreshed in full instead.
    if (found == items.end()) {
        getData();
        return;
    }
    // The row index is taken before the erase. For example, the third item gives row 2 for
    // deleteRows.
    const int row = static_cast<int>(found - items.begin());
    const VideosModel removed = *found;
    items.erase(found);
    // dataArray_ is matched on four fields, not on the name alone, so only this same recording is
    // dropped. If nothing matches, dataArray_ is left as it is.
    const auto inData = std::find_if(dataArray_.begin(), dataArray_.end(), [&](const VideosModel& recording) {
        return recording.filename == removed.filename && recording.created == removed.created &&
               recording.code == removed.code && recording.camTitle == removed.camTitle;
    });
    if (inData != dataArray_.end()) dataArray_.erase(inData);

    if (!items.empty()) {
        selectedFilenames_.erase(removed.filename);
        // The model is already erased, as deleteRows needs. Section 0 is the open folder's only
        // section.
        mainTable_->deleteRows({{0, row}}, ui::RowAnimation::automatic);
        // The removed name was dropped from selectedFilenames_, so the Download count may change.
        if (inSelectMode_) updateDownloadButtonTitle();
        return;
    }
    // The last item is gone: the title, code and item list are erased at the same index, so the
    // three stay aligned, and the folder list is shown.
    qzSectionTitles_.erase(qzSectionTitles_.begin() + open);
    qzSectionCodes_.erase(qzSectionCodes_.begin() + open);
    qzSectionItems_.erase(qzSectionItems_.begin() + open);
    qzShowFolders();
}

void MyVideos::showHUDWithText(const std::string& text) { QZToast::show(text, view()); }
