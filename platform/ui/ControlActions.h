#pragma once
// The weak calls of screens and views, with the one a control needs: an action that runs on its
// owner while it exists and does nothing once it is gone.
#include <functional>
#include <type_traits>
#include <utility>

#include "platform/base/WeakCalls.h"

namespace ui {

template <class Base>
class ControlActions : public base::WeakCalls<Base> {
protected:
    // A control action for the events (ControlEvent bits); `step` may take the sender after the owner.
    template <class Step, class AnyControl>
    void onAction(AnyControl& control, unsigned events, Step step) {
        using Owner = typename base::detail::StepOwner<Step>::type;
        if constexpr (std::is_invocable_v<const Step&, Owner&>) {
            control.addAction(events, std::function<void()>(this->weakly(std::move(step))));
        } else {
            control.addAction(events, typename AnyControl::SenderAction(this->weakly(std::move(step))));
        }
    }
};

}  // namespace ui
