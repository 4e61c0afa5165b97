#pragma once
// A slide-to-act control: a track with a square knob that the person drags from one end to the
// other to confirm an action (the camera screen's unlock). The track runs top to bottom when it
// is taller than wide, else left to right; both are fixed at the first layout, which also makes
// the knob. Only forward movement counts, and only a drag that started on the knob can complete:
// when its finger lifts with the knob at the far end the delegate hears of it, and whatever
// happened (a lift anywhere, a cancelled touch) the knob then slides back to the start.
#include <memory>
#include <string>

#include "platform/ui/View.h"

class ZTSlideView;
namespace ui {
struct Font;
}

class ZTSlideContainerViewDelegate {
public:
    virtual ~ZTSlideContainerViewDelegate() = default;
    virtual void dragViewWasPulledToTheBottom() {}
};

class ZTSlideContainerView : public ui::View {
public:
    static constexpr double kReturnDuration = 0.3;

    explicit ZTSlideContainerView(const ui::Rect& frame = {});

    void setDelegate(std::weak_ptr<ZTSlideContainerViewDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<ZTSlideContainerViewDelegate> delegate() const { return delegate_.lock(); }
    // Null before the first layout.
    const std::shared_ptr<ZTSlideView>& dragView() const { return dragView_; }
    bool isPortrait() const { return isPortrait_; }
    // Where a finger that went down on the knob lifts to complete the slide: half a knob past the
    // track's far end, on the knob's line, in the track's coordinates. The origin before the first layout.
    ui::Point slideEnd() const;
    ui::Point prevPoint() const { return prevPoint_; }
    float totalDifference() const { return totalDifference_; }

    // Configuration. The calls that style the knob take effect only once it exists.
    void shouldBeRounded(bool rounded);
    void createShadowOnDragViewWithOpacity(float opacity, ui::Size offset);
    void createBorderWithColor(const ui::Color& color, int width);
    void createBorderOnDragViewWithColor(const ui::Color& color, int width);
    void setTopLabelOnDragViewVisible(bool visible);
    void setCenterLabelOnDragViewVisible(bool visible);
    void setBottomLabelOnDragViewVisible(bool visible);
    void setTextForBottomLabelOnDragView(const std::string& text, const ui::Color& color, const ui::Font& font);
    void setBackgroundColorForDragView(const ui::Color& color);

    void touchesBegan(const ui::Touch& touch) override;
    void touchesMoved(const ui::Touch& touch) override;
    void touchesEnded(const ui::Touch& touch) override;
    void touchesCancelled(const ui::Touch& touch) override;

protected:
    void layoutSubviews() override;

private:
    bool startedOnKnob(const ui::Touch& touch) const;
    // Along the forward axis: down for a portrait track, right otherwise.
    double forwardCoordinate(ui::Point point) const;
    double knobPosition() const;
    void placeKnobAt(double position);
    // How far the knob can travel: the track's length less the knob's.
    double travel() const;
    void finishDrag(bool released);
    void slideKnobBack();

    std::weak_ptr<ZTSlideContainerViewDelegate> delegate_;
    std::shared_ptr<ZTSlideView> dragView_;
    bool isPortrait_ = false;
    ui::Point prevPoint_;
    float totalDifference_ = 0;
    bool dragging_ = false;
};
