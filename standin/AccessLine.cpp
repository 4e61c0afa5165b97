#include "standin/AccessLine.h"

#include <algorithm>
#include <string_view>

#include "platform/base/Log.h"

namespace standin {

namespace {

constexpr std::string_view kPasswordName = "password=";
constexpr std::string_view kRedacted = "<redacted>";

// The console's redaction covers the token and the report key; the service also sees passwords,
// under any name that ends in "password" ("current_password", "new_password").
std::string withPasswordsRedacted(const std::string& target) {
    std::string out;
    size_t at = 0;
    for (size_t found; (found = target.find(kPasswordName, at)) != std::string::npos;) {
        const size_t valueStart = found + kPasswordName.size();
        out.append(target, at, valueStart - at);
        out += kRedacted;
        at = std::min(target.find('&', valueStart), target.size());
    }
    out.append(target, at, std::string::npos);
    return out;
}

}  // namespace

std::string accessLine(const std::string& method, const std::string& target, const std::string& outcome) {
    return method + " " + base::Log::redacted(withPasswordsRedacted(target)) + " -> " + outcome;
}

}  // namespace standin
