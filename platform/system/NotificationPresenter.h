#pragma once
// The system's showing of notifications that arrive while the application is in front: it asks
// the application's delegate how to present each one and keeps what the delegate answered, which
// is what the person saw. Without a delegate, or when the delegate never answers, nothing shows.
// The delegate is asked on the main queue; its completion may be called later, from any thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace sys {

struct UserNotification {
    std::string identifier;
    std::string title;
    std::string body;
    nlohmann::json userInfo = nlohmann::json::object();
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
    };

    static NotificationPresenter& shared();

    // Held weakly.
    void setDelegate(const std::shared_ptr<NotificationPresenterDelegate>& delegate);
    std::shared_ptr<NotificationPresenterDelegate> delegate() const;

    void presentInForeground(const UserNotification& notification);
    // Every answered notification, in the order of the answers.
    std::vector<Presentation> presentations() const;

    // No delegate, nothing presented; answers still pending are dropped.
    void resetForTesting();

    NotificationPresenter(const NotificationPresenter&) = delete;
    NotificationPresenter& operator=(const NotificationPresenter&) = delete;

private:
    NotificationPresenter() = default;
    void record(uint64_t generation, const UserNotification& notification, unsigned options);

    mutable std::mutex mutex_;
    std::weak_ptr<NotificationPresenterDelegate> delegate_;
    std::vector<Presentation> presentations_;
    uint64_t generation_ = 0;
};

}  // namespace sys
