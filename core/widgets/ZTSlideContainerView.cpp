/*
 * A slide-to-confirm track. The first layout adds a square knob (ZTSlideView) as wide as the
 * track's short side at the track's start, and fixes the axis: taller than wide means vertical.
 * Touches that begin on the knob push it forward along that axis only, up to the far end. A
 * release there calls the delegate's dragViewWasPulledToTheBottom, and every drag that ends
 * animates the knob back to the origin. The knob-styling setters pass through to the knob and do
 * nothing before that first layout.
 */
#include "ZTSlideContainerView.h"

#include "core/widgets/ZTSlideView.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Touch.h"

ZTSlideContainerView::ZTSlideContainerView(const ui::Rect& frame) : ui::View(frame) {}

void ZTSlideContainerView::layoutSubviews() {
    // The knob is made once; later layouts keep its size and the axis chosen here, even after the
    // bounds change.
    if (dragView_) return;
    const ui::Rect bounds = this->bounds();
    const bool tallerThanWide = bounds.height() > bounds.width();
    const double side = tallerThanWide ? bounds.width() : bounds.height();
    dragView_ = std::make_shared<ZTSlideView>(ui::Rect{0, 0, side, side});
    addSubview(dragView_);
    // A 300 x 60 track gives a 60-point knob moving along x with 240 points of travel; a square
    // track is horizontal with no travel.
    isPortrait_ = bounds.width() < bounds.height();
}

void ZTSlideContainerView::shouldBeRounded(bool rounded) {
    const ui::Rect bounds = this->bounds();
    // Half the short side gives round ends: 30 for a 300 x 60 track.
    layer().setCornerRadius(rounded ? (isPortrait_ ? bounds.width() : bounds.height()) / 2 : 0);
    if (dragView_) dragView_->shouldBeRounded(rounded);
}

void ZTSlideContainerView::createShadowOnDragViewWithOpacity(float opacity, ui::Size offset) {
    if (dragView_) dragView_->createShadowWithOpacity(opacity, offset);
}

void ZTSlideContainerView::createBorderWithColor(const ui::Color& color, int width) {
    layer().setBorderColor(color);
    layer().setBorderWidth(width);
}

void ZTSlideContainerView::createBorderOnDragViewWithColor(const ui::Color& color, int width) {
    if (dragView_) dragView_->createBorderWithColor(color, width);
}

void ZTSlideContainerView::setTopLabelOnDragViewVisible(bool visible) {
    if (dragView_) dragView_->setTopLabelVisible(visible);
}

void ZTSlideContainerView::setCenterLabelOnDragViewVisible(bool visible) {
    if (dragView_) dragView_->setCenterLabelVisible(visible);
}

void ZTSlideContainerView::setBottomLabelOnDragViewVisible(bool visible) {
    if (dragView_) dragView_->setBottomLabelVisible(visible);
}

void ZTSlideContainerView::setTextForBottomLabelOnDragView(const std::string& text, const ui::Color& color,
                                                           const ui::Font& font) {
    if (dragView_) dragView_->setTextForBottomLabel(text, color, font);
}

void ZTSlideContainerView::setBackgroundColorForDragView(const ui::Color& color) {
    if (dragView_) dragView_->setBackgroundColor(color);
}

bool ZTSlideContainerView::startedOnKnob(const ui::Touch& touch) const {
    auto view = touch.view();
    // A touch on any subview of the knob counts as a touch on the knob.
    return dragView_ && view && (view == dragView_ || view->isDescendantOf(*dragView_));
}

double ZTSlideContainerView::forwardCoordinate(ui::Point point) const { return isPortrait_ ? point.y : point.x; }

double ZTSlideContainerView::knobPosition() const { return forwardCoordinate(dragView_->frame().origin); }

void ZTSlideContainerView::placeKnobAt(double position) {
    ui::Rect frame = dragView_->frame();
    (isPortrait_ ? frame.origin.y : frame.origin.x) = position;
    dragView_->setFrame(frame);
}

ui::Point ZTSlideContainerView::slideEnd() const {
    if (!dragView_) return {};
    const ui::Rect knob = dragView_->frame();
    // Half a knob beyond the far end of the track, on the knob's centre line: (330, 30) for a 300
    // x 60 track.
    return isPortrait_ ? ui::Point{knob.midX(), bounds().height() + knob.height() / 2}
                       : ui::Point{bounds().width() + knob.width() / 2, knob.midY()};
}

double ZTSlideContainerView::travel() const {
    const ui::Size track = bounds().size;
    const ui::Size knob = dragView_->frame().size;
    return isPortrait_ ? track.height - knob.height : track.width - knob.width;
}

void ZTSlideContainerView::touchesBegan(const ui::Touch& touch) {
    if (!startedOnKnob(touch)) return;
    dragging_ = true;
    prevPoint_ = touch.locationIn(*this);
    totalDifference_ = 0;
}

void ZTSlideContainerView::touchesMoved(const ui::Touch& touch) {
    if (!dragging_ || !startedOnKnob(touch)) return;
    const ui::Point location = touch.locationIn(*this);
    // Only the step along the slide axis counts; sideways motion is ignored.
    const float difference =
        static_cast<float>(forwardCoordinate(location)) - static_cast<float>(forwardCoordinate(prevPoint_));
    prevPoint_ = location;
    // Moving back never takes the knob back, nor what the drag has gathered.
    if (difference <= 0) return;
    totalDifference_ += difference;
    // Once the forward steps add up to more than the travel, the knob is pinned at the far end
    // instead of moving by the step.
    if (totalDifference_ > travel()) {
        placeKnobAt(travel());
    } else {
        placeKnobAt(knobPosition() + difference);
    }
}

void ZTSlideContainerView::touchesEnded(const ui::Touch& touch) {
    if (startedOnKnob(touch)) finishDrag(true);
}

void ZTSlideContainerView::touchesCancelled(const ui::Touch& touch) {
    // A cancelled drag is an incomplete one: the knob must not wait at the far end for another
    // touch to complete it.
    finishDrag(false);
}

void ZTSlideContainerView::finishDrag(bool released) {
    if (!dragging_) return;
    dragging_ = false;
    auto keepAlive = shared_from_this();  // the delegate may take the control off the screen
    // Only a release with the knob at the far end counts; a cancel or a shorter slide just sends
    // the knob back.
    if (released && knobPosition() >= travel()) {
        if (auto delegate = delegate_.lock()) delegate->dragViewWasPulledToTheBottom();
    }
    slideKnobBack();
}

void ZTSlideContainerView::slideKnobBack() {
    auto knob = dragView_;
    ui::animate(kReturnDuration, [knob] {
        // The knob goes back to the track's start at the top-left, whatever the axis.
        knob->setFrame({{0, 0}, knob->frame().size});
    });
}
