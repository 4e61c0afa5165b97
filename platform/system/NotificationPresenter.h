#pragma once
// The system's showing of notifications. One that arrives while the application is in front is
// shown as the application's delegate answers (asked on the main queue; its completion may come
// later, from any thread); without a delegate, or when the delegate never answers, nothing shows.
// One that arrives while the application is not in front is shown as a banner and in the list.
// It keeps what it showed, which is what the person saw, bounded as a phone's centre bounds it
// (NewestPerSender), and opens a shown notification as the
// person's tap does: the push service hands it to the application.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "AnswerGeneration.h"
#include "NewestPerSender.h"

namespace sys {

struct UserNotification {
    std::string identifier;
    std::string title;
    std::string body;
    nlohmann::json userInfo = nlohmann::json::object();
    // The conversation it belongs to (a push's "thread-id"); the sender the centre groups by.
    std::string threadIdentifier;
};

// Bits of a presentation answer.
namespace PresentationOption {
inline constexpr unsigned none = 0;
inline constexpr unsigned badge = 1 << 0;
inline constexpr unsigned sound = 1 << 1;
inline constexpr unsigned alert = 1 << 2;
inline constexpr unsigned list = 1 << 3;
inline constexpr unsigned banner = 1 << 4;
}  // namespace PresentationOption

class NotificationPresenter;

class NotificationPresenterDelegate {
public:
    virtual ~NotificationPresenterDelegate() = default;
    // Call the completion once with the PresentationOption bits to show.
    virtual void willPresentNotification(NotificationPresenter& presenter, const UserNotification& notification,
                                         std::function<void(unsigned options)> completion) {}
};

class NotificationPresenter {
public:
    struct Presentation {
        UserNotification notification;
        unsigned options;
        bool opened = false;
    };
    using ShownObserver = std::function<void(const Presentation&)>;

    static NotificationPresenter& shared();

    // Held weakly.
    void setDelegate(const std::shared_ptr<NotificationPresenterDelegate>& delegate);
    std::shared_ptr<NotificationPresenterDelegate> delegate() const;

    void presentInForeground(const UserNotification& notification);
    // Shows it as the system does for an application that is not in front. Main thread.
    void presentInBackground(UserNotification notification);
    // The answered notifications the centre keeps, in the order of the answers.
    std::vector<Presentation> presentations() const;
    // Hears every notification that shows (options other than none), on the main queue.
    void setShownObserver(ShownObserver observer);
    // The person's tap on the shown notification with this identifier: the push service hands its
    // custom data to the application. False when no such notification shows (not shown, or
    // opened already). Main thread.
    bool openNotification(const std::string& identifier);

    // No delegate, nothing presented; answers still pending are dropped.
    void resetForTesting();

    NotificationPresenter(const NotificationPresenter&) = delete;
    NotificationPresenter& operator=(const NotificationPresenter&) = delete;

private:
    NotificationPresenter() = default;
    void record(AnswerGeneration::Ticket ticket, UserNotification notification, unsigned options);
    void tellShown(const Presentation& presentation);

    mutable std::mutex mutex_;
    std::weak_ptr<NotificationPresenterDelegate> delegate_;
    NewestPerSender<std::shared_ptr<Presentation>> presentations_;
    ShownObserver shownObserver_;
    AnswerGeneration answers_;
};

}  // namespace sys
