#pragma once
// Addresses of the makers' service: the configured API base, "/" and the endpoint path, with an
// optional query that is always built by the query builder (values percent-encoded).
#include <string>

namespace net {
class QueryBuilder;
}

namespace ServiceAddress {
std::string api(const std::string& endpoint);
std::string api(const std::string& endpoint, const net::QueryBuilder& query);
std::string files(const std::string& path);
}  // namespace ServiceAddress
