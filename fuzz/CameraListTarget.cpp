// The service's camera list as the list screen merges it, at the sizes an account can reach
// (thousands of cameras): the fuzzer's bytes choose how many entries there are and the shape of
// each (a code well-formed, lower-case, malformed or repeated, fields of each kind), so every
// input is a valid reply. Whatever the list, each well-formed code it names ends up in exactly
// one stored record.
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "account/MainVC.h"
#include "core/CodesHistory.h"
#include "fuzz/FuzzTargets.h"
#include "fuzz/ShapeReader.h"
#include "platform/base/Paths.h"
#include "platform/base/RunLoop.h"
#include "platform/net/FakeTransport.h"
#include "platform/store/Database.h"

namespace {

using nlohmann::json;

// Thousands, as an account can hold, and still within the fuzzer's second an input under its sanitizers.
constexpr unsigned kMostCameras = 2000;
constexpr unsigned kLongestField = 63;

json fieldValue(ShapeReader& shape) {
    switch (shape.byte() % 6) {
        case 0: return std::to_string(shape.byte());
        case 1: return shape.byte();
        case 2: return nullptr;
        case 3: return json::array({"x"});
        case 4: return std::string(shape.byte() % (kLongestField + 1), static_cast<char>(shape.byte()));
        default: return "";
    }
}

// The code of one entry and, when the list screen must keep it, its normalised form.
std::pair<json, std::string> codeOf(ShapeReader& shape, unsigned index) {
    char code[9];
    std::snprintf(code, sizeof code, "C%07u", (index * 7919u + shape.byte()) % 10000000u);
    switch (shape.byte() % 5) {
        case 0: return {"c" + std::string(code + 1), code};
        case 1: return {std::string(code, 7), ""};
        case 2: return {std::string(code) + "../", ""};
        case 3: return {index, ""};
        default: return {code, code};
    }
}

// The store's page cache keeps the pages of the largest list the process has stored. Filled once
// at the warm-up with the widest list an input can make, it never grows during an input, which
// would leave allocations behind and make libFuzzer run the input twice.
void fillStoreToItsLargest(store::Database& database) {
    const std::string widest(kLongestField, 'w');
    database.write([&] {
        for (unsigned i = 0; i < kMostCameras; ++i) {
            char code[9];
            std::snprintf(code, sizeof code, "C%07u", i);
            auto record = std::make_shared<CodesHistory>();
            record->setCode(code);
            record->setCreated(0);
            record->setCharge(widest);
            record->setIsCharging(widest);
            record->setNetworkType(widest);
            record->setTitleString(widest);
            database.add(record);
        }
    });
    database.write([&] { database.removeAll(); });
}

}  // namespace

void fuzzCameraList(const uint8_t* data, size_t size) {
    prepareFuzzProcess();
    static const bool configured = [] {
        store::Configuration configuration;
        configuration.path = base::Paths::temporary() + "/data/camera-list.store";
        configuration.objectTypes = {&CodesHistory::schema()};
        store::Database::setDefaultConfiguration(configuration);
        fillStoreToItsLargest(*store::Database::defaultDatabase());
        return true;
    }();
    (void)configured;
    auto database = store::Database::defaultDatabase();

    ShapeReader shape(data, size);
    const unsigned count = shape.word() % (kMostCameras + 1);
    // Built in place: the harness's own list would otherwise cost as much as the merge it drives.
    json list = json::array();
    list.get_ref<json::array_t&>().reserve(count);
    std::set<std::string> expected;
    for (unsigned i = 0; i < count; ++i) {
        // The input's bytes are reused round and round: short inputs still make long lists.
        ShapeReader entryShape(data + (size ? (i * 5) % size : 0), size ? size - (i * 5) % size : 0);
        auto [code, kept] = codeOf(entryShape, i);
        // A bare number among the entries names no camera.
        if (entryShape.byte() % 16 == 0) {
            list.emplace_back(i);
            continue;
        }
        if (!kept.empty()) expected.insert(kept);
        auto& entry = list.emplace_back(json::object()).get_ref<json::object_t&>();
        entry.emplace("code", std::move(code));
        for (const char* key : {"online", "last_online_ago", "title", "bat_level", "is_charging", "network_type"}) {
            if (entryShape.byte() % 4 != 0) entry.emplace(key, fieldValue(entryShape));
        }
    }

    // The rows' covers are asked of a transport that answers nothing, in the process.
    net::Transport::setDefault(net::FakeTransport::create());
    auto screen = std::make_shared<MainVC>();
    screen->loadViewIfNeeded();
    screen->applyCameraList(list);
    base::RunLoop::main().runUntilIdle();

    std::map<std::string, int> stored;
    for (const auto& record : database->objects<CodesHistory>()) ++stored[record->code().value_or("")];
    if (stored.size() != expected.size()) fuzzCheckFailed("the stored cameras are not the listed ones");
    for (const auto& [code, records] : stored) {
        if (records != 1 || !expected.count(code)) fuzzCheckFailed("a camera stored twice or one never listed");
    }
    screen.reset();
    base::RunLoop::main().runUntilIdle();
    net::Transport::setDefault(nullptr);
    // Each run leaves the store as it found it: records left for the next run would read as a
    // leak to libFuzzer, which then runs the input again.
    database->write([&] { database->removeAll(); });
}
