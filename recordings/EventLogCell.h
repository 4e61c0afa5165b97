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

    std::shared_ptr<ui::Label> codeLabel;
    std::shared_ptr<ui::Label> typeLabel;
    std::shared_ptr<ui::Label> dateLabel;

protected:
    void layoutSubviews() override;
};
