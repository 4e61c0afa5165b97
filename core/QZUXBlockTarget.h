#pragma once
// Lets a control run a block when it is tapped, in screens built in code. The target keeps a copy
// of the block and is kept alive by an owner (a screen or a view) for as long as the owner lives;
// the control itself holds the target only weakly, as controls hold their targets. Main thread.
#include <functional>
#include <memory>

#include "platform/base/WeakCalls.h"
#include "platform/ui/Control.h"

namespace ui {
class View;
class ViewController;
}  // namespace ui

class QZUXBlockTarget : public std::enable_shared_from_this<QZUXBlockTarget>, public base::WeakCalls<QZUXBlockTarget> {
public:
    using Block = std::function<void()>;

    // A target for the block, added to the owner's list of targets (made on first use).
    static std::shared_ptr<QZUXBlockTarget> targetWithBlock(Block block, ui::ViewController& owner);
    static std::shared_ptr<QZUXBlockTarget> targetWithBlock(Block block, ui::View& owner);

    explicit QZUXBlockTarget(Block block) : block_(std::move(block)) {}

    // Runs the block when there is one.
    void invoke() const;
    // The control's events call invoke() while this target lives.
    void addTo(ui::Control& control, unsigned events = ui::ControlEvent::touchUpInside);

private:
    Block block_;
};
