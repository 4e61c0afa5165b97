/*
 * Declares the record types and the StoreTest fixture shared by the store tests. Each type keeps
 * its schema as a function-local static and returns it from both schema() and objectSchema(), so
 * pointers placed in Configuration::objectTypes stay valid for the whole program. StoreTest gives
 * each test a file named after its suite and test, a configuration listing Note and Tag at a
 * chosen schema version, and helpers that build notes and list their titles.
 */
#pragma once
// Record types for the store's tests: a note with one property of each type, the same note as
// an earlier version of the application declared it, and a second type for the whole-store cases.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/base/Paths.h"
#include "platform/store/Database.h"

// The typed accessors wrap the text and date values, and a null value reads as an empty optional.
class Note : public store::Object {
public:
    static const store::ObjectSchema& schema() {
        static const store::ObjectSchema schema{"Note",
                                                {{"title", store::PropertyType::text},
                                                 {"created", store::PropertyType::date},
                                                 {"rank", store::PropertyType::integer},
                                                 {"weight", store::PropertyType::real}}};
        return schema;
    }
    const store::ObjectSchema& objectSchema() const override { return schema(); }

    std::optional<std::string> title() const { return textValue("title"); }
    void setTitle(std::optional<std::string> title) { setTextValue("title", std::move(title)); }
    std::optional<double> created() const { return dateValue("created"); }
    void setCreated(std::optional<double> created) { setDateValue("created", created); }
};

// Note before "rank" and "weight" were added.
class NoteVersion1 : public store::Object {
public:
    // It uses the same type name "Note" as Note, so rows written through it are read as Note after
    // an upgrade.
    static const store::ObjectSchema& schema() {
        static const store::ObjectSchema schema{
            "Note", {{"title", store::PropertyType::text}, {"created", store::PropertyType::date}}};
        return schema;
    }
    const store::ObjectSchema& objectSchema() const override { return schema(); }
    // Unlike Note::setTitle, this takes a plain string and goes through the generic setValue.
    void setTitle(std::string title) { setValue("title", std::move(title)); }
};

class Tag : public store::Object {
public:
    static const store::ObjectSchema& schema() {
        static const store::ObjectSchema schema{"Tag", {{"name", store::PropertyType::text}}};
        return schema;
    }
    const store::ObjectSchema& objectSchema() const override { return schema(); }
};

// A database file of its own for each test, in the process's temporary folder.
class StoreTest : public testing::Test {
protected:
    std::string path() const {
        const auto* test = testing::UnitTest::GetInstance()->current_test_info();
        // For example, <temporary>/store-DatabaseTest-EveryHandleOnARowSeesAChange.store, so no
        // two tests share a file.
        return base::Paths::temporary() + "/store-" + test->test_suite_name() + "-" + test->name() + ".store";
    }
    store::Configuration configuration(uint32_t version = 1) const {
        store::Configuration configuration;
        configuration.path = path();
        configuration.schemaVersion = version;
        // Both record types are declared, and a test that needs fewer replaces objectTypes.
        configuration.objectTypes = {&Note::schema(), &Tag::schema()};
        return configuration;
    }
    static std::shared_ptr<Note> note(const std::string& title, std::optional<double> created = std::nullopt) {
        auto record = std::make_shared<Note>();
        record->setTitle(title);
        // A nullopt date is stored as null.
        record->setCreated(created);
        return record;
    }
    static std::vector<std::string> titles(const std::vector<std::shared_ptr<Note>>& notes) {
        std::vector<std::string> result;
        // A null title shows as "<null>", so lists that contain one can still be compared.
        for (const auto& note : notes) result.push_back(note->title().value_or("<null>"));
        return result;
    }
};
