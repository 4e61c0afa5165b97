#pragma once
// The service's check of the request token: 40 lower-case hex digits of SHA-1 over the user id, the
// shared salt, "@" and the user id again. Without a configured salt no token is right. The salt
// stays inside this object: it is never logged or handed out.
#include <string>

namespace standin {

class RequestToken {
public:
    explicit RequestToken(std::string salt);

    bool accepts(const std::string& userId, const std::string& token) const;

private:
    std::string salt_;
};

}  // namespace standin
