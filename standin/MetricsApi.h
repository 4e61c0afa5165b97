#pragma once
// "metrics_report.php": the diagnostics reports that phones post as JSON, accepted only with the
// service's report key in the query parameter "k" (403 otherwise, and always while no key is
// configured) and kept in the record store. The key stays inside this object.
#include <memory>
#include <string>

#include "standin/Endpoints.h"

namespace standin {

class Store;

class MetricsApi {
public:
    MetricsApi(std::shared_ptr<Store> store, std::string reportKey);

    static void addEndpoints(const std::shared_ptr<MetricsApi>& api, EndpointTable& table);

private:
    Reply report(const RecordedRequest& request);

    std::shared_ptr<Store> store_;
    std::string reportKey_;
};

}  // namespace standin
