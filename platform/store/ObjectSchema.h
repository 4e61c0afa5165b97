#pragma once
// The shape of one record type of the object database: its class name, which names its table,
// and its persisted properties in order, each with a type. Every property is optional: a
// property that was never set reads as null. Values travel as store::Value.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace store {

enum class PropertyType { text, date, integer, real };

struct Property {
    std::string name;
    PropertyType type;
};

// Null, text, an integer, or a real number. A date is a real number: seconds since the Unix epoch.
using Value = std::variant<std::monostate, std::string, int64_t, double>;

struct ObjectSchema {
    std::string className;
    std::vector<Property> properties;

    // Null when the type has no such property.
    const Property* property(const std::string& name) const;
    // The property, or std::logic_error: property names come from code, never from outside.
    const Property& requireProperty(const std::string& name) const;
};

// Whether a value may be stored in a property of the type (null always may).
bool fits(const Value& value, PropertyType type);

}  // namespace store
