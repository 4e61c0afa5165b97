#pragma once
// The base of views that act on touches: buttons, switches, sliders, fields. A control keeps
// actions per event (touch-down, touch-up-inside, value-changed, editing-changed, ...) and a
// state (enabled, selected, highlighted). sendActions(events) runs the actions registered for
// any of the events, in the order they were added; a finger on the control sends touch-down,
// then touch-up-inside or -outside by where it is lifted, or touch-cancel. A disabled control
// takes no touches.
#include <functional>
#include <string>
#include <vector>

#include "View.h"

namespace ui {

namespace ControlEvent {
inline constexpr unsigned touchDown = 1 << 0;
inline constexpr unsigned touchDragInside = 1 << 2;
inline constexpr unsigned touchDragOutside = 1 << 3;
inline constexpr unsigned touchUpInside = 1 << 6;
inline constexpr unsigned touchUpOutside = 1 << 7;
inline constexpr unsigned touchCancel = 1 << 8;
inline constexpr unsigned valueChanged = 1 << 12;
inline constexpr unsigned primaryActionTriggered = 1 << 13;
inline constexpr unsigned editingDidBegin = 1 << 16;
inline constexpr unsigned editingChanged = 1 << 17;
inline constexpr unsigned editingDidEnd = 1 << 18;
inline constexpr unsigned editingDidEndOnExit = 1 << 19;
inline constexpr unsigned allEvents = 0xFFFFFFFF;
}  // namespace ControlEvent

namespace ControlState {
inline constexpr unsigned normal = 0;
inline constexpr unsigned highlighted = 1 << 0;
inline constexpr unsigned disabled = 1 << 1;
inline constexpr unsigned selected = 1 << 2;
}  // namespace ControlState

enum class ContentHorizontalAlignment { center, left, right, fill };
enum class ContentVerticalAlignment { center, top, bottom, fill };

class Control : public View {
public:
    using SenderAction = std::function<void(Control& sender)>;
    using Action = std::function<void()>;

    explicit Control(const Rect& frame = {});

    void addAction(unsigned events, SenderAction action);
    void addAction(unsigned events, Action action);
    // An action under a name, as a layout wires a screen's method by its name; others can then
    // find the control by what it does (hasAction).
    void addAction(unsigned events, const std::string& name, Action action);
    bool hasAction(const std::string& name, unsigned events) const;
    // Drops the actions registered for any of the events.
    void removeActions(unsigned events);
    size_t actionCount(unsigned events) const;
    void sendActions(unsigned events);

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);
    // ControlState bits.
    unsigned state() const;
    ContentHorizontalAlignment contentHorizontalAlignment() const { return horizontalAlignment_; }
    ContentVerticalAlignment contentVerticalAlignment() const { return verticalAlignment_; }

    // The smallest side of the area a finger takes the control in, in points.
    static constexpr double kMinimumHitSide = 44;
    // Where a finger takes the control (its coordinates): its bounds, grown about their centre to
    // at least kMinimumHitSide each way; the drawn size stays.
    Rect hitArea() const;

    std::shared_ptr<View> hitTest(Point point) override;
    void touchesBegan(const Touch& touch) override;
    void touchesMoved(const Touch& touch) override;
    void touchesEnded(const Touch& touch) override;
    void touchesCancelled(const Touch& touch) override;

protected:
    // A finger that went down on the control is still on its way.
    bool isTracking() const { return tracking_; }
    // Any of enabled, selected, highlighted or the content alignment changed.
    virtual void stateDidChange() {}

private:
    struct Registration {
        unsigned events;
        SenderAction action;
        std::string name;
    };
    std::vector<Registration> actions_;
    bool enabled_ = true;
    bool selected_ = false;
    bool highlighted_ = false;
    bool tracking_ = false;
    ContentHorizontalAlignment horizontalAlignment_ = ContentHorizontalAlignment::center;
    ContentVerticalAlignment verticalAlignment_ = ContentVerticalAlignment::center;
};

}  // namespace ui
