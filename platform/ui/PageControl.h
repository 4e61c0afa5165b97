#pragma once
// The row of dots under paged content. select() is a person's tap that moves to a page and
// sends value-changed; setting the page from code sends nothing.
#include "Control.h"

namespace ui {

class PageControl : public Control {
public:
    explicit PageControl(const Rect& frame = {});

    int numberOfPages() const { return pages_; }
    void setNumberOfPages(int pages);
    int currentPage() const { return current_; }
    void setCurrentPage(int page);

    bool select(int page);

    void draw(Canvas& canvas) const override;

private:
    int pages_ = 0;
    int current_ = 0;
    bool hidesForSinglePage_ = false;
    Color indicatorTint_ = Color::white(1, 0.3);
    Color currentTint_ = Color::white();
};

}  // namespace ui
