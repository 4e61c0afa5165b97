#include "standin/RequestToken.h"

#include "platform/base/Crypto.h"

namespace standin {

RequestToken::RequestToken(std::string salt) : salt_(std::move(salt)) {}

// An empty salt refuses every token; the comparison is exact text, so hex digits in another case
// never match.
bool RequestToken::accepts(const std::string& userId, const std::string& token) const {
    if (salt_.empty()) return false;
    return token == base::crypto::sha1Hex(userId + salt_ + "@" + userId);
}

}  // namespace standin
