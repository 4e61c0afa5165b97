#pragma once
// A row of titled segments of which at most one is selected (kNoSegment: none). Selecting from
// code sends nothing; a person's tap on a segment (down and up on the control, lifted over that
// segment) selects it and sends value-changed, unless the control or that segment is disabled or
// it is already selected.
#include <string>
#include <vector>

#include "Control.h"
#include "platform/ui/text/Font.h"

namespace ui {

class SegmentedControl : public Control {
public:
    static constexpr int kNoSegment = -1;

    explicit SegmentedControl(const std::vector<std::string>& titles = {});

    void setTitle(const std::string& title, size_t index);
    bool isSegmentEnabled(size_t index) const;
    void setSegmentEnabled(bool enabled, size_t index);
    int selectedSegmentIndex() const { return selected_; }
    void setSelectedSegmentIndex(int index);
    Font font() const { return font_; }
    void setFont(const Font& font) { changeDrawn(font_, font); }

    void draw(Canvas& canvas) const override;
    void touchesEnded(const Touch& touch) override;

private:
    // The segment under a point of the control's own coordinates, kNoSegment when none is.
    int segmentAt(Point point) const;
    Rect segmentRect(size_t index) const;

    struct Segment {
        std::string title;
        bool enabled = true;
    };
    std::vector<Segment> segments_;
    int selected_ = kNoSegment;
    Color selectedTint_ = Color::white();
    Font font_ = Font::system(13, FontWeight::medium);
};

}  // namespace ui
