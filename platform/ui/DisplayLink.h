#pragma once
// A timer in step with the display's refresh: it calls its target once per refresh (60 times a
// second) on the main run loop, with the time of that refresh, until it is invalidated. Drawing
// work that wants to follow the screen (a recorder redrawing a view, a progress line) hangs off
// one of these instead of a timer of its own choosing. On the manual clock it fires only as the
// loop advances, like every timer.
#include <functional>
#include <memory>

#include "platform/base/WeakCalls.h"

namespace ui {

class DisplayLink : public std::enable_shared_from_this<DisplayLink>, public base::WeakCalls<DisplayLink> {
public:
    static constexpr double kRefreshInterval = 1.0 / 60;

    // The callback gets the link; timestamp() is the monotonic time of the refresh being drawn.
    using Callback = std::function<void(DisplayLink&)>;

    static std::shared_ptr<DisplayLink> create(Callback callback);
    ~DisplayLink();

    // Starts the refreshes on the main run loop; main thread only.
    void addToMainRunLoop();
    // Stops for good; the callback never runs again.
    void invalidate();
    bool isRunning() const;
    double timestamp() const { return timestamp_; }

    explicit DisplayLink(Callback callback);
    DisplayLink(const DisplayLink&) = delete;
    DisplayLink& operator=(const DisplayLink&) = delete;

private:
    Callback callback_;
    std::shared_ptr<base::Timer> timer_;
    double timestamp_ = 0;
};

}  // namespace ui
