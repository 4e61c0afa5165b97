#pragma once
// The push notification service's client on the phone. Started once at launch with the
// application's id, it gets the device a subscription identifier from the push network (empty
// until then, and kept across launches), holds the device's tags, asks the person for the
// permission to show notifications, hands notifications that the person opens to the
// application, and shows those that arrive while the application is in front as its in-focus
// setting says. When the configuration names a push network (kNetworkSetting, the stand-in
// service's), the network issues the subscription identifier, hears the tags and sends the
// pushes (PushConnection); each push reaches the application as a real one does: a silent push
// through the received handler, a visible one shown in front (receiveInForeground) or by the
// system (NotificationPresenter), where the person's tap opens it. Without the setting there is
// no network: the identifier is made here, and tests play the network's part (openNotification,
// receiveInForeground, changePermissionInSettings) and choose the person's answer to the
// permission prompt. Observers and completions run on the main queue.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace net {
class Transport;
}

namespace sys {

class PushConnection;
struct UserNotification;

enum class PushPermission { notDetermined, denied, authorized, provisional, ephemeral };

// How a notification that arrives while the application is in front is shown.
enum class InFocusDisplay { none, inAppAlert, notification };

struct PushSettings {
    // Ask for the permission as soon as the service starts.
    bool autoPrompt = true;
    InFocusDisplay inFocusDisplay = InFocusDisplay::inAppAlert;
};

// A notification that the person opened: the custom keys its sender added.
struct OpenedNotification {
    nlohmann::json additionalData = nlohmann::json::object();
};

struct SubscriptionChange {
    std::string previousId;
    std::string currentId;
};

// One sendTag (value) or deleteTag (no value), in the order the application made them.
struct TagOperation {
    std::string key;
    std::optional<std::string> value;
};

// Where the pushes of the network go in the application.
struct RemoteDelivery {
    // A silent push's payload (the userInfo of a received remote notification).
    std::function<void(const nlohmann::json& userInfo)> received;
    // Whether the application is in front.
    std::function<bool()> inFront;
};

class PushService {
public:
    // The configuration key naming the push network's base address.
    static constexpr const char* kNetworkSetting = "push_network";
    using OpenedHandler = std::function<void(const OpenedNotification&)>;
    using SubscriptionObserver = std::function<void(const SubscriptionChange&)>;
    using PromptCompletion = std::function<void(bool accepted)>;

    // Keeps its state in "<data root>/Library/Preferences/zorvik.push.json".
    static PushService& shared();
    // A client whose device state (subscription, tags, permission) lives in the file at storePath.
    explicit PushService(std::string storePath);
    // Forgets everything held in memory and reads the device state from storePath.
    void resetForTesting(std::string storePath);

    // Opened notifications that arrived before this are handed to the new handler.
    void initialize(const std::string& applicationId, const nlohmann::json& launchOptions, OpenedHandler opened,
                    PushSettings settings);
    bool isInitialized() const;
    void setRemoteDelivery(RemoteDelivery delivery);
    // Connects to the push network at `base` (done by initialize when the configuration names
    // one). Main thread.
    void connectToNetwork(const std::string& base, std::shared_ptr<net::Transport> transport = nullptr);
    // The id of the last push from the network that was delivered; 0 before the first.
    int64_t lastHandledPush() const;
    // How many times the device state file was written.
    uint64_t storeFileWrites() const;
    std::string applicationId() const;
    nlohmann::json launchOptions() const;
    PushSettings settings() const;
    void setInFocusDisplayType(InFocusDisplay display);

    void sendTag(const std::string& key, const std::string& value);
    void deleteTag(const std::string& key);
    // The device's tags as the push service holds them: key to value.
    nlohmann::json tags() const;
    std::vector<TagOperation> tagOperations() const;

    // Empty until the push network has registered the device.
    std::string subscriptionId() const;
    // How long the push network takes to register a new device (0: on the next turn of the main loop).
    void setRegistrationDelay(double seconds);
    // One observation per observer; it hears every change that happens while it is registered.
    void addSubscriptionObserver(const void* observer, SubscriptionObserver callback);
    void removeSubscriptionObserver(const void* observer);

    PushPermission permission() const;
    // Shows the system's prompt when the person has not decided yet; the completion hears whether
    // notifications are allowed. Once decided, no prompt shows and the completion hears the decision.
    void promptForPushNotifications(PromptCompletion completion);
    int promptsShown() const;
    // The person's answer to the next prompts (yes by default).
    void setPromptAnswer(bool accept);

    // The push network's side.
    void openNotification(const OpenedNotification& notification);
    void receiveInForeground(const UserNotification& notification);
    // In-app alerts shown for notifications that arrived in front (InFocusDisplay::inAppAlert): the
    // newest few of each sender, as the notification centre keeps them.
    std::vector<UserNotification> inAppAlerts() const;
    // The person's choice in the system settings.
    void changePermissionInSettings(PushPermission permission);

    PushService(const PushService&) = delete;
    PushService& operator=(const PushService&) = delete;

private:
    // The service is not owned by a shared pointer; its state is, and the steps below hold it weakly
    // by hand (some return a value to the connection), so a reset service's late answers do nothing.
    struct State;
    static void registerDevice(State& state);
    static void notifySubscription(State& state, const SubscriptionChange& change);
    static void subscribed(State& state, const std::string& id);
    static void storePending(State& state, nlohmann::json pushes);
    static void storeDelivered(State& state, int64_t lastId);
    static void deliverPush(State& state, int64_t id, nlohmann::json payload);
    static void receiveInForeground(State& state, const UserNotification& notification);
    void tellNetworkOfTags();

    std::shared_ptr<State> state() const;

    mutable std::mutex stateMutex_;
    std::shared_ptr<State> state_;
};

}  // namespace sys
