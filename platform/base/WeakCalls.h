#pragma once
// Calls for later that hold their owner weakly: a delayed step, a timer, an observer and an answer
// from another thread run while their owner exists and do nothing once it is gone. Any class owned
// by a shared_ptr (enable_shared_from_this), or sharing its owner's (sharedOwner()), inherits them; a step names its owner by its first
// parameter (`[](Session& self) {...}`, or a member function such as `&Session::reload`), so each
// subclass gets its own type back.
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"

namespace base {

namespace detail {

// The owner's type: the class of a member function, or the first parameter of a callable.
template <class Call>
struct FirstParameter;
template <class Callable, class Result, class Owner, class... Args>
struct FirstParameter<Result (Callable::*)(Owner&, Args...) const> {
    using type = Owner;
};
template <class Callable, class Result, class Owner, class... Args>
struct FirstParameter<Result (Callable::*)(Owner&, Args...)> {
    using type = Owner;
};
template <class Step>
struct StepOwner {
    using type = typename FirstParameter<decltype(&Step::operator())>::type;
};
template <class Result, class Owner, class... Args>
struct StepOwner<Result (Owner::*)(Args...)> {
    using type = Owner;
};
template <class Result, class Owner, class... Args>
struct StepOwner<Result (Owner::*)(Args...) const> {
    using type = Owner;
};

// Calls `step` with the owner alone, whatever the call's arguments: a call that depends on them,
// so it is compiled only where a call without usable arguments needs it.
template <class Step, class Owner, class... Ignored>
void invokeWithOwner(const Step& step, Owner& owner, Ignored&&...) {
    std::invoke(step, owner);
}

}  // namespace detail

template <class Base>
class WeakCalls {
protected:
    // The owner as its own type (pass `this`), for a weak reference kept elsewhere (a delegate) or
    // a request completion that holds it until it has run.
    // (Empty while the owner is being destroyed: any thread may ask.)
    template <class Owner>
    std::weak_ptr<Owner> weakSelf(Owner*) {
        return std::static_pointer_cast<Owner>(lockedSelf());
    }
    template <class Owner>
    std::shared_ptr<Owner> strongSelf(Owner*) {
        if constexpr (requires { self().sharedOwner(); }) {
            return std::static_pointer_cast<Owner>(lockedSelf());
        } else {
            return std::static_pointer_cast<Owner>(self().shared_from_this());
        }
    }
    // `step` as a callable that calls it with the owner and the call's own arguments (none, when
    // `step` takes only the owner) while the owner exists, and does nothing once it is gone.
    // It runs on the caller's thread.
    template <class Step>
    auto weakly(Step step) {
        using Owner = typename detail::StepOwner<Step>::type;
        std::weak_ptr<Owner> weak = weakSelf(static_cast<Owner*>(nullptr));
        // The return type is given so that asking whether the call fits a signature (overload
        // resolution among std::function parameters) never instantiates the body.
        return [weak = std::move(weak), step = std::move(step)](auto&&... args) -> void {
            auto owner = weak.lock();
            if (!owner) return;
            if constexpr (std::is_invocable_v<const Step&, Owner&, decltype(args)...>) {
                std::invoke(step, *owner, std::forward<decltype(args)>(args)...);
            } else {
                detail::invokeWithOwner(step, *owner, std::forward<decltype(args)>(args)...);
            }
        };
    }
    // The same for an answer that may come on any thread (a system's permission answer, a
    // request's failure, a media thread's report): `step` runs on the main loop's next turn with
    // copies of its arguments.
    template <class Step>
    auto weaklyOnMain(Step step) {
        return [call = weakly(std::move(step))](auto... args) {
            RunLoop::main().post([call, args...] { call(args...); });
        };
    }
    // `step` on the main loop after `seconds`; from any thread.
    template <class Step>
    void afterDelay(double seconds, Step step) {
        RunLoop::main().postAfter(seconds, weakly(std::move(step)));
    }
    // `step` on the main loop's next turn; from any thread.
    template <class Step>
    void onNextTurn(Step step) {
        RunLoop::main().post(weakly(std::move(step)));
    }
    // `step` now when called on the main thread, else on the main loop's next turn: for work that
    // may start on any thread and must end on the main one in order with what follows there.
    template <class Step>
    void onMainThread(Step step) {
        if (RunLoop::isMainThread()) return weakly(std::move(step))();
        onNextTurn(std::move(step));
    }
    // A timer on the main loop (call from the main thread) whose `step` gets the owner, and the
    // timer after it when it asks; once the owner is gone the timer invalidates itself.
    template <class Step>
    std::shared_ptr<Timer> scheduleTimer(double seconds, bool repeats, Step step) {
        using Owner = typename detail::StepOwner<Step>::type;
        return Timer::scheduled(seconds, repeats, [weak = weakSelf(static_cast<Owner*>(nullptr)),
                                                   step = std::move(step)](Timer& timer) {
            auto owner = weak.lock();
            if (!owner) return timer.invalidate();
            if constexpr (std::is_invocable_v<const Step&, Owner&, Timer&>) {
                std::invoke(step, *owner, timer);
            } else {
                std::invoke(step, *owner);
            }
        });
    }
    // An observer on the default centre, registered under the owner (its removeObserver(this)
    // ends it); `step` gets the notification after the owner. With a queue it runs there.
    template <class Step>
    void observe(const std::string& name, const void* object, Step step, std::shared_ptr<Queue> queue = nullptr) {
        using Owner = typename detail::StepOwner<Step>::type;
        const void* observer = static_cast<Owner*>(&self());
        NotificationCenter::defaultCenter().addObserver(observer, name, object, std::move(queue),
                                                        weakly(std::move(step)));
    }

private:
    Base& self() { return static_cast<Base&>(*this); }
    // A class that shares another's ownership (a screen's part) names it by sharedOwner().
    auto lockedSelf() {
        if constexpr (requires { self().sharedOwner(); }) {
            return self().sharedOwner();
        } else {
            return self().weak_from_this().lock();
        }
    }
};

}  // namespace base
