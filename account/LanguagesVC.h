#pragma once
// The language chooser: the 23 interface languages, one a row. Picking one switches the in-app
// language, tells the other screens ("UpdateLanguage") and closes the chooser: popped when it
// sits on the menu's navigation stack, dismissed when it is the camera list's popover. Main thread.
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/ViewController.h"

namespace ui {
class Button;
class Label;
}  // namespace ui

class QZChooseLanguageCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "QZChooseLanguageCell";
    static constexpr double kNameSize = 17;
    static constexpr double kSmallestNameSize = 11;

    QZChooseLanguageCell();

    const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }

protected:
    void layoutSubviews() override;

private:
    std::shared_ptr<ui::Label> titleLabel_;
};

class LanguagesVC : public ui::ViewController, public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    static constexpr const char* kStoryboardIdentifier = "LanguagesVC";
    // The camera list's popover of the same screen.
    static constexpr const char* kPopoverIdentifier = "QZChooseLanguageViewController";
    static constexpr const char* kUpdateLanguageNotification = "UpdateLanguage";

    // The names shown, in row order, and the codes they stand for.
    const std::vector<std::string>& languages() const { return languages_; }
    const std::vector<std::string>& languageKeys() const { return languageKeys_; }

    const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }
    const std::shared_ptr<ui::Button>& closeButton() const { return closeButton_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidLayoutSubviews() override;

    int numberOfRows(ui::TableView&, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, ui::IndexPath path) override;
    void didSelectRow(ui::TableView& table, ui::IndexPath path) override;

    void closeWindow();
    // The popover closes as its × does.
    bool dismissAsCancelled() override;

private:
    void layOutHeader();

    std::vector<std::string> languages_;
    std::vector<std::string> languageKeys_;
    std::shared_ptr<ui::Label> titleLabel_;
    std::shared_ptr<ui::TableView> tableView_;
    std::shared_ptr<ui::Button> closeButton_;
};
