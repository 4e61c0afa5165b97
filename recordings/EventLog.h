#pragma once
// The monitor's history of detection events. Every time it appears it fetches the user's event
// history from the service, thins it out (an entry is kept only when both its minute and its type
// differ from the entry kept last) and shows one row per kept entry with the event's type, time
// and camera code. Rows offer no action; the back button dismisses the screen.
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "recordings/EventModel.h"

class QZUserSettingsManager;
namespace ui {
class Button;
class Label;
}

class EventLog : public ui::ViewController, public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    static constexpr double kRowHeight = 70;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    QZUserSettingsManager& userSettings();
    void getData();
    void handlePushHistoryResponse(const std::string& body);
    void backButton();

    // The type's text: a looked-up event name, or "—" for a type the application does not know.
    static std::string typeText(const std::string& type);

    int numberOfSections(ui::TableView&) override { return 1; }
    int numberOfRows(ui::TableView&, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, ui::IndexPath path) override;
    std::optional<double> heightForRow(ui::TableView&, ui::IndexPath) override { return kRowHeight; }
    void didSelectRow(ui::TableView& table, ui::IndexPath path) override;

    const std::vector<EventModel>& dataArray() const { return dataArray_; }
    const std::shared_ptr<ui::TableView>& mainTable() const { return mainTable_; }
    const std::shared_ptr<ui::View>& placeholderView() const { return placeholderView_; }
    const std::shared_ptr<ui::Label>& plaholderLabel() const { return plaholderLabel_; }
    const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ui::Button>& backButtonControl() const { return backButtonControl_; }

private:
    std::vector<EventModel> dataArray_;
    std::shared_ptr<ui::TableView> mainTable_;
    std::shared_ptr<ui::View> placeholderView_;
    std::shared_ptr<ui::Label> plaholderLabel_;
    std::shared_ptr<ui::Label> titleLabel_;
    std::shared_ptr<ui::Button> backButtonControl_;

    void keepCollapsed(const nlohmann::json& items);
    void showList();
};
