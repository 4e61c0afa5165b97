/*
 * Checks CodesHistory records. updateWithDictionary merges a server entry into a record. On a
 * stored record the update reaches the file by itself, but inside a caller's write it rolls back
 * with that write. A code lookup treats quotes as part of the value. Opening a schema-1 file with
 * the launch configuration brings it to schema 2 and keeps its rows. Each test's store file is
 * named after the running test, and the update table is shared by the in-memory and stored-record
 * tests.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "core/CodesHistory.h"
#include "platform/base/Paths.h"
#include "platform/store/Database.h"

using nlohmann::json;
using testing::ElementsAre;

namespace {

class CodesHistoryTest : public testing::Test {
protected:
    // The file name includes the test name, so no two tests open the same file.
    std::string path() const {
        return base::Paths::temporary() + "/codes-" +
               testing::UnitTest::GetInstance()->current_test_info()->name() + ".store";
    }
    // As the application opens it at launch.
    store::Configuration launchConfiguration() const {
        // Version 2 with CodesHistory as the only type. The migration callback does nothing, so
        // the version-1 test shows the upgrade needs no code of its own.
        store::Configuration configuration;
        configuration.path = path();
        configuration.schemaVersion = 2;
        configuration.objectTypes = {&CodesHistory::schema()};
        configuration.migration = [](store::Database&, uint32_t) {};
        return configuration;
    }
    static std::shared_ptr<CodesHistory> garage() {
        // The baseline every update case is measured against. Unchanged columns read ABCD1234, 50,
        // 0, wifi and Garage.
        auto record = std::make_shared<CodesHistory>();
        record->setCode("ABCD1234");
        record->setCreated(1767225600);
        record->setCharge("50");
        record->setIsCharging("0");
        record->setNetworkType("wifi");
        record->setTitleString("Garage");
        return record;
    }
    static std::vector<std::optional<std::string>> texts(const CodesHistory& record) {
        // Same order as UpdateCase::expected.
        return {record.code(), record.charge(), record.isCharging(), record.networkType(), record.titleString()};
    }
    static std::vector<std::string> codes(const std::vector<std::shared_ptr<CodesHistory>>& records) {
        std::vector<std::string> result;
        // A record with no code shows as "<null>".
        for (const auto& record : records) result.push_back(record->code().value_or("<null>"));
        return result;
    }
};

struct UpdateCase {
    const char* name;
    json entry;
    std::vector<std::optional<std::string>> expected;  // code, charge, isCharging, networkType, titleString
};

const std::vector<UpdateCase>& updateCases() {
    // Only text values of bat_level, is_charging, network_type and title are taken, and an empty
    // string counts. Numbers, null, bools and arrays are skipped. The code and created keys are
    // never taken. An entry that is not an object changes nothing.
    static const std::vector<UpdateCase> cases = {
        {"battery texts only", {{"bat_level", "80"}, {"is_charging", "1"}}, {"ABCD1234", "80", "1", "wifi", "Garage"}},
        {"battery as a number", {{"bat_level", 80}}, {"ABCD1234", "50", "0", "wifi", "Garage"}},
        {"empty title", {{"title", ""}}, {"ABCD1234", "50", "0", "wifi", ""}},
        {"network and title", {{"network_type", "4G"}, {"title", "Porch"}}, {"ABCD1234", "50", "0", "4G", "Porch"}},
        {"values of other types",
         {{"bat_level", nullptr}, {"is_charging", true}, {"network_type", 5}, {"title", json::array({"x"})}},
         {"ABCD1234", "50", "0", "wifi", "Garage"}},
        {"code and created are not taken", {{"code", "ZZZZ9999"}, {"created", "now"}},
         {"ABCD1234", "50", "0", "wifi", "Garage"}},
        {"no keys", json::object(), {"ABCD1234", "50", "0", "wifi", "Garage"}},
        {"not a dictionary", json::array({"80"}), {"ABCD1234", "50", "0", "wifi", "Garage"}},
        {"null", nullptr, {"ABCD1234", "50", "0", "wifi", "Garage"}},
    };
    return cases;
}

TEST_F(CodesHistoryTest, UpdateTakesOnlyTextValuesOfTheListedKeys) {
    for (const auto& updateCase : updateCases()) {
        SCOPED_TRACE(updateCase.name);
        auto record = garage();
        record->updateWithDictionary(updateCase.entry);
        EXPECT_EQ(texts(*record), updateCase.expected);
        // created stays as it was in every case.
        EXPECT_EQ(record->created(), 1767225600);
    }
}

TEST_F(CodesHistoryTest, UpdateOfAStoredRecordIsWrittenToTheFile) {
    auto database = store::Database::open(launchConfiguration());
    for (const auto& updateCase : updateCases()) {
        SCOPED_TRACE(updateCase.name);
        auto record = garage();
        // The file is emptied and the fresh record added on each round, so exactly one record is
        // stored.
        database->write([&] {
            database->removeAll();
            database->add(record);
        });

        // Called outside any write block. The next line checks it committed its own write and left
        // no transaction open.
        record->updateWithDictionary(updateCase.entry);

        EXPECT_FALSE(database->isInWriteTransaction());
        auto stored = database->objects<CodesHistory>();
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(texts(*stored[0]), updateCase.expected);
    }
}

TEST_F(CodesHistoryTest, UpdateInsideTheCallersTransactionRollsBackWithIt) {
    auto database = store::Database::open(launchConfiguration());
    auto record = garage();
    database->write([&] { database->add(record); });

    // The caller's write throws after the update, so the title change must roll back with it. This
    // shows the update joined the open transaction rather than committing on its own.
    EXPECT_THROW(database->write([&] {
        record->updateWithDictionary({{"title", "Porch"}});
        throw std::runtime_error("the list reply was cut short");
    }),
                 std::runtime_error);

    EXPECT_EQ(record->titleString(), "Garage");
}

TEST_F(CodesHistoryTest, ACodeIsMatchedAsAValueEvenWithQuotes) {
    auto database = store::Database::open(launchConfiguration());
    database->write([&] {
        // Codes with quotes and query-like text must be stored and matched as plain values.
        for (const char* code : {"ABCD1234", "AB'CD' OR '1'='1", "O'REILLY"}) {
            auto record = std::make_shared<CodesHistory>();
            record->setCode(code);
            database->add(record);
        }
    });

    EXPECT_THAT(codes(database->objects<CodesHistory>(CodesHistory::withCode("AB'CD' OR '1'='1"))),
                ElementsAre("AB'CD' OR '1'='1"));
    EXPECT_THAT(codes(database->objects<CodesHistory>(CodesHistory::withCode("O'REILLY"))), ElementsAre("O'REILLY"));
    // If this text were spliced into a query, it would match every record; as a value it matches
    // none.
    EXPECT_TRUE(database->objects<CodesHistory>(CodesHistory::withCode("' OR ''='")).empty());
    EXPECT_TRUE(database->objects<CodesHistory>(CodesHistory::withCode("x'; DELETE FROM CodesHistory; --")).empty());
    // All three records are still there after the delete-like lookup.
    EXPECT_EQ(database->objects<CodesHistory>().size(), 3u);
}

// The record as the first version of the application stored it.
class CodesHistoryVersion1 : public store::Object {
public:
    static const store::ObjectSchema& schema() {
        // Same object name as the current type but without networkType or titleString, so the
        // launch configuration reopens the same records under the new schema.
        static const store::ObjectSchema schema{"CodesHistory",
                                                {{"code", store::PropertyType::text},
                                                 {"created", store::PropertyType::date},
                                                 {"charge", store::PropertyType::text},
                                                 {"isCharging", store::PropertyType::text}}};
        return schema;
    }
    const store::ObjectSchema& objectSchema() const override { return schema(); }
};

TEST_F(CodesHistoryTest, LaunchUpgradesAVersion1FileAndKeepsItsCodes) {
    {
        // The enclosing scope closes the version-1 database before the launch configuration
        // reopens the file.
        store::Configuration earlier;
        earlier.path = path();
        earlier.schemaVersion = 1;
        earlier.objectTypes = {&CodesHistoryVersion1::schema()};
        auto database = store::Database::open(earlier);
        database->write([&] {
            for (const char* code : {"ABCD1234", "QRST5678"}) {
                auto record = std::make_shared<CodesHistoryVersion1>();
                record->setValue("code", std::string(code));
                record->setValue("created", 1700000000.0);
                record->setValue("charge", std::string("77"));
                database->add(record);
            }
        });
    }

    auto database = store::Database::open(launchConfiguration());

    EXPECT_EQ(database->schemaVersion(), 2u);
    auto records = database->objects<CodesHistory>(CodesHistory::withCode("QRST5678"));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]->created(), 1700000000.0);
    EXPECT_EQ(records[0]->charge(), "77");
    // Properties added by version 2 read as absent on upgraded records.
    EXPECT_EQ(records[0]->titleString(), std::nullopt);
    // The new columns are written through the upgraded record and read back by a fresh lookup.
    records[0]->updateWithDictionary({{"title", "Hall"}, {"network_type", "wifi"}});
    EXPECT_EQ(database->objects<CodesHistory>(CodesHistory::withCode("QRST5678")).at(0)->titleString(), "Hall");
    EXPECT_THAT(codes(database->objects<CodesHistory>()), ElementsAre("ABCD1234", "QRST5678"));
}

}  // namespace
