#pragma once
// The row of dots under paged content. A person's tap on the row, to the right of the lit dot or
// to its left, moves to the next page or the one before and sends value-changed (nothing past
// either end); setting the page from code sends nothing.
#include "Control.h"

namespace ui {

class PageControl : public Control {
public:
    explicit PageControl(const Rect& frame = {});

    int numberOfPages() const { return pages_; }
    void setNumberOfPages(int pages);
    int currentPage() const { return current_; }
    void setCurrentPage(int page);

    void draw(Canvas& canvas) const override;
    void touchesEnded(const Touch& touch) override;

private:
    // The left edge of the first dot (the control's coordinates).
    double firstDotX() const;

    int pages_ = 0;
    int current_ = 0;
    bool hidesForSinglePage_ = false;
    Color indicatorTint_ = Color::white(1, 0.3);
    Color currentTint_ = Color::white();
};

}  // namespace ui
