#pragma once
// A record of the object database. A new record keeps its values in memory. Once added to a
// database it is a live handle on its row: reads come from the file, and changes, allowed only
// inside a write transaction, go straight to it, so every handle on the row sees them. A record
// whose row is gone (deleted, or added in a transaction that was rolled back) is invalidated
// and reads as null. Record types derive from this class, name their schema, and give typed
// accessors over value() and setValue(). Use from one thread, as the database itself.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "ObjectSchema.h"

namespace store {

class Database;

class Object {
public:
    virtual ~Object() = default;
    virtual const ObjectSchema& objectSchema() const = 0;

    bool isManaged() const { return database_ != nullptr; }
    // The database that stores the record; null while it is only in memory.
    const std::shared_ptr<Database>& database() const { return database_; }
    bool isInvalidated() const;

    // std::logic_error for an unknown property.
    Value value(const std::string& property) const;
    // std::logic_error for an unknown property, a value of another type, a change to a stored
    // record outside a write transaction, or to an invalidated one; store::Error when the file fails.
    void setValue(const std::string& property, Value value);

    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

protected:
    Object() = default;

    std::optional<std::string> textValue(const std::string& property) const;
    void setTextValue(const std::string& property, std::optional<std::string> text);
    std::optional<double> dateValue(const std::string& property) const;
    void setDateValue(const std::string& property, std::optional<double> secondsSince1970);

private:
    friend class Database;

    std::map<std::string, Value> unmanagedValues_;
    std::shared_ptr<Database> database_;
    int64_t rowId_ = 0;
    bool invalidated_ = false;
};

}  // namespace store
