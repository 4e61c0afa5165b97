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

    QZChooseLanguageCell();

    std::shared_ptr<ui::Label> titleLabel;

protected:
    void layoutSubviews() override;
};

class LanguagesVC : public ui::ViewController, public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    static constexpr const char* kStoryboardIdentifier = "LanguagesVC";
    // The camera list's popover of the same screen.
    static constexpr const char* kPopoverIdentifier = "QZChooseLanguageViewController";
    static constexpr const char* kUpdateLanguageNotification = "UpdateLanguage";

    std::vector<std::string> languages;
    std::vector<std::string> languageKeys;

    std::shared_ptr<ui::Label> titleLabel;
    std::shared_ptr<ui::TableView> tableView;
    std::shared_ptr<ui::Button> closeButton;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    int numberOfRows(ui::TableView&, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, ui::IndexPath path) override;
    void didSelectRow(ui::TableView& table, ui::IndexPath path) override;

    void closeWindow();
};
