#pragma once
// Builds the name=value list of a query or of a URL-encoded form: every name and value is
// percent-encoded (only RFC 3986 unreserved characters stay as they are, so "+", "&" and "=" in a
// value survive), and numbers are written without the process locale. Every address that carries a
// query is built with this class.
#include <charconv>
#include <concepts>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace net {

class QueryBuilder {
public:
    using Items = std::vector<std::pair<std::string, std::string>>;

    QueryBuilder& add(const std::string& name, std::string value);
    QueryBuilder& add(const std::string& name, const char* value) { return add(name, std::string(value)); }
    template <std::integral Integer>
        requires(!std::same_as<Integer, bool>)
    QueryBuilder& add(const std::string& name, Integer value) {
        char digits[24];
        auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        return add(name, std::string(digits, end));
    }
    // One printf-style conversion, e.g. "%f" writes 0.5 as 0.500000 whatever the locale.
    QueryBuilder& add(const std::string& name, double value, const char* printfStyle);

    // The members of a JSON object: texts as they are, numbers and booleans as their plain text,
    // null as empty; an array value becomes name[]=..., a nested object name[key]=....
    static QueryBuilder fromParameters(const nlohmann::json& parameters);

    const Items& items() const { return items_; }
    bool empty() const { return items_.empty(); }
    // "a=1&b=2".
    std::string build() const;

    // base + "/" + path, then "?" and the query when there is one.
    static std::string url(const std::string& base, const std::string& path, const QueryBuilder& query);
    // The address with the query appended after "?" (or "&" when it has a query already).
    static std::string appendTo(const std::string& address, const QueryBuilder& query);

    static std::string encode(std::string_view text);
    // Undoes encode(); "+" reads as a space, as in forms.
    static std::string decode(std::string_view text);
    // The decoded items of a query text ("a=1&b=2", without the "?").
    static Items parse(std::string_view query);

private:
    void addValue(const std::string& name, const nlohmann::json& value);

    Items items_;
};

}  // namespace net
