/*
 * Keeps the device's push state and turns delivered pushes into notifications or received calls.
 * All of it lives in one State object behind a shared pointer that resetForTesting swaps, so calls
 * deferred through State's weakly, afterDelay and onNextTurn reach only the state that queued
 * them. Subscription id, tags, permission, last handled push and pending pushes persist in a
 * UserDefaults store; settings, observers, tag history and in-app alerts stay in memory. A
 * configured network makes connectToNetwork build a PushConnection whose Device callbacks use that
 * store; otherwise initialize schedules a local identifier.
 */
#include "PushService.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>

#include "NotificationPresenter.h"
#include "PushConnection.h"
#include "platform/base/Config.h"
#include "platform/base/Crypto.h"
#include "platform/base/Log.h"
#include "platform/base/OutsideJson.h"
#include "platform/base/Paths.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/base/Values.h"
#include "platform/base/WeakCalls.h"

namespace sys {
namespace {

constexpr const char* kSubscriptionIdKey = "subscription_id";
constexpr const char* kTagsKey = "tags";
// The permission is stored as its name from permissionNames and read back by matching that name.
constexpr const char* kPermissionKey = "permission";
constexpr const char* kLastHandledPushKey = "last_handled_push";
constexpr const char* kPendingPushesKey = "pending_pushes";

// permission() maps a missing or unknown stored name to notDetermined.
const std::map<PushPermission, std::string>& permissionNames() {
    static const std::map<PushPermission, std::string> names = {{PushPermission::notDetermined, "notDetermined"},
                                                                {PushPermission::denied, "denied"},
                                                                {PushPermission::authorized, "authorized"},
                                                                {PushPermission::provisional, "provisional"},
                                                                {PushPermission::ephemeral, "ephemeral"}};
    return names;
}

// provisional and ephemeral allow notifications just as authorized does.
bool allowsNotifications(PushPermission permission) {
    return permission != PushPermission::notDetermined && permission != PushPermission::denied;
}

// At least the length of a value's compact text, found without writing it: a string's every
// byte might be escaped to six, a number takes at most 25 characters.
size_t textSizeBound(const nlohmann::json& value) {
    using json = nlohmann::json;
    // The bound only has to reach the real compact length: for {"a":"xy"} it gives 2 + (6·1 + 4) +
    // (6·2 + 2) = 26, while the text is 10 characters, so deliverPush can skip dump whenever the
    // bound already fits.
    switch (value.type()) {
    case json::value_t::object: {
        // 2 for the braces; each member adds 4 for its key's quotes, the colon and a comma.
        size_t size = 2;
        for (const auto& [key, member] : value.get_ref<const json::object_t&>()) {
            size += 6 * key.size() + 4 + textSizeBound(member);
        }
        return size;
    }
    case json::value_t::array: {
        size_t size = 2;
        // 1 per element for its comma.
        for (const auto& element : value.get_ref<const json::array_t&>()) size += 1 + textSizeBound(element);
        return size;
    }
    case json::value_t::string: return 6 * value.get_ref<const json::string_t&>().size() + 2;
    case json::value_t::binary: return SIZE_MAX;
    default: return 25;
    }
}

// A member as text, empty when missing; read in place, as thousands of pushes may come at once.
std::string textOf(const nlohmann::json& object, const char* key) {
    const auto* member = base::values::find(object, key);
    return member ? base::values::stringValue(*member) : std::string();
}

std::string newSubscriptionId() {
    std::string id = base::crypto::uuidString();
    // The cast to unsigned char keeps tolower's argument in range for bytes above 127.
    std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return id;
}

}  // namespace

// The calls the service leaves for later hold the state weakly: a reset state takes none of them.
struct PushService::State : std::enable_shared_from_this<State>, base::WeakCalls<State> {
    explicit State(std::string storePath) : store(std::move(storePath)) {}

    using base::WeakCalls<State>::weakly;
    using base::WeakCalls<State>::afterDelay;
    using base::WeakCalls<State>::onNextTurn;

    // Read from the store on every call, not cached, so changePermissionInSettings takes effect at
    // once.
    PushPermission permission() const {
        const std::string stored = store.stringForKey(kPermissionKey).value_or("");
        for (const auto& [permission, name] : permissionNames()) {
            if (name == stored) return permission;
        }
        return PushPermission::notDetermined;
    }

    struct Observation {
        uint64_t serial;
        SubscriptionObserver callback;
    };

    // Guards the in-memory fields and the store writes made by the service's methods.
    mutable std::mutex mutex;
    // What the device keeps across launches: subscription id, tags, the person's permission.
    base::UserDefaults store;
    bool initialized = false;
    std::string applicationId;
    nlohmann::json launchOptions;
    PushSettings settings;
    OpenedHandler opened;
    std::vector<OpenedNotification> pendingOpens;
    std::vector<TagOperation> tagOperations;
    double registrationDelay = 0;
    bool registering = false;
    // Keyed by the observer's address; the serial tells a registration apart from a later one at
    // the same address.
    std::map<const void*, Observation> observers;
    uint64_t nextSerial = 1;
    int promptsShown = 0;
    bool promptAnswer = true;
    // Kept per thread identifier, as NotificationPresenter keeps what it shows.
    NewestPerSender<UserNotification> inAppAlerts;
    // Shared, not copied, by each of a flood's pushes.
    std::shared_ptr<const RemoteDelivery> delivery = std::make_shared<RemoteDelivery>();
    std::shared_ptr<PushConnection> connection;
};

PushService& PushService::shared() {
    // The store is a JSON file under the data root, so subscription id, tags and pending pushes
    // survive a restart.
    static PushService service(base::Paths::dataRoot() + "/Library/Preferences/zorvik.push.json");
    return service;
}

PushService::PushService(std::string storePath) : state_(std::make_shared<State>(std::move(storePath))) {}

// Only the swap happens under stateMutex_; the old connection is stopped under the old state's own
// mutex, and the old state is freed once its last shared reference goes, after which its weakly
// held calls do nothing.
void PushService::resetForTesting(std::string storePath) {
    std::shared_ptr<State> old;
    {
        std::lock_guard lock(stateMutex_);
        old = std::exchange(state_, std::make_shared<State>(std::move(storePath)));
    }
    std::lock_guard lock(old->mutex);
    if (old->connection) old->connection->stop();
}

// Callers take their own reference, so a concurrent reset cannot free the state while they use it.
std::shared_ptr<PushService::State> PushService::state() const {
    std::lock_guard lock(stateMutex_);
    return state_;
}

void PushService::initialize(const std::string& applicationId, const nlohmann::json& launchOptions,
                             OpenedHandler opened, PushSettings settings) {
    auto state = this->state();
    std::vector<OpenedNotification> pending;
    bool needsRegistration = false;
    double registrationDelay = 0;
    {
        std::lock_guard lock(state->mutex);
        state->initialized = true;
        state->applicationId = applicationId;
        state->launchOptions = launchOptions;
        state->opened = std::move(opened);
        state->settings = settings;
        // Opens that arrived before initialize are taken out here and replayed after the lock;
        // initialized is already true, so the replay schedules them for the opened handler.
        pending.swap(state->pendingOpens);
        // A local identifier is made only when none is stored, none is already scheduled and no
        // network is configured; registering stays true until registerDevice runs, so a second
        // initialize schedules nothing more.
        needsRegistration = !state->registering && state->store.stringForKey(kSubscriptionIdKey).value_or("").empty() &&
                            base::Config::shared().string(kNetworkSetting).empty();
        state->registering = state->registering || needsRegistration;
        registrationDelay = state->registrationDelay;
    }
    for (const auto& notification : pending) openNotification(notification);
    const std::string network = base::Config::shared().string(kNetworkSetting);
    if (!network.empty()) connectToNetwork(network);
    if (needsRegistration) {
        state->afterDelay(registrationDelay, [](State& state) { registerDevice(state); });
    }
    // promptForPushNotifications checks notDetermined again under the lock, so only one prompt is
    // counted.
    if (settings.autoPrompt && permission() == PushPermission::notDetermined) promptForPushNotifications(nullptr);
}

void PushService::setRemoteDelivery(RemoteDelivery delivery) {
    auto state = this->state();
    std::lock_guard lock(state->mutex);
    // A new shared object replaces the old; deliverPush copies the pointer under the lock, so a
    // push already being delivered keeps the handlers it started with.
    state->delivery = std::make_shared<const RemoteDelivery>(std::move(delivery));
}

void PushService::connectToNetwork(const std::string& base, std::shared_ptr<net::Transport> transport) {
    auto state = this->state();
    // Held by hand where the connection asks for a value.
    const std::weak_ptr<State> weakState = state;
    // Readers lock weakState themselves and fall back to empty values once the state is gone;
    // writers go through state->weakly.
    PushConnection::Device device{
        .subscriptionId =
            [weakState] {
                auto state = weakState.lock();
                return state ? state->store.stringForKey(kSubscriptionIdKey).value_or("") : std::string();
            },
        .subscribed = state->weakly([](State& state, const std::string& id) { subscribed(state, id); }),
        .tags =
            [weakState] {
                auto state = weakState.lock();
                const nlohmann::json tags = state ? state->store.dictionaryForKey(kTagsKey) : nlohmann::json();
                // A missing or malformed tags entry is sent as an empty object.
                return tags.is_object() ? tags : nlohmann::json::object();
            },
        .lastDelivered =
            [weakState] {
                auto state = weakState.lock();
                return state ? state->store.integerForKey(kLastHandledPushKey) : int64_t{0};
            },
        .pending =
            [weakState] {
                auto state = weakState.lock();
                const auto pending = state ? state->store.objectForKey(kPendingPushesKey) : nlohmann::json();
                // Anything but an array counts as no pending pushes, which is the empty array
                // PushConnection expects.
                return pending.is_array() ? pending : nlohmann::json::array();
            },
        .storePending = state->weakly([](State& state, nlohmann::json pushes) { storePending(state, std::move(pushes)); }),
        .storeDelivered = state->weakly([](State& state, int64_t lastId) { storeDelivered(state, lastId); }),
        .deliver = state->weakly(
            [](State& state, int64_t id, nlohmann::json payload) { deliverPush(state, id, std::move(payload)); })};
    auto connection = PushConnection::create(base, std::move(device), std::move(transport));
    {
        std::lock_guard lock(state->mutex);
        // An earlier connection is stopped before it is replaced, so this state drives one
        // connection at a time.
        if (state->connection) state->connection->stop();
        state->connection = connection;
    }
    base::Log::log("Push network: " + base);
    // Started after the lock is released; start registers or sends tags and, with pushes left
    // pending in the store, hands them over on a later turn.
    connection->start();
}

void PushService::subscribed(State& state, const std::string& id) {
    SubscriptionChange change;
    {
        std::lock_guard lock(state.mutex);
        // previousId is empty at the first subscription; an empty id from the network is stored as
        // empty, which makes the next connect register again.
        change.previousId = state.store.stringForKey(kSubscriptionIdKey).value_or("");
        change.currentId = id;
        state.store.setString(id, kSubscriptionIdKey);
    }
    // Told outside the lock, each observer on a later turn.
    notifySubscription(state, change);
}

int64_t PushService::lastHandledPush() const { return state()->store.integerForKey(kLastHandledPushKey); }

uint64_t PushService::storeFileWrites() const { return state()->store.fileWrites(); }

// Each written through at once: a process that ends between them hands the pending ones over at
// its next start.
void PushService::storePending(State& state, nlohmann::json pushes) {
    std::lock_guard lock(state.mutex);
    state.store.setObject(std::move(pushes), kPendingPushesKey);
    state.store.synchronize();
}

void PushService::storeDelivered(State& state, int64_t lastId) {
    std::lock_guard lock(state.mutex);
    state.store.setInteger(lastId, kLastHandledPushKey);
    // Written together with the last id, so a push is either still pending or at or below
    // last_handled_push.
    state.store.removeObjectForKey(kPendingPushesKey);
    state.store.synchronize();
}

// A visible push shows (in front as the application's delegate says, else by the system); a
// silent one goes to the received handler.
void PushService::deliverPush(State& state, int64_t id, nlohmann::json payload) {
    std::shared_ptr<const RemoteDelivery> delivery;
    {
        std::lock_guard lock(state.mutex);
        delivery = state.delivery;
    }
    // The push network carries no more than this; a larger push is not the network's. Most of a
    // flood's thousands are far smaller: only those the bound cannot clear are written out.
    const size_t largest = base::OutsideJson::maxBytes(base::OutsideJson::Kind::push);
    // size stays 0 whenever the bound fits, and 0 never exceeds largest, so only payloads whose
    // bound exceeds the limit pay for dump: with a limit of, say, 4096, a bound of 3000 passes
    // untouched, while a bound of 5000 is dumped and dropped only if the real text exceeds 4096.
    if (const auto size = textSizeBound(payload) > largest ? payload.dump().size() : 0; size > largest) {
        base::Log::log("Push network: push " + std::to_string(id) + " of " + std::to_string(size) + " bytes dropped");
        return;
    }
    const auto* aps = base::values::find(payload, "aps");
    const auto* alert = aps ? base::values::find(*aps, "alert") : nullptr;
    // Only an object alert makes a push visible; a string alert or none goes to received, if that
    // is set.
    if (!alert || !alert->is_object()) {
        if (delivery->received) delivery->received(payload);
        return;
    }
    // Its texts are read before the payload moves into it.
    UserNotification notification{.identifier = "push-" + std::to_string(id),
                                  .title = textOf(*alert, "title"),
                                  .body = textOf(*alert, "body"),
                                  .threadIdentifier = textOf(*aps, "thread-id")};
    notification.userInfo = std::move(payload);
    // Without an inFront function the push is presented as if the application were not in front.
    if (delivery->inFront && delivery->inFront()) {
        receiveInForeground(state, notification);
    } else {
        NotificationPresenter::shared().presentInBackground(std::move(notification));
    }
}

void PushService::tellNetworkOfTags() {
    // The connection is read on a later turn, so tags changed from any thread reach it there; with
    // no connection the tags stay only in the store.
    state()->onNextTurn([](State& state) {
        std::shared_ptr<PushConnection> connection;
        {
            std::lock_guard lock(state.mutex);
            connection = state.connection;
        }
        if (connection) connection->tagsChanged();
    });
}

bool PushService::isInitialized() const {
    auto state = this->state();
    std::lock_guard lock(state->mutex);
    return state->initialized;
}

std::string PushService::applicationId() const {
    auto state = this->state();
    std::lock_guard lock(state->mutex);
    return state->applicationId;
}

nlohmann::json PushService::launchOptions() const {
    auto state = this->state();
    std::lock_guard lock(state->mutex);
    return state->launchOptions;
}

PushSettings PushService::settings() const {
    auto state = this->state();
    std::lock_guard lock(state->mutex);
    return state->settings;
}

void PushService::setInFocusDisplayType(InFocusDisplay display) {
    auto state = this->state();
    std::lock_guard lock(state->mutex);
    state->settings.inFocusDisplay = display;
}

void PushService::sendTag(const std::string& key, const std::string& value) {
    auto state = this->state();
    std::lock_guard lock(state->mutex);
    // The whole dictionary is read, changed and written back under the state's lock, so concurrent
    // sendTag and deleteTag calls do not lose each other's keys.
    nlohmann::json tags = state->store.dictionaryForKey(kTagsKey);
    if (!tags.is_object()) tags = nlohmann::json::object();
    tags[key] = value;
    state->store.setObject(tags, kTagsKey);
    // Every call is recorded in order, repeats included.
    state->tagOperations.push_back({key, value});
    tellNetworkOfTags();
}

void PushService::deleteTag(const std::string& key) {
    auto state = this->state();
    std::lock_guard lock(state->mutex);
    nlohmann::json tags = state->store.dictionaryForKey(kTagsKey);
    if (tags.is_object()) {
        tags.erase(key);
        state->store.setObject(tags, kTagsKey);
    }
    // Recorded even when there was no such tag or no stored tags at all; nullopt marks a deletion.
    state->tagOperations.push_back({key, std::nullopt});
    tellNetworkOfTags();
}

nlohmann::json PushService::tags() const {
    auto state = this->state();
    nlohmann::json tags = state->store.dictionaryForKey(kTagsKey);
    return tags.is_object() ? tags : nlohmann::json::object();
}

std::vector<TagOperation> PushService::tagOperations() const {
    auto state = this->state();
    std::lock_guard lock(state->mutex);
    return state->tagOperations;
}

std::string PushService::subscriptionId() const {
    return state()->store.stringForKey(kSubscriptionIdKey).value_or("");
}

void PushService::setRegistrationDelay(double seconds) {
    auto state = this->state();
    std::lock_guard lock(state->mutex);
    state->registrationDelay = seconds;
}

void PushService::registerDevice(State& state) {
    SubscriptionChange change;
    {
        std::lock_guard lock(state.mutex);
        // Cleared first, so a later initialize may schedule registration again after an early
        // return.
        state.registering = false;
        // A push network issues the identifier itself.
        if (state.connection || !state.store.stringForKey(kSubscriptionIdKey).value_or("").empty()) return;
        // previousId stays empty, since only a state with no stored id gets here.
        change.currentId = newSubscriptionId();
        state.store.setString(change.currentId, kSubscriptionIdKey);
    }
    notifySubscription(state, change);
}

void PushService::notifySubscription(State& state, const SubscriptionChange& change) {
    std::vector<std::pair<const void*, uint64_t>> recipients;
    {
        std::lock_guard lock(state.mutex);
        // Addresses and serials are copied under the lock; the callback is looked up again at each
        // later turn.
        for (const auto& [observer, observation] : state.observers) recipients.emplace_back(observer, observation.serial);
    }
    for (const auto& [observer, serial] : recipients) {
        state.onNextTurn([observer, serial, change](State& state) {
            SubscriptionObserver callback;
            {
                std::lock_guard lock(state.mutex);
                auto found = state.observers.find(observer);
                // Skipped when the observer was removed, or removed and added again with a new
                // serial, before this turn.
                if (found == state.observers.end() || found->second.serial != serial) return;
                callback = found->second.callback;
            }
            callback(change);
        });
    }
}

void PushService::addSubscriptionObserver(const void* observer, SubscriptionObserver callback) {
    auto state = this->state();
    std::lock_guard lock(state->mutex);
    // Adding the same address again replaces the callback and takes a new serial, so notifications
    // queued for the earlier registration are dropped.
    state->observers[observer] = {state->nextSerial++, std::move(callback)};
}

void PushService::removeSubscriptionObserver(const void* observer) {
    auto state = this->state();
    std::lock_guard lock(state->mutex);
    state->observers.erase(observer);
}

PushPermission PushService::permission() const { return state()->permission(); }

void PushService::promptForPushNotifications(PromptCompletion completion) {
    auto state = this->state();
    bool accepted = false;
    {
        std::lock_guard lock(state->mutex);
        PushPermission permission = state->permission();
        // Only a prompt while notDetermined counts and stores an answer: with promptAnswer false
        // the first call stores denied, sets promptsShown to 1 and reports false, and a second
        // call leaves promptsShown at 1.
        if (permission == PushPermission::notDetermined) {
            ++state->promptsShown;
            permission = state->promptAnswer ? PushPermission::authorized : PushPermission::denied;
            state->store.setString(permissionNames().at(permission), kPermissionKey);
        }
        accepted = allowsNotifications(permission);
    }
    // The completion runs on the main run loop, not on the caller's thread.
    if (completion) base::RunLoop::main().post([completion = std::move(completion), accepted] { completion(accepted); });
}

int PushService::promptsShown() const {
    auto state = this->state();
    std::lock_guard lock(state->mutex);
    return state->promptsShown;
}

void PushService::setPromptAnswer(bool accept) {
    auto state = this->state();
    std::lock_guard lock(state->mutex);
    state->promptAnswer = accept;
}

void PushService::openNotification(const OpenedNotification& notification) {
    auto state = this->state();
    {
        std::lock_guard lock(state->mutex);
        // Before initialize there is no opened handler yet, so the open waits in pendingOpens.
        if (!state->initialized) {
            state->pendingOpens.push_back(notification);
            return;
        }
    }
    state->onNextTurn([notification](State& state) {
        OpenedHandler opened;
        {
            std::lock_guard lock(state.mutex);
            // The handler is read at that turn, so one set by a later initialize is used.
            opened = state.opened;
        }
        if (opened) opened(notification);
    });
}

void PushService::receiveInForeground(const UserNotification& notification) {
    receiveInForeground(*state(), notification);
}

void PushService::receiveInForeground(State& state, const UserNotification& notification) {
    InFocusDisplay display;
    {
        std::lock_guard lock(state.mutex);
        display = state.settings.inFocusDisplay;
        // inAppAlert keeps it without showing; notification hands it to the presenter; any other
        // display neither keeps nor shows it.
        if (display == InFocusDisplay::inAppAlert) state.inAppAlerts.add(notification.threadIdentifier, notification);
    }
    if (display == InFocusDisplay::notification) NotificationPresenter::shared().presentInForeground(notification);
}

std::vector<UserNotification> PushService::inAppAlerts() const {
    auto state = this->state();
    std::lock_guard lock(state->mutex);
    return state->inAppAlerts.items();
}

void PushService::changePermissionInSettings(PushPermission permission) {
    // Written without the state's lock; permission() reads the store on each call, so the change
    // is seen at once.
    state()->store.setString(permissionNames().at(permission), kPermissionKey);
}

}  // namespace sys
