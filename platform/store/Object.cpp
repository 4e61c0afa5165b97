/*
 * A record is either unmanaged, keeping its values in a map, or a handle on a database row, whose
 * reads and writes go straight to SQL. Once invalidated, its reads give the default Value and its
 * writes throw. The text and date accessors wrap value() and setValue(), and report a stored value
 * of another type as none.
 */
#include "Object.h"

#include <stdexcept>

#include "Database.h"

namespace store {

bool Object::isInvalidated() const {
    // A deleted row is found by querying for it on each call, because remove() does not mark
    // handles.
    return invalidated_ || (database_ && !database_->containsRow(objectSchema(), rowId_));
}

Value Object::value(const std::string& property) const {
    // An unknown property name throws first, even on an invalidated record.
    const Property& declared = objectSchema().requireProperty(property);
    if (invalidated_) return {};
    if (database_) return database_->readValue(objectSchema(), rowId_, declared);
    auto found = unmanagedValues_.find(property);
    return found == unmanagedValues_.end() ? Value{} : found->second;
}

void Object::setValue(const std::string& property, Value value) {
    const Property& declared = objectSchema().requireProperty(property);
    // The type is checked before the record's state, so a wrong type throws the same way on
    // stored, unmanaged and invalidated records.
    if (!fits(value, declared.type)) {
        throw std::logic_error("wrong value type for " + objectSchema().className + "." + property);
    }
    if (invalidated_) throw std::logic_error("change of an invalidated " + objectSchema().className);
    if (database_) {
        database_->writeValue(objectSchema(), rowId_, declared, value);
    } else {
        unmanagedValues_[property] = std::move(value);
    }
}

std::optional<std::string> Object::textValue(const std::string& property) const {
    Value stored = value(property);
    // Any other alternative, null included, reads as none.
    if (auto* text = std::get_if<std::string>(&stored)) return *text;
    return std::nullopt;
}

void Object::setTextValue(const std::string& property, std::optional<std::string> text) {
    setValue(property, text ? Value(std::move(*text)) : Value{});
}

std::optional<double> Object::dateValue(const std::string& property) const {
    Value stored = value(property);
    if (auto* seconds = std::get_if<double>(&stored)) return *seconds;
    return std::nullopt;
}

void Object::setDateValue(const std::string& property, std::optional<double> secondsSince1970) {
    setValue(property, secondsSince1970 ? Value(*secondsSince1970) : Value{});
}

}  // namespace store
