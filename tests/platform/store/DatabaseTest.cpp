/*
 * Tests the store Database against a real file for each test. The areas covered are values
 * surviving a reopen, file permissions, handles sharing one row, refusal of changes outside a
 * write, schema checks, and rollback of throwing writes, nested ones included, with invalidation
 * of what they added. It also covers removal, sorting, exact-match queries, declared types only,
 * refusal of a file that is not a database, and the cached default database.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "TestRecords.h"
#include <nlohmann/json.hpp>

#include "platform/base/Config.h"
#include "platform/store/Error.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

class DatabaseTest : public StoreTest {
protected:
    // Each test starts with its own database file already open, and some tests reset it to let go
    // of the file.
    void SetUp() override { database = store::Database::open(configuration()); }
    std::shared_ptr<store::Database> database;
};

TEST_F(DatabaseTest, ValuesOfEveryTypeSurviveClosingAndOpeningTheFile) {
    // The quarter second checks that a date is stored without losing its fraction.
    auto record = note("groceries", 1767225600.25);
    record->setValue("rank", int64_t{-7});
    database->write([&] { database->add(record); });
    // Both the record and the database are dropped, so the values checked below must come from the
    // file and not from objects still in memory.
    record.reset();
    database.reset();

    auto reopened = store::Database::open(configuration());
    auto notes = reopened->objects<Note>();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0]->title(), "groceries");
    EXPECT_EQ(notes[0]->created(), 1767225600.25);
    EXPECT_EQ(notes[0]->value("rank"), store::Value(int64_t{-7}));
    // A property that was never set reads back as the empty Value.
    EXPECT_EQ(notes[0]->value("weight"), store::Value{});
    // The camera codes in it are nobody else's to read.
    using std::filesystem::perms;
    // The mode is masked to its permission bits and must be exactly owner read and write, with no
    // group or other access.
    EXPECT_EQ(std::filesystem::status(configuration().path).permissions() & perms::all,
              perms::owner_read | perms::owner_write);
}

TEST_F(DatabaseTest, EveryHandleOnARowSeesAChange) {
    auto first = note("draft");
    database->write([&] { database->add(first); });
    // This second handle comes from a query rather than from `first`, so seeing the new title
    // through it shows that handles share the row's data.
    auto second = database->objects<Note>().at(0);

    database->write([&] { first->setTitle("final"); });

    EXPECT_EQ(second->title(), "final");
}

TEST_F(DatabaseTest, ChangesOutsideAWriteTransactionAreRefusedAndChangeNothing) {
    auto stored = note("kept");
    // The refused add leaves the record unmanaged, so it can still be added inside a write
    // afterwards.
    EXPECT_THROW(database->add(stored), std::logic_error);
    EXPECT_FALSE(stored->isManaged());
    database->write([&] { database->add(stored); });

    EXPECT_THROW(stored->setTitle("changed"), std::logic_error);
    EXPECT_THROW(database->remove(*stored), std::logic_error);
    EXPECT_THROW(database->removeAll(), std::logic_error);

    EXPECT_EQ(stored->title(), "kept");
    EXPECT_EQ(database->objects<Note>().size(), 1u);
}

TEST_F(DatabaseTest, MisuseOfTheSchemaIsRefused) {
    Note record;
    // "colour" is not a declared property and "created" is a date, so both are refused even on a
    // record that was never added. A string compared with the integer "rank", and a sort on an
    // unknown property, are refused as well.
    EXPECT_THROW(record.setValue("colour", std::string("red")), std::logic_error);
    EXPECT_THROW(record.setValue("created", std::string("yesterday")), std::logic_error);
    EXPECT_THROW(database->objects<Note>(store::Query().where("rank", std::string("1"))), std::logic_error);
    EXPECT_THROW(database->objects<Note>(store::Query().sortedBy("colour", true)), std::logic_error);
}

TEST_F(DatabaseTest, AThrowingBlockRollsEverythingBackAndInvalidatesWhatItAdded) {
    auto existing = note("before");
    database->write([&] { database->add(existing); });

    auto added = note("added");
    // The block adds one record and changes another before throwing, and write lets the same
    // exception out after rolling both back.
    EXPECT_THROW(database->write([&] {
        database->add(added);
        existing->setTitle("changed");
        throw std::runtime_error("failed half way");
    }),
                 std::runtime_error);

    EXPECT_FALSE(database->isInWriteTransaction());
    EXPECT_THAT(titles(database->objects<Note>()), ElementsAre("before"));
    EXPECT_TRUE(added->isInvalidated());
    EXPECT_EQ(added->title(), std::nullopt);
    EXPECT_THROW(added->setTitle("again"), std::logic_error);

    // The row id the rolled-back record had must not make it a handle on a later record.
    auto later = note("later");
    database->write([&] { database->add(later); });
    // After a new row exists, the rolled-back handle still reads nothing.
    EXPECT_TRUE(added->isInvalidated());
    EXPECT_EQ(added->title(), std::nullopt);
}

TEST_F(DatabaseTest, ANestedWriteThatThrowsUndoesOnlyItsOwnChanges) {
    std::shared_ptr<Note> inner;
    database->write([&] {
        database->add(note("outer before"));
        try {
            database->write([&] {
                inner = note("inner");
                database->add(inner);
                throw std::runtime_error("inner failed");
            });
        } catch (const std::runtime_error&) {
        }
        // Catching the inner write's exception leaves the outer transaction open, so it can go on
        // adding.
        EXPECT_TRUE(database->isInWriteTransaction());
        database->add(note("outer after"));
    });

    EXPECT_THAT(titles(database->objects<Note>()), ElementsAre("outer before", "outer after"));
    EXPECT_TRUE(inner->isInvalidated());
}

TEST_F(DatabaseTest, RecordsAddedInANestedWriteAreInvalidatedWhenTheOuterOneRollsBack) {
    std::shared_ptr<Note> inner = note("inner");
    EXPECT_THROW(database->write([&] {
        // The inner write finishes normally, but its add is undone along with the outer write.
        database->write([&] { database->add(inner); });
        throw std::runtime_error("outer failed");
    }),
                 std::runtime_error);

    EXPECT_THAT(database->objects<Note>(), IsEmpty());
    // A later add gives the old row id a chance to be reused, and the handle must stay invalidated
    // anyway.
    database->write([&] { database->add(note("later")); });
    EXPECT_TRUE(inner->isInvalidated());
    EXPECT_EQ(inner->title(), std::nullopt);
}

TEST_F(DatabaseTest, RemovedRowsInvalidateEveryHandleAndAreNeverReused) {
    auto record = note("old");
    database->write([&] { database->add(record); });
    auto otherHandle = database->objects<Note>().at(0);

    // Removing through one handle invalidates the other handle on the same row. Adding "new"
    // afterwards checks that the removed row id is not given to the new record.
    database->write([&] { database->remove(*record); });
    database->write([&] { database->add(note("new")); });

    EXPECT_TRUE(record->isInvalidated());
    EXPECT_TRUE(otherHandle->isInvalidated());
    EXPECT_EQ(otherHandle->title(), std::nullopt);
    EXPECT_THAT(titles(database->objects<Note>()), ElementsAre("new"));
}

TEST_F(DatabaseTest, RemoveAllEmptiesEveryTypeAndRollsBackLikeAnyChange) {
    database->write([&] {
        database->add(note("a"));
        database->add(note("b"));
        database->add(std::make_shared<Tag>());
    });

    EXPECT_THROW(database->write([&] {
        // removeAll inside a throwing write is undone, so both notes are still there afterwards.
        database->removeAll();
        throw std::runtime_error("cancelled");
    }),
                 std::runtime_error);
    EXPECT_EQ(database->objects<Note>().size(), 2u);

    database->write([&] { database->removeAll(); });
    EXPECT_THAT(database->objects<Note>(), IsEmpty());
    EXPECT_THAT(database->objects<Tag>(), IsEmpty());
}

TEST_F(DatabaseTest, SortsByADateWithTiesInTheOrderAdded) {
    database->write([&] {
        database->add(note("middle", 200));
        database->add(note("newest", 300));
        database->add(note("never dated"));
        database->add(note("oldest", 100));
        database->add(note("middle too", 200));
    });

    // Ascending order puts the null date first. The two notes dated 200 keep the order they were
    // added in, "middle" before "middle too".
    EXPECT_THAT(titles(database->objects<Note>(store::Query().sortedBy("created", true))),
                ElementsAre("never dated", "oldest", "middle", "middle too", "newest"));
    // Descending order with a limit of 3 gives 300 and then the two 200s, still in the order
    // added.
    EXPECT_THAT(titles(database->objects<Note>(store::Query().sortedBy("created", false).limit(3))),
                ElementsAre("newest", "middle", "middle too"));
}

TEST_F(DatabaseTest, ConditionsMatchExactValuesAndNull) {
    database->write([&] {
        database->add(note("plan", 1));
        database->add(note("plan", 2));
        database->add(note("Plan", 3));
        database->add(std::make_shared<Note>());
    });

    // "Plan" differs in case and does not match, so 2 notes match. Adding created == 2.0 narrows
    // this to 1, and an empty Value matches the one note with no title.
    EXPECT_EQ(database->objects<Note>(store::Query().where("title", std::string("plan"))).size(), 2u);
    EXPECT_EQ(database->objects<Note>(store::Query().where("title", std::string("plan")).where("created", 2.0)).size(),
              1u);
    EXPECT_EQ(database->objects<Note>(store::Query().where("title", store::Value{})).size(), 1u);
}

TEST_F(DatabaseTest, OnlyDeclaredTypesCanBeStoredOrRead) {
    store::Configuration notesOnly = configuration();
    // Only Note is declared, so Tag is refused both when added inside a write and when queried,
    // with the logic_error coming out of write.
    notesOnly.objectTypes = {&Note::schema()};
    auto notesDatabase = store::Database::open(notesOnly);

    EXPECT_THROW(notesDatabase->write([&] { notesDatabase->add(std::make_shared<Tag>()); }), std::logic_error);
    EXPECT_THROW(notesDatabase->objects<Tag>(), std::logic_error);
}

TEST_F(DatabaseTest, AFileThatIsNoDatabaseIsAnError) {
    // The fixture's database is released before a different file is opened.
    database.reset();
    const std::string file = base::Paths::temporary() + "/not-a-store.txt";
    FILE* handle = fopen(file.c_str(), "w");
    ASSERT_NE(handle, nullptr);
    fputs("this is a text file, long enough to be looked at by SQLite as a header of a database.", handle);
    fclose(handle);

    store::Configuration textFile = configuration();
    textFile.path = file;
    // A plain text file must make open fail with store::Error.
    EXPECT_THROW(store::Database::open(textFile), store::Error);
}

TEST_F(DatabaseTest, TheDefaultDatabaseIsKeptUntilItsConfigurationChanges) {
    store::Database::setDefaultConfiguration(configuration());
    auto first = store::Database::defaultDatabase();
    // defaultDatabase returns the same instance until setDefaultConfiguration is called again,
    // even with an equal configuration.
    EXPECT_EQ(store::Database::defaultDatabase(), first);
    EXPECT_EQ(first->configuration().path, path());

    store::Database::setDefaultConfiguration(configuration());
    EXPECT_NE(store::Database::defaultDatabase(), first);

    const std::string dataRoot = base::Paths::temporary() + "/data-root";
    base::Config::shared().set(base::ConfigKey::kDataRoot, dataRoot);
    // With a data root set and the default reset, the default path becomes the data root plus
    // "/Documents/default.store".
    store::Database::resetDefaultForTesting();
    EXPECT_EQ(store::Database::defaultConfiguration().path, dataRoot + "/Documents/default.store");
    // The key is removed so that later tests do not inherit this data root.
    base::Config::shared().remove(base::ConfigKey::kDataRoot);
}

}  // namespace
