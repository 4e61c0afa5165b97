/*
 * Builds a RecordedRequest from httplib's parsed request. The query is parsed again from the raw
 * target, and the body is decoded according to its media type. Multipart parts are split into text
 * fields and file parts, and repeated headers are joined. fieldOf reads a field from the form
 * first, then from the query.
 */
#include "standin/RequestRecord.h"

#include <algorithm>

namespace standin {

namespace {

// Repeated names keep their first value, as the service's scripts read them.
std::map<std::string, std::string> decodedPairs(const std::string& text) {
    // For "a=1&a=2" the multimap holds both values in order, and emplace never overwrites, so "1"
    // stays.
    httplib::Params params;
    httplib::detail::parse_query_text(text, params);
    std::map<std::string, std::string> pairs;
    for (const auto& [name, value] : params) pairs.emplace(name, value);
    return pairs;
}

std::string queryPart(const std::string& target) {
    const auto mark = target.find('?');
    return mark == std::string::npos ? std::string() : target.substr(mark + 1);
}

std::string mediaType(const httplib::Request& request) {
    const std::string contentType = lowerCaseAscii(request.get_header_value("Content-Type"));
    // Drops parameters: "Application/JSON; charset=utf-8" becomes "application/json". Without a
    // ';', find returns npos and the whole value stays.
    return contentType.substr(0, contentType.find(';'));
}

}  // namespace

std::string lowerCaseAscii(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

RecordedRequest recordOf(const httplib::Request& request) {
    RecordedRequest record;
    record.method = request.method;
    record.path = request.path;
    record.target = request.target;
    record.query = decodedPairs(queryPart(request.target));
    record.body = request.body;
    for (const auto& [name, value] : request.headers) {
        // Names are merged after lower-casing, so "Accept" and "accept" share one entry, and each
        // later value is appended as ", value".
        auto [slot, added] = record.headers.emplace(lowerCaseAscii(name), value);
        if (!added) slot->second += ", " + value;
    }

    const std::string type = mediaType(request);
    if (type == "application/x-www-form-urlencoded") {
        record.form = decodedPairs(request.body);
    } else if (type == "application/json") {
        // Parses without throwing: an invalid body comes back as a discarded value, which is
        // stored as null.
        record.json = nlohmann::json::parse(request.body, nullptr, /*allow_exceptions=*/false);
        if (record.json.is_discarded()) record.json = nullptr;
    }
    for (const auto& [name, part] : request.files) {
        if (part.filename.empty()) {
            // A part without a filename counts as a text field; emplace keeps an earlier field of
            // the same name.
            record.form.emplace(name, part.content);
        } else {
            record.parts.push_back({name, part.filename, part.content_type, part.content});
        }
    }
    return record;
}

std::optional<std::string> fieldOf(const RecordedRequest& request, const std::string& name) {
    for (const auto* fields : {&request.form, &request.query}) {
        if (auto found = fields->find(name); found != fields->end()) return found->second;
    }
    return std::nullopt;
}

}  // namespace standin
