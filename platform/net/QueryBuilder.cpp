/*
 * Keeps query items in the order they were added and percent-encodes them only when build runs, so
 * items() returns raw text. fromParameters flattens JSON into items through the recursive
 * addValue. url and appendTo join addresses and queries. decode and parse reverse the encoding for
 * query text that has been received.
 */
#include "QueryBuilder.h"

#include <nlohmann/json.hpp>

#include "platform/base/Values.h"

namespace net {

QueryBuilder& QueryBuilder::add(const std::string& name, std::string value) {
    items_.emplace_back(name, std::move(value));
    return *this;
}

QueryBuilder& QueryBuilder::add(const std::string& name, double value, const char* printfStyle) {
    // formatNumber writes the number using the given printf conversion; see the header for why the
    // locale is not used.
    return add(name, base::values::formatNumber(value, printfStyle));
}

QueryBuilder QueryBuilder::fromParameters(const nlohmann::json& parameters) {
    QueryBuilder query;
    // A value that is not an object yields an empty query, so appendTo then returns the address
    // unchanged.
    if (parameters.is_object()) {
        for (const auto& [name, value] : parameters.items()) query.addValue(name, value);
    }
    return query;
}

// Nesting builds bracketed names recursively. For example, {"a":["x","y"],"b":{"c":"z"}} gives
// a[]=x, a[]=y, b[c]=z, and build encodes the brackets as %5B and %5D.
void QueryBuilder::addValue(const std::string& name, const nlohmann::json& value) {
    if (value.is_array()) {
        for (const auto& element : value) addValue(name + "[]", element);
    } else if (value.is_object()) {
        for (const auto& [key, element] : value.items()) addValue(name + "[" + key + "]", element);
    } else {
        add(name, base::values::stringValue(value));
    }
}

std::string QueryBuilder::build() const {
    std::string query;
    for (const auto& [name, value] : items_) {
        // An empty builder gives "", and the pairs are joined without a trailing "&".
        if (!query.empty()) query += '&';
        query += encode(name);
        query += '=';
        query += encode(value);
    }
    return query;
}

std::string QueryBuilder::url(const std::string& base, const std::string& path, const QueryBuilder& query) {
    std::string address = base;
    while (!address.empty() && address.back() == '/') address.pop_back();
    size_t start = path.find_first_not_of('/');
    address += '/';
    if (start != std::string::npos) address += path.substr(start);
    return appendTo(address, query);
}

std::string QueryBuilder::appendTo(const std::string& address, const QueryBuilder& query) {
    if (query.empty()) return address;
    return address + (address.find('?') == std::string::npos ? '?' : '&') + query.build();
}

std::string QueryBuilder::encode(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size() * 3);
    // Each byte is handled separately, so UTF-8 "é" (C3 A9) becomes "%C3%A9". A space becomes
    // "%20", never "+".
    for (unsigned char c : text) {
        bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_' || c == '~';
        if (unreserved) {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += hex[c >> 4];
            encoded += hex[c & 0xF];
        }
    }
    return encoded;
}

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string QueryBuilder::decode(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            decoded += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 && hexDigit(text[i + 2]) >= 0) {
            decoded += static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

// Empty pairs are skipped, and a pair without "=" gets an empty value. For example, "a=1&&b" gives
// (a,1) and (b,"").
QueryBuilder::Items QueryBuilder::parse(std::string_view query) {
    Items items;
    while (!query.empty()) {
        size_t end = query.find('&');
        auto pair = query.substr(0, end);
        if (!pair.empty()) {
            size_t equals = pair.find('=');
            auto name = decode(pair.substr(0, equals));
            auto value = equals == std::string_view::npos ? std::string() : decode(pair.substr(equals + 1));
            items.emplace_back(std::move(name), std::move(value));
        }
        if (end == std::string_view::npos) break;
        query.remove_prefix(end + 1);
    }
    return items;
}

}  // namespace net
