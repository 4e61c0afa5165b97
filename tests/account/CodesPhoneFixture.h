/*
 * Sets up a phone on the manual clock for the code-list and code-entry screens. SetUp points the
 * files base at a local address, stores the phone's own code under the one-code-per-device key,
 * turns off both ad settings, and opens the camera-code database in the harness's data folder.
 * Tests seed records with store and read them back with records. Both go through the default
 * database, so they work only after SetUp has opened it.
 */
#pragma once
// A phone for the screens that list and enter camera codes: the phone harness with its connect
// code, no ads, and the object database of camera codes. The screens' fixtures put their window on top.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/CodesHistory.h"
#include "core/DefaultsKeys.h"
#include "core/QZUserSettingsManager.h"
#include "platform/base/Config.h"
#include "platform/base/UserDefaults.h"
#include "platform/net/FakeTransport.h"
#include "platform/store/Database.h"
#include "tests/account/AccountPhone.h"
#include "tests/support/ManualClockTest.h"
#include "tests/support/PhoneHarness.h"

class CodesPhoneTest : public ManualClockTest {
protected:
    static constexpr const char* kOwnCode = "PHON2345";

    void SetUp() override {
        base::Config::shared().set(base::ConfigKey::kFilesBase, "http://zorvik.localhost:9/uploads");
        defaults().setString(kOwnCode, DefaultsKey::kOneCodePerDevice);
        settings().setShowAdsInMonotor(false);
        settings().setShowAdsPopup(false);
        account_phone::openCodesStore(dataRoot);
    }

    void TearDown() override {
        // The phone harness is dropped before the base class tears down.
        phone.reset();
        ManualClockTest::TearDown();
    }

    void store(const std::string& code, double created, const nlohmann::json& entry = nlohmann::json::object()) {
        auto database = store::Database::defaultDatabase();
        // Each call adds one record in its own write. The dictionary is applied after the code and
        // creation time are set.
        database->write([&] {
            auto record = std::make_shared<CodesHistory>();
            record->setCode(code);
            record->setCreated(created);
            record->updateWithDictionary(entry);
            database->add(record);
        });
    }

    std::vector<std::shared_ptr<CodesHistory>> records(const std::string& code) const {
        return store::Database::defaultDatabase()->objects<CodesHistory>(CodesHistory::withCode(code));
    }

    static base::UserDefaults& defaults() { return base::UserDefaults::standard(); }
    static QZUserSettingsManager& settings() { return QZUserSettingsManager::sharedInstance(); }

    PhoneHarness phone{"codes-phone"};
    // These references bind to harness members, and that works only because phone is declared
    // above them. Members are initialized in declaration order, so moving these lines above phone
    // would bind them to an object not yet built.
    const std::string& dataRoot = phone.dataRoot;
    std::shared_ptr<net::FakeTransport>& http = phone.transport;
};
