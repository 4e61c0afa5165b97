#pragma once
// The phone's identity at the service: confirming connect codes (handing out a fresh one when the
// asked one is taken), the user reports, e-mail accounts, the push registrations of monitors and
// the cameras each user watched.
// A confirmed code is told to an observer before the reply goes out, so whatever the observer
// sets up for the code (the broker's login for it) is in place when the phone hears the answer.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "standin/Endpoints.h"

namespace standin {

class Store;

// How the account scripts refuse: HTTP 200 with "code" "1", the reason in "status" (which the
// application only logs) and in "message" (where sign-up looks for "already").
Reply accountRefusal(const std::string& reason);

class AccountApi {
public:
    using CodeObserver = std::function<void(const std::string& code)>;

    explicit AccountApi(std::shared_ptr<Store> store);

    static void addEndpoints(const std::shared_ptr<AccountApi>& api, EndpointTable& table);

    // The next check_code request is answered with this code instead of the one it asks for.
    // Throws std::invalid_argument when it is no connect code.
    void replaceNextCheckedCode(const std::string& code);
    // Called on the request thread with every code that check_code hands out; nullptr stops it.
    void setCodeRegisteredObserver(CodeObserver observer);

private:
    Reply checkCode(const RecordedRequest& request);
    Reply updateUser(const RecordedRequest& request);
    Reply registration(const RecordedRequest& request);
    Reply login(const RecordedRequest& request);
    Reply setPushTranslation(const RecordedRequest& request);
    Reply deletePushTranslation(const RecordedRequest& request);
    Reply changePushRegistration(const RecordedRequest& request, bool registered);
    Reply addTranslation(const RecordedRequest& request);

    std::string codeToHandOut(const std::string& asked);
    void tellCodeRegistered(const std::string& code);

    std::shared_ptr<Store> store_;
    std::mutex mutex_;
    std::optional<std::string> nextReplacement_;
    CodeObserver codeObserver_;
};

}  // namespace standin
