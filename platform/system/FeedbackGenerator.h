#pragma once
// Haptic feedback for an outcome (a success, a warning, an error), as a screen plays it when
// something it waited for has happened. There is no vibration motor here: the generator records
// every feedback it plays, and tests read them.
#include <mutex>
#include <vector>

namespace sys {

enum class NotificationFeedbackType { success, warning, error };

class NotificationFeedbackGenerator {
public:
    void notificationOccurred(NotificationFeedbackType type);

    // Every feedback played by any generator of the process, oldest first.
    static std::vector<NotificationFeedbackType> played();
    static void resetForTesting();

private:
    static std::mutex& mutex();
    static std::vector<NotificationFeedbackType>& log();
};

}  // namespace sys
