/*
 * Builds service addresses by joining a configured base with "/" and a path: the API base for
 * endpoints, followed by "?" and the built query when one is given, and the files base for files.
 */
#include "core/ServiceAddress.h"

#include "platform/base/Config.h"
#include "platform/net/QueryBuilder.h"

namespace ServiceAddress {

std::string api(const std::string& endpoint) {
    return base::Config::shared().string(base::ConfigKey::kApiBase) + "/" + endpoint;
}

std::string api(const std::string& endpoint, const net::QueryBuilder& query) {
    return api(endpoint) + "?" + query.build();
}

std::string files(const std::string& path) {
    return base::Config::shared().string(base::ConfigKey::kFilesBase) + "/" + path;
}

}  // namespace ServiceAddress
