/*
 * Builds the shared replies and reads the request fields for the endpoints.
 */
#include "standin/Endpoints.h"

#include "standin/ConnectCode.h"
#include "standin/RequestRecord.h"

namespace standin {

Reply succeeded() { return {200, {{"code", "0"}, {"status", "success"}}}; }

Reply done() { return {200, {{"code", "0"}}}; }

// Failures are still answered with HTTP 200; clients tell them apart by "code" "1".
Reply failure(const std::string& message) { return {200, {{"code", "1"}, {"message", message}}}; }

std::optional<std::string> codeField(const RecordedRequest& request, const std::string& name) {
    const auto text = fieldOf(request, name);
    // A missing field and a malformed code both give nothing.
    return text ? ConnectCode::normalized(*text) : std::nullopt;
}

std::optional<std::string> nonEmptyField(const RecordedRequest& request, const std::string& name) {
    auto text = fieldOf(request, name);
    // An empty value counts as missing.
    return (text && !text->empty()) ? text : std::nullopt;
}

const RecordedPart* partNamed(const RecordedRequest& request, const std::string& name) {
    for (const auto& part : request.parts) {
        // The first part with that name is returned; the pointer points into request.parts and
        // lives only as long as the request.
        if (part.name == name) return &part;
    }
    return nullptr;
}

}  // namespace standin
