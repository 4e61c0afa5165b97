/*
 * Builds the HttpError values the network layer reports: each factory fixes the kind and writes
 * the description shown to users, and statusReason supplies the reason phrases. Only status and
 * parse keep the reply body. Status, parse and redirectRefused keep a status code, while the other
 * factories leave it 0 because no usable reply arrived.
 */
#include "HttpError.h"

#include <cerrno>
#include <map>

namespace net {

// Uses the exact phrase when the code is listed, otherwise the phrase for its hundred. For
// example, 418 is not listed, so 418 / 100 = 4 gives "client error". Code 0, 600, or any negative
// code gives "unknown".
std::string statusReason(int statusCode) {
    // The table is built once, on first use; initialising a function-local static is thread-safe
    // in C++11 and later.
    static const std::map<int, const char*> reasons = {
        {100, "continue"}, {101, "switching protocols"}, {200, "no error"}, {201, "created"},
        {202, "accepted"}, {203, "non-authoritative information"}, {204, "no content"},
        {205, "reset content"}, {206, "partial content"}, {300, "multiple choices"},
        {301, "moved permanently"}, {302, "found"}, {303, "see other"}, {304, "not modified"},
        {305, "use proxy"}, {307, "temporarily redirected"}, {308, "permanent redirect"},
        {400, "bad request"}, {401, "unauthorized"}, {402, "payment required"}, {403, "forbidden"},
        {404, "not found"}, {405, "method not allowed"}, {406, "unacceptable"},
        {407, "proxy authentication required"}, {408, "request timed out"}, {409, "conflict"},
        {410, "no longer exists"}, {411, "length required"}, {412, "precondition failed"},
        {413, "request too large"}, {414, "requested URL too long"}, {415, "unsupported media type"},
        {416, "requested range not satisfiable"}, {417, "expectation failed"},
        {422, "unprocessable entity"}, {429, "too many requests"}, {500, "internal server error"},
        {501, "unimplemented"}, {502, "bad gateway"}, {503, "service unavailable"},
        {504, "gateway timed out"}, {505, "unsupported version"},
    };
    if (auto it = reasons.find(statusCode); it != reasons.end()) return it->second;
    switch (statusCode / 100) {
    case 1: return "informational";
    case 2: return "success";
    case 3: return "redirected";
    case 4: return "client error";
    case 5: return "server error";
    default: return "unknown";
    }
}

HttpError HttpError::transport(std::string description) {
    return {Transport, 0, std::move(description), {}};
}

HttpError HttpError::tooLarge(int64_t limit) {
    // For example, a limit of 1048576 reads "The reply is larger than 1048576 bytes."
    return {TooLarge, 0, "The reply is larger than " + std::to_string(limit) + " bytes.", {}};
}

HttpError HttpError::redirectRefused(int statusCode, const std::string& reason) {
    // A period is appended here, so the reason should be passed without one.
    return {Redirect, statusCode, "The redirect was not followed: " + reason + ".", {}};
}

HttpError HttpError::timeout() { return {Timeout, 0, "The request timed out.", {}}; }

HttpError HttpError::cancelled() { return {Cancelled, 0, "cancelled", {}}; }

HttpError HttpError::status(int statusCode, std::string body) {
    // For example, 404 gives "Request failed: not found (404)", and 499 gives "Request failed:
    // client error (499)".
    auto description = "Request failed: " + statusReason(statusCode) + " (" + std::to_string(statusCode) + ")";
    return {Status, statusCode, std::move(description), std::move(body)};
}

HttpError HttpError::parse(int statusCode, std::string body) {
    return {Parse, statusCode, "The data couldn't be read because it isn't in the correct format.", std::move(body)};
}

HttpError HttpError::file(const std::string& path, int errnoValue) {
    // Only the last path component is shown. With no "/" in the path, npos + 1 wraps to 0 and the
    // whole path is used, so "/tmp/a.png" shows "a.png" and "a.png" stays "a.png".
    auto name = path.substr(path.find_last_of('/') + 1);
    std::string reason;
    // Any other errno value, including the EISDIR that the multipart builder passes for
    // non-regular files, gives the plain "couldn't be opened." text.
    if (errnoValue == ENOENT) {
        reason = " because there is no such file";
    } else if (errnoValue == EACCES) {
        reason = " because you don't have permission to view it";
    }
    return {File, 0, "The file \"" + name + "\" couldn't be opened" + reason + ".", {}};
}

}  // namespace net
