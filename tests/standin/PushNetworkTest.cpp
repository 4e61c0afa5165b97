// The stand-in's push network over HTTP: what the service stores for a camera becomes pushes for
// the devices tagged for its code, held until the device says it handled them.
#include <future>

#include "standin/PushApi.h"
#include "tests/standin/StandinFixture.h"

namespace {

using nlohmann::json;

class PushNetworkTest : public StandinFixture {
protected:
    // The push network listens on its own port, apart from the API server; the read timeout can be
    // raised for long polls.
    httplib::Client network(double readTimeoutSeconds = 3) {
        httplib::Client made("127.0.0.1", server().pushNetwork().port());
        made.set_connection_timeout(std::chrono::seconds(2));
        made.set_read_timeout(std::chrono::duration<double>(readTimeoutSeconds));
        return made;
    }

    std::string newDevice(const json& tags) {
        // Posting to /push/devices creates a device and answers with its id; an empty id fails the
        // test.
        const auto id = jsonOf(network().Post("/push/devices")).value("id", "");
        EXPECT_FALSE(id.empty());
        // Tags are a JSON object; in these tests streamID routes camera pushes and translationID
        // routes alerts.
        auto tagged = network().Post("/push/devices/" + id + "/tags", tags.dump(), "application/json");
        EXPECT_TRUE(tagged && tagged->status == 200);
        return id;
    }
    // The device's pushes after `handled`, waiting up to `wait` seconds for the first.
    json pushes(const std::string& device, int64_t handled = 0, double wait = 0) {
        // The read timeout is the wait plus three seconds, so a long poll ends on the server's
        // side first. after is the id of the last push handled.
        return jsonOf(network(wait + 3).Get("/push/devices/" + device + "/pushes?after=" + std::to_string(handled) +
                                            "&wait=" + std::to_string(wait)))
            .value("pushes", json::array());
    }
    // Drops the ids and keeps each push's payload, in order.
    static json payloads(const json& pushes) {
        json list = json::array();
        for (const auto& push : pushes) list.push_back(push.at("payload"));
        return list;
    }
    void sendMelody(const std::string& code, const std::string& name) {
        // Posts the form that selects a melody; the service answers code "0".
        EXPECT_EQ(postForm("/api/set_audio.php", {{"codeValue", code}, {"selectedAudio", name}}).value("code", ""), "0");
    }
    void sendAlert(const std::string& code, const std::string& message) {
        EXPECT_EQ(get("/api/send_push.php?translationID=" + code + "&message=" + message).value("code", ""), "0");
    }

    // Camera pushes are silent: content-available is set and one custom key carries the value.
    static json silent(const char* key, const std::string& value) {
        return {{"aps", {{"content-available", 1}}}, {"custom", {{"a", {{key, value}}}}}};
    }
    static json alert(const std::string& body, const std::string& code, const std::string& type) {
        return {{"aps", {{"alert", {{"title", "Zorvik"}, {"body", body}}}}},
                {"custom", {{"a", {{"translationID", code}, {"push_type", type}}}}}};
    }
};

TEST_F(PushNetworkTest, WhatTheServiceStoresReachesTheDevicesTaggedForTheCode) {
    sendMelody("ABCD2345", "zorvik_1.m4a");  // before anyone was tagged: for nobody
    const auto camera = newDevice({{"streamID", "ABCD2345"}});
    // Matching ignores case, so "abcd2345" still gets ABCD2345's alerts. Its streamID for another
    // code brings it nothing here.
    const auto monitor = newDevice({{"translationID", "abcd2345"}, {"streamID", "QRST6789"}});
    const auto otherMonitor = newDevice({{"translationID", "WXYZ6789"}});

    sendMelody("ABCD2345", "zorvik_3.m4a");
    // An uploaded voice record is pushed to the camera by its file name, as audioToPlay, like a
    // melody.
    auto voice = client().Post("/api/upload_audio.php",
                               httplib::MultipartFormDataItems{{"codeValue", "ABCD2345", "", ""},
                                                               {"voice_record", "m4a", "804000123456.m4a", "application/mpeg4-generic"}});
    ASSERT_TRUE(voice);
    // stopRecording is sent as a JSON body rather than a form.
    auto stop = client().Post("/api/set_stopRecording.php", json({{"codeValue", "ABCD2345"}, {"stopRecording", "1"}}).dump(),
                              "application/json");
    ASSERT_TRUE(stop);
    // Alert types map to fixed texts: 1 is "Motion detected", 3 is "Low battery", and 2 further
    // down is "Sound detected".
    sendAlert("ABCD2345", "1");
    sendAlert("ABCD2345", "3");

    const auto cameraPushes = pushes(camera);
    // The melody set before any device was tagged is not held for devices tagged later; the camera
    // gets the rest in the order they were stored.
    EXPECT_EQ(payloads(cameraPushes), json({silent("audioToPlay", "zorvik_3.m4a"), silent("audioToPlay", "804000123456.m4a"),
                                            silent("stopRecording", "1")}));
    EXPECT_EQ(payloads(pushes(monitor)),
              json({alert("Motion detected", "ABCD2345", "1"), alert("Low battery", "ABCD2345", "3")}));
    EXPECT_EQ(pushes(otherMonitor), json::array());

    // Asking after the last one says they were handled.
    const int64_t last = cameraPushes.back().at("id").get<int64_t>();
    // Asking after the first id leaves the two later pushes.
    EXPECT_EQ(pushes(camera, cameraPushes.front().at("id").get<int64_t>()).size(), 2u);
    EXPECT_EQ(pushes(camera, last), json::array());
    // Asking after the last id marked all of them handled, so a plain request from 0 now returns
    // nothing for this device.
    EXPECT_EQ(pushes(camera), json::array());
}

TEST_F(PushNetworkTest, AWaitingDeviceHearsOfAPushAsItIsStored) {
    const auto camera = newDevice({{"streamID", "ABCD2345"}});
    // A 20-second long poll on another thread must still be waiting after 300 ms.
    auto waiting = std::async(std::launch::async, [&] { return pushes(camera, 0, 20); });
    ASSERT_EQ(waiting.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout) << "answered with nothing";
    sendMelody("ABCD2345", "zorvik_2.m4a");
    // The stored push ends the wait, and it is the only push returned.
    EXPECT_EQ(payloads(waiting.get()), json({silent("audioToPlay", "zorvik_2.m4a")}));
}

TEST_F(PushNetworkTest, PushesStoredWhileTheNetworkIsAwayArriveWhenItComesBack) {
    const auto camera = newDevice({{"streamID", "ABCD2345"}});
    const auto monitor = newDevice({{"translationID", "ABCD2345"}});
    sendMelody("ABCD2345", "zorvik_4.m4a");
    // Saved to check that the network comes back on the same port.
    const int port = server().pushNetwork().port();

    server().pushNetwork().stop();
    // While the network is stopped no connection succeeds, but the API keeps storing pushes.
    EXPECT_FALSE(network().Get("/push/devices/" + camera + "/pushes"));
    sendMelody("ABCD2345", "zorvik_5.m4a");
    sendAlert("ABCD2345", "2");
    ASSERT_TRUE(server().pushNetwork().start());

    EXPECT_EQ(server().pushNetwork().port(), port);
    EXPECT_EQ(payloads(pushes(camera)), json({silent("audioToPlay", "zorvik_4.m4a"), silent("audioToPlay", "zorvik_5.m4a")}));
    EXPECT_EQ(payloads(pushes(monitor)), json({alert("Sound detected", "ABCD2345", "2")}));
}

// A melody's name comes from outside and need not be UTF-8, which no JSON text can carry: it
// arrives with its bad bytes replaced, and the pushes behind it arrive too.
TEST_F(PushNetworkTest, ATextThatIsNoUtf8ArrivesReplacedAndHoldsUpNothing) {
    const auto camera = newDevice({{"streamID", "ABCD2345"}});
    sendMelody("ABCD2345", "\xff\xfe.m4a");
    sendMelody("ABCD2345", "zorvik_1.m4a");
    EXPECT_EQ(payloads(pushes(camera)),
              json({silent("audioToPlay", "\xef\xbf\xbd\xef\xbf\xbd.m4a"), silent("audioToPlay", "zorvik_1.m4a")}));
}

TEST_F(PushNetworkTest, UnknownDevicesBadTagsAndTagsThatAreNoCodesRouteNothing) {
    // Unknown device ids get 404, both for reading and for tagging.
    auto unknown = network().Get("/push/devices/no-such-device/pushes");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 404);
    EXPECT_EQ(network().Post("/push/devices/no-such-device/tags", "{}", "application/json")->status, 404);

    const auto device = newDevice({{"streamID", "ABCD2345"}});
    // Bodies that are no JSON object, or tags whose value is no string, get 400.
    for (const char* body : {"[]", "{\"streamID\":7}", "not json"}) {
        SCOPED_TRACE(body);
        EXPECT_EQ(network().Post("/push/devices/" + device + "/tags", body, "application/json")->status, 400);
    }
    // Tags shaped like paths or queries are no codes and match nothing, so ABCD2345's pushes go
    // only to the device with the plain tag.
    const auto hostile = newDevice({{"streamID", "../ABCD2345"}, {"translationID", "ABCD2345' OR 1"}});
    sendMelody("ABCD2345", "zorvik_6.m4a");
    sendAlert("ABCD2345", "1");
    EXPECT_EQ(pushes(hostile), json::array());
    // The refused re-tags left the device's first tags in place.
    EXPECT_EQ(payloads(pushes(device)), json({silent("audioToPlay", "zorvik_6.m4a")}));
}

}  // namespace
