#pragma once
// A phone for the screens that list and enter camera codes: its own storage as newly installed
// with its connect code, the scripted service, captured console lines, no ads, and the object
// database of camera codes. The screens' fixtures put their window on top.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/CodesHistory.h"
#include "core/DefaultsKeys.h"
#include "core/QZDiagnostics.h"
#include "core/QZUserSettingsManager.h"
#include "platform/base/Config.h"
#include "platform/base/Log.h"
#include "platform/base/UserDefaults.h"
#include "platform/net/FakeTransport.h"
#include "platform/store/Database.h"
#include "tests/account/AccountPhone.h"
#include "tests/support/FreshPhone.h"
#include "tests/support/JournalEvents.h"
#include "tests/support/ManualClockTest.h"

class CodesPhoneTest : public ManualClockTest {
protected:
    static constexpr const char* kOwnCode = "PHON2345";

    void SetUp() override {
        dataRoot = fresh_phone::install("codes-phone");
        auto& config = base::Config::shared();
        config.set(base::ConfigKey::kApiBase, "http://zorvik.localhost:9/api");
        config.set(base::ConfigKey::kFilesBase, "http://zorvik.localhost:9/uploads");
        defaults().setString(kOwnCode, DefaultsKey::kOneCodePerDevice);
        net::Transport::setDefault(http);
        base::Log::startCapture();
        settings().setShowAdsInMonotor(false);
        settings().setShowAdsPopup(false);
        account_phone::openCodesStore(dataRoot);
    }

    void TearDown() override {
        ManualClockTest::TearDown();
        std::filesystem::remove_all(dataRoot);
    }

    void store(const std::string& code, double created, const nlohmann::json& entry = nlohmann::json::object()) {
        auto database = store::Database::defaultDatabase();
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

    std::vector<std::string> journalEvents() const {
        QZDiagnostics::shared()->drain();
        return journalEventsIn(QZDiagnostics::journalPath());
    }

    static base::UserDefaults& defaults() { return base::UserDefaults::standard(); }
    static QZUserSettingsManager& settings() { return QZUserSettingsManager::sharedInstance(); }

    std::string dataRoot;
    std::shared_ptr<net::FakeTransport> http = net::FakeTransport::create();
};
