#pragma once
// A phone for start-up tests: a private data folder, fresh user defaults and push-service state, a
// network that is up, and a key window whose root is a navigation stack, as the storyboard gives
// it; the rest of the process as new (ProcessState). launch() runs the application delegate's
// launch. Mixed into ManualClockTest or RealClockTest fixtures; tearing the phone down puts the
// whole process back to its start.
#include <memory>
#include <string>
#include <vector>

#include "core/AppHooks.h"

class AppDelegate;
namespace base {
class UserDefaults;
}
namespace ui {
class NavigationController;
class ViewController;
class Window;
}  // namespace ui

class AppFixture {
public:
    static constexpr const char* kVendorId = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
    static constexpr const char* kRegion = "DE";

    void setUpPhone();
    void tearDownPhone();

    // A new application delegate on the window, launched.
    std::shared_ptr<AppDelegate> launch(AppHooks hooks = {});
    // The same phone starting again: the process's shared services as new, the stored state kept.
    void restartProcess();

    base::UserDefaults& defaults() const;
    std::string phoneCode() const;
    // The values the push service was given for the "streamID" tag, in order.
    std::vector<std::string> streamIdTags() const;
    // Events of the diagnostics journal, oldest first, once its queued writes are done.
    std::vector<std::string> journalEvents() const;
    // Console lines written since the phone was set up.
    std::vector<std::string> consoleLines() const;
    bool consoleHasLineStartingWith(const std::string& prefix) const;

    // A notification seen by watchPosts(), with the screens as they stood when it was posted.
    struct Post {
        std::string name;
        const void* object = nullptr;
        size_t stackDepth = 0;
        bool somethingPresented = false;
    };
    // Records every post of these names in `posts` until the phone is torn down.
    void watchPosts(const std::vector<std::string>& names);
    std::vector<std::string> postedNames() const;
    std::vector<Post> posts;

    std::string dataRoot;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ViewController> rootScreen;
    std::shared_ptr<ui::NavigationController> navigation;
    std::shared_ptr<AppDelegate> delegate;

private:
    // The application's state and services as a process starts them on this phone (its data root,
    // its stores, the configuration the test set), and a new window.
    void startProcess();
};
