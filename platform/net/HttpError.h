#pragma once
// What went wrong with an HTTP request, in the form callers log and show: a kind to branch on, the
// status code when a reply arrived, a localised-style description ("Request failed: not found
// (404)") and the reply body the server sent with a failure status.
#include <cstdint>
#include <string>

namespace net {

struct HttpError {
    enum Kind { Transport, Status, Timeout, Parse, File, Cancelled, TooLarge, Redirect };

    Kind kind = Transport;
    int statusCode = 0;  // 0 when no reply arrived
    std::string localizedDescription;
    std::string body;

    static HttpError transport(std::string description);
    static HttpError timeout();
    static HttpError cancelled();
    // A reply whose status is outside 200-299.
    static HttpError status(int statusCode, std::string body);
    // A reply that should be JSON and is not.
    static HttpError parse(int statusCode, std::string body);
    // A file that could not be opened or read; errnoValue picks the reason.
    static HttpError file(const std::string& path, int errnoValue);
    // A reply body (counted after decoding) over the request's limit of `limit` bytes.
    static HttpError tooLarge(int64_t limit);
    // A redirect the client will not follow; reason says why.
    static HttpError redirectRefused(int statusCode, const std::string& reason);
};

// The lower-case reason phrase of a status, e.g. "not found"; a generic one for unknown codes.
std::string statusReason(int statusCode);

}  // namespace net
