#pragma once
// How a database is opened: the file, the record types it stores, and the schema version
// those types make up. A file of a lower version is upgraded when it is opened: tables and
// properties that are new are added (existing records read them as null), then the migration
// step runs, then the new version is stored, all in one transaction.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace store {

class Database;
struct ObjectSchema;

struct Configuration {
    std::string path;
    uint32_t schemaVersion = 0;
    // Schemas live as long as the program (each record type keeps its own as a static).
    std::vector<const ObjectSchema*> objectTypes;
    // Runs inside the upgrade transaction with the version the file had; not for a new file.
    std::function<void(Database& database, uint32_t oldSchemaVersion)> migration;
};

}  // namespace store
