#pragma once
// A row of the event history, also used for the rows of the recordings list: three labels (the
// camera code, the event type or file name, and the time) and no behaviour of its own.
#include <memory>
#include <string>

#include "platform/ui/TableViewCell.h"

namespace ui {
class Label;
}

class EventLogCell : public ui::TableViewCell {
public:
    explicit EventLogCell(std::string reuseIdentifier);

    const std::shared_ptr<ui::Label>& codeLabel() const { return codeLabel_; }
    const std::shared_ptr<ui::Label>& typeLabel() const { return typeLabel_; }
    const std::shared_ptr<ui::Label>& dateLabel() const { return dateLabel_; }

protected:
    void layoutSubviews() override;

private:
    std::shared_ptr<ui::Label> codeLabel_;
    std::shared_ptr<ui::Label> typeLabel_;
    std::shared_ptr<ui::Label> dateLabel_;
};
