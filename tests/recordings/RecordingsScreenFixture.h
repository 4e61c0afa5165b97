#pragma once
// The recordings screen opened on one camera's folder, for the row actions and selection mode:
// the uploads base points at a closed local port, the scripted transport answers the file
// downloads, and the photo library (a folder of the private data root) allows adding unless a
// test says otherwise. Downloads and Photos answer on threads of their own, so waits for them
// are bounded real-time waits.
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "recordings/MyVideos.h"
#include "tests/recordings/RecordingsFixture.h"

namespace ui {
class Button;
class TableViewCell;
class View;
}  // namespace ui

class RecordingsScreenTest : public RecordingsTest {
public:
    static constexpr const char* kFilesBase = "http://127.0.0.1:9/uploads";
    static constexpr const char* kCode = "CAM1";

    void SetUp() override;
    void TearDown() override;

    // Recording names "<kCode>_<n>.mp4" for n = 1..count, listed and opened in their folder.
    void openFolderWith(int count);
    void openFolderWithItems(const std::vector<nlohmann::json>& items);
    static nlohmann::json recording(const std::string& filename, const std::string& code = kCode);
    static std::string nameOf(int n);

    // Scripts the download of a recording: its body, a transport failure, or an error page with
    // the status.
    void fileReplies(const std::string& filename, const std::string& body, double delay = 0);
    void fileFails(const std::string& filename, double delay = 0);
    void fileAnswersWithErrorPage(const std::string& filename, int status);
    // Copies made for Photos that are still on disk.
    static size_t pendingSaveCopies();

    std::shared_ptr<ui::TableViewCell> cellAt(int row) const;
    // A person's roads to a row's actions, through touches on the window: swipes the row to the
    // left and taps the revealed button with this title; holds the row down until its menu opens
    // and taps the entry with this title. Each fails the test when there is no such button.
    void chooseFromSwipe(int row, const std::string& title);
    void chooseFromMenu(int row, const std::string& title);
    // The button a swipe on the row revealed or its open menu shows with this title, if any.
    std::shared_ptr<ui::Button> revealedAction(int row, const std::string& title) const;
    std::shared_ptr<ui::Button> menuEntry(const std::string& title) const;
    // What the screen presents now (alerts, sheets, players).
    std::shared_ptr<ui::ViewController> presented() const;
    // A toast (or any label) with this text is on the screen.
    bool showsText(const std::string& text) const;
    bool waitFor(const std::function<bool()>& condition);
    // Contents of the movies saved to Photos.
    std::vector<std::string> photoContents() const;

    std::shared_ptr<MyVideos> screen;
};
