/*
 * Builds a query by chaining calls: each where adds one more condition, while sortedBy and limit
 * replace any earlier order or limit.
 */
#include "Query.h"

namespace store {

Query& Query::where(std::string property, Value equals) {
    conditions_.push_back({std::move(property), std::move(equals)});
    return *this;
}

Query& Query::sortedBy(std::string property, bool ascending) {
    order_ = Order{std::move(property), ascending};
    return *this;
}

Query& Query::limit(size_t count) {
    limit_ = count;
    return *this;
}

}  // namespace store
