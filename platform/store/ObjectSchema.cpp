/*
 * Looks up a record type's properties by name and decides whether a value may be stored under a
 * property's type. A null value fits every type, and a date accepts only a real number, since
 * dates travel as seconds in a double.
 */
#include "ObjectSchema.h"

#include <stdexcept>

namespace store {

const Property* ObjectSchema::property(const std::string& name) const {
    // A linear search in declaration order; if two properties share a name, the first one is
    // returned.
    for (const auto& candidate : properties) {
        if (candidate.name == name) return &candidate;
    }
    return nullptr;
}

const Property& ObjectSchema::requireProperty(const std::string& name) const {
    if (const Property* found = property(name)) return *found;
    throw std::logic_error(className + " has no property " + name);
}

bool fits(const Value& value, PropertyType type) {
    if (std::holds_alternative<std::monostate>(value)) return true;
    switch (type) {
        case PropertyType::text: return std::holds_alternative<std::string>(value);
        case PropertyType::integer: return std::holds_alternative<int64_t>(value);
        case PropertyType::date:
        case PropertyType::real: return std::holds_alternative<double>(value);
    }
    return false;
}

}  // namespace store
