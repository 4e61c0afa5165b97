#include "standin/MetricsApi.h"

#include "standin/Store.h"

namespace standin {

MetricsApi::MetricsApi(std::shared_ptr<Store> store, std::string reportKey)
    : store_(std::move(store)), reportKey_(std::move(reportKey)) {}

void MetricsApi::addEndpoints(const std::shared_ptr<MetricsApi>& api, EndpointTable& table) {
    table[{"POST", "/api/metrics_report.php"}] = endpointOf(api, &MetricsApi::report);
}

// The phone keeps its stored reports unless the answer is 200, so a body that cannot be kept is
// not answered as taken.
Reply MetricsApi::report(const RecordedRequest& request) {
    const auto key = request.query.find("k");
    if (reportKey_.empty() || key == request.query.end() || key->second != reportKey_) {
        return {403, {{"code", "403"}, {"message", "bad key"}}};
    }
    if (!request.json.is_object()) return {400, {{"code", "400"}, {"message", "bad report"}}};
    store_->addMetricsReport(request.json);
    return done();
}

}  // namespace standin
