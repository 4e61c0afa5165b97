/*
 * Tests opening a store file whose schema version differs from the configured one. The fixture
 * writes a version 1 file of two notes through NoteVersion1, which has only title and created. It
 * also builds a version 2 configuration whose migration records the old version and sets rank to 1
 * on every note. The tests check an upgrade that keeps the records, no migration for a current
 * file, a failed migration that leaves the file as it was, and refusal of a newer file.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "TestRecords.h"
#include "platform/store/Error.h"

using testing::ElementsAre;

namespace {

class SchemaUpgradeTest : public StoreTest {
protected:
    // A file written by the earlier version of the application, with two notes.
    void writeVersion1File() {
        store::Configuration earlier;
        // This is the same path that configuration() uses, so a later open at version 2 reads this
        // file.
        earlier.path = path();
        earlier.schemaVersion = 1;
        earlier.objectTypes = {&NoteVersion1::schema()};
        auto database = store::Database::open(earlier);
        database->write([&] {
            for (const char* title : {"first", "second"}) {
                auto record = std::make_shared<NoteVersion1>();
                record->setTitle(title);
                record->setValue("created", 100.0);
                database->add(record);
            }
        });
    }

    store::Configuration version2(std::vector<uint32_t>* migratedFrom) const {
        store::Configuration configuration = this->configuration(2);
        configuration.migration = [migratedFrom](store::Database& database, uint32_t oldVersion) {
            // The vector is reached through a pointer, so it must outlive every open that uses
            // this configuration.
            migratedFrom->push_back(oldVersion);
            // The records are read through the version 2 Note type, so the migration can already
            // set the new "rank" property.
            for (const auto& record : database.objects<Note>()) record->setValue("rank", int64_t{1});
        };
        return configuration;
    }
};

TEST_F(SchemaUpgradeTest, AnOlderFileKeepsItsRecordsAndGainsTheNewProperties) {
    writeVersion1File();
    std::vector<uint32_t> migratedFrom;

    auto database = store::Database::open(version2(&migratedFrom));

    EXPECT_EQ(database->schemaVersion(), 2u);
    EXPECT_THAT(migratedFrom, ElementsAre(1u));
    auto notes = database->objects<Note>();
    EXPECT_THAT(titles(notes), ElementsAre("first", "second"));
    EXPECT_EQ(notes[0]->created(), 100.0);
    EXPECT_EQ(notes[0]->value("rank"), store::Value(int64_t{1}));
    EXPECT_EQ(notes[0]->value("weight"), store::Value{});
    database->write([&] { database->add(std::make_shared<Tag>()); });
    EXPECT_EQ(database->objects<Tag>().size(), 1u);
}

TEST_F(SchemaUpgradeTest, MigrationRunsOnlyForAnOlderFile) {
    std::vector<uint32_t> migratedFrom;
    // The first open creates a new file at version 2 and the second finds version 2, so the
    // migration runs for neither.
    store::Database::open(version2(&migratedFrom));
    auto reopened = store::Database::open(version2(&migratedFrom));

    EXPECT_EQ(reopened->schemaVersion(), 2u);
    EXPECT_TRUE(migratedFrom.empty());
}

TEST_F(SchemaUpgradeTest, AFailedMigrationLeavesTheOlderFileAsItWas) {
    writeVersion1File();
    store::Configuration failing = configuration(2);
    failing.migration = [](store::Database& database, uint32_t) {
        // This change is made just before the throw and must not survive it. The later check finds
        // rank 1 from the working migration, not 5.
        database.objects<Note>().at(0)->setValue("rank", int64_t{5});
        throw std::runtime_error("migration failed");
    };

    EXPECT_THROW(store::Database::open(failing), std::runtime_error);

    std::vector<uint32_t> migratedFrom;
    auto database = store::Database::open(version2(&migratedFrom));
    // The migration runs again from version 1, which shows the failed open left the stored version
    // unchanged.
    EXPECT_THAT(migratedFrom, ElementsAre(1u));
    EXPECT_THAT(titles(database->objects<Note>()), ElementsAre("first", "second"));
    EXPECT_EQ(database->objects<Note>().at(0)->value("rank"), store::Value(int64_t{1}));
}

TEST_F(SchemaUpgradeTest, AFileOfANewerVersionIsRefusedAndLeftAlone) {
    {
        auto newer = store::Database::open(configuration(3));
        newer->write([&] { newer->add(note("from the future")); });
    }

    // Opening with an older schema version is refused, and reopening at version 3 below shows that
    // both the data and the version were left unchanged.
    EXPECT_THROW(store::Database::open(configuration(2)), store::Error);

    auto again = store::Database::open(configuration(3));
    EXPECT_EQ(again->schemaVersion(), 3u);
    EXPECT_THAT(titles(again->objects<Note>()), ElementsAre("from the future"));
}

}  // namespace
