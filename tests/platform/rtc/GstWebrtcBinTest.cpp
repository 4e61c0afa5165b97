// The webrtcbin every peer connection is built on: what production asks of ICE, what the test
// configuration restricts, and which of the two the configuration selects.
#include <gtest/gtest.h>

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>

#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/Config.h"
#include "platform/rtc/GstWebrtcBin.h"

namespace {

// What a built webrtcbin's ICE agent was told.
struct IceSettings {
    // The defaults for upnp and iceServers are true, so a build that returns early, with no
    // webrtcbin, fails the production and loopback expectations.
    std::vector<std::string> localAddresses;  // added before gathering; none: every interface
    bool iceTcp = false;
    bool consentChecks = false;
    bool upnp = true;
    bool iceServers = true;
};

// The emission hook is installed with no user data, so it reaches the list through this pointer,
// which is set only while addWebrtcBin runs.
std::vector<std::string>* recordedAddresses = nullptr;

gboolean recordAddress(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
    // values[0] is the emitting ICE object and values[1] the address string; returning TRUE keeps
    // the hook installed until it is removed.
    if (recordedAddresses && count > 1) recordedAddresses->push_back(g_value_get_string(&values[1]));
    return TRUE;
}

IceSettings build(rtc::IceScope scope) {
    IceSettings settings;
    gst_init(nullptr, nullptr);
    gpointer iceClass = g_type_class_ref(GST_TYPE_WEBRTC_ICE);  // its signals exist once the class does
    const guint signal = g_signal_lookup("add-local-ip-address", GST_TYPE_WEBRTC_ICE);
    g_type_class_unref(iceClass);
    EXPECT_NE(signal, 0u);
    recordedAddresses = &settings.localAddresses;
    // An emission hook sees this signal on every ICE instance, so addresses added while the
    // webrtcbin is built are caught before gathering.
    const gulong hook = g_signal_add_emission_hook(signal, 0, recordAddress, nullptr, nullptr);
    GstElement* pipeline = gst_pipeline_new(nullptr);
    GstElement* webrtc = rtc::addWebrtcBin(pipeline, scope);
    // The hook is removed right after the build, so later pipelines record nothing.
    g_signal_remove_emission_hook(signal, hook);
    recordedAddresses = nullptr;
    EXPECT_TRUE(webrtc);
    if (!webrtc) return settings;

    gchar* stun = nullptr;
    gchar* turn = nullptr;
    // The strings come back as copies for g_free; a STUN or a TURN server counts as a configured
    // server.
    g_object_get(webrtc, "stun-server", &stun, "turn-server", &turn, nullptr);
    settings.iceServers = stun || turn;
    g_free(stun);
    g_free(turn);
    GstWebRTCICE* ice = nullptr;
    // The ICE object and its inner agent come back with references, released below once their
    // properties are read.
    g_object_get(webrtc, "ice-agent", &ice, nullptr);
    gboolean iceTcp = FALSE, consent = FALSE, upnp = TRUE;
    g_object_get(ice, "ice-tcp", &iceTcp, nullptr);
    GObject* agent = nullptr;
    g_object_get(ice, "agent", &agent, nullptr);
    // Consent checks are read from the inner agent's keepalive-conncheck property, alongside its
    // upnp switch.
    g_object_get(agent, "keepalive-conncheck", &consent, "upnp", &upnp, nullptr);
    settings.iceTcp = iceTcp;
    settings.consentChecks = consent;
    settings.upnp = upnp;
    g_object_unref(agent);
    gst_object_unref(ice);
    gst_object_unref(pipeline);
    return settings;
}

}  // namespace

TEST(GstWebrtcBinTest, ProductionGathersHostCandidatesEverywhereAndTestsOnlyOnLoopback) {
    const auto production = build(rtc::IceScope::interfaces);
    EXPECT_TRUE(production.localAddresses.empty()) << "no loopback restriction";
    EXPECT_TRUE(production.iceTcp);
    EXPECT_TRUE(production.consentChecks) << "a peer that goes away fails the connection";
    EXPECT_FALSE(production.upnp) << "host candidates only";
    EXPECT_FALSE(production.iceServers);

    const auto loopback = build(rtc::IceScope::loopback);
    EXPECT_EQ(loopback.localAddresses, std::vector<std::string>{"127.0.0.1"});
    EXPECT_FALSE(loopback.iceTcp);
    EXPECT_TRUE(loopback.consentChecks);
    EXPECT_FALSE(loopback.upnp) << "no discovery on the real network";
    EXPECT_FALSE(loopback.iceServers);
}

TEST(GstWebrtcBinTest, OnlyAConfigurationThatAsksForItRestrictsToLoopback) {
    // The checked-in test configuration keeps every test on loopback.
    std::ifstream file(ZORVIK_SOURCE_DIR "/config/zorvik.json");
    ASSERT_TRUE(file);
    // The JSON file itself must set the key to 1, independent of what the shared config now holds.
    EXPECT_EQ(nlohmann::json::parse(file).value("webrtc_loopback_only", 0), 1);

    auto& config = base::Config::shared();
    // The current value is kept so it can be restored at the end, leaving later tests in the
    // process on the configured scope.
    const auto kept = config.value("webrtc_loopback_only");
    config.remove("webrtc_loopback_only");
    // An absent key and 0 both select interfaces; only 1 selects loopback.
    EXPECT_EQ(rtc::configuredIceScope(), rtc::IceScope::interfaces) << "absent: production";
    config.set("webrtc_loopback_only", 0);
    EXPECT_EQ(rtc::configuredIceScope(), rtc::IceScope::interfaces);
    config.set("webrtc_loopback_only", 1);
    EXPECT_EQ(rtc::configuredIceScope(), rtc::IceScope::loopback);
    // A null kept value means the key was absent, so it is removed rather than set.
    if (kept.is_null()) {
        config.remove("webrtc_loopback_only");
    } else {
        config.set("webrtc_loopback_only", kept);
    }
}
