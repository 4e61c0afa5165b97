#pragma once
// Which records of one type to read: equality conditions that must all hold, an order and a
// limit. Values are always bound as statement parameters, so a text from outside (a scanned
// code, a service reply) can never change the statement itself.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "ObjectSchema.h"

namespace store {

class Query {
public:
    struct Condition {
        std::string property;
        Value value;  // null matches records where the property is null
    };
    struct Order {
        std::string property;
        bool ascending;
    };

    Query& where(std::string property, Value equals);
    // Records that compare equal keep the order in which they were added.
    Query& sortedBy(std::string property, bool ascending);
    Query& limit(size_t count);

    const std::vector<Condition>& conditions() const { return conditions_; }
    const std::optional<Order>& order() const { return order_; }
    const std::optional<size_t>& maximumCount() const { return limit_; }

private:
    std::vector<Condition> conditions_;
    std::optional<Order> order_;
    std::optional<size_t> limit_;
};

}  // namespace store
