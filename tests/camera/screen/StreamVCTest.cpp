// The camera screen's core: its build, the session it builds, the start of publishing, the
// publishing state, the four kinds of restart and leaving.
#include <ctime>

#include "camera/publish/YMStreamingBuffer.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/system/PushService.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "core/QZLocalizationSystem.h"
#include "platform/net/QueryBuilder.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "tests/camera/screen/StreamVCFixture.h"

namespace {

// Counts the paths that begin with prefix, so a test can count calls to one endpoint whatever
// query follows; a full path with its query acts as an exact match in practice.
size_t countOf(const std::vector<std::string>& paths, const std::string& prefix) {
    return std::count_if(paths.begin(), paths.end(), [&](const std::string& path) { return path.starts_with(prefix); });
}

// Seconds from the manual clock's now to the next local time of day h:m:s.
double secondsUntilLocal(int hour, int minute, int second) {
    auto now = static_cast<std::time_t>(base::Clock::wallTime());
    std::tm local{};
    localtime_r(&now, &local);
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    auto target = std::mktime(&local);
    // A time of day already reached today, or exactly now, moves a day ahead, so the result lies
    // in (0, 86400]; e.g. from 11:00:00 to 10:54:45 gives 86400 - 315 = 86085 s.
    if (target <= now) target += 24 * 3600;
    return double(target - now);
}

// The changes of the encoders' rates when the publishing socket's buffer reports it fills.
int rateChangesAfterAFillingBuffer(ScreenSessionParts& parts) {
    // Sums the rate changes over every video encoder built so far, so encoders of rebuilt sessions
    // count too.
    const auto changes = [&] {
        int count = 0;
        for (const auto& encoder : parts.videoEncoders) count += encoder->rateChanges;
        return count;
    };
    // Taking the difference leaves out rate changes made before the report.
    const int before = changes();
    // The last socket is the one currently publishing; a growing buffer is the report that
    // adaptive rate reacts to.
    parts.sockets.back()->reportBuffer(YMStreamingBuffer::kStateGrowing);
    return changes() - before;
}

}  // namespace

TEST_F(StreamVCTest, LoadingTheScreenSetsItUpAndStartsPublishingASecondLater) {
    openScreen();

    EXPECT_TRUE(ui::Application::shared().isIdleTimerDisabled());
    EXPECT_TRUE(buttonTitled(kCode));
    EXPECT_TRUE(screen->lockView()->isHidden());
    EXPECT_TRUE(labelShowing("Not connected"));
    EXPECT_TRUE(spinner()->isAnimating());
    EXPECT_TRUE(mqtt->isRunning());
    EXPECT_TRUE(mqtt->isCamera());
    EXPECT_EQ(mqtt->code(), kCode);
    EXPECT_TRUE(ui::Device::current().isGeneratingDeviceOrientationNotifications());
    ASSERT_EQ(parts.cameras.size(), 1u);
    EXPECT_EQ(camera()->position, media::CaptureDevicePosition::back);
    // Asserted first so the indexing below never reads past an empty list.
    ASSERT_FALSE(screen->view()->layer().sublayers().empty());
    EXPECT_EQ(screen->view()->layer().sublayers()[0], camera()->preview);

    // Before the delay: the service hears that nothing records; nothing publishes yet.
    EXPECT_EQ(countOf(phone.requestPaths(), "send_recording.php?code=ABCD2345&enabled=0"), 1u);
    EXPECT_TRUE(parts.sockets.empty());
    EXPECT_FALSE(camera()->isRunning);

    // The publishing start is delayed by exactly one second: then one socket appears, with its
    // address built as kRtmpBase + "/" + code on port 1935, and capture begins.
    loop().advance(1.0);
    ASSERT_EQ(parts.sockets.size(), 1u);
    EXPECT_EQ(socket()->starts, 1);
    EXPECT_EQ(parts.streamInfos[0]->url, std::string(kRtmpBase) + "/" + kCode);
    EXPECT_EQ(parts.streamInfos[0]->port, 1935);
    EXPECT_EQ(parts.streamInfos[0]->streamId, kCode);
    EXPECT_TRUE(camera()->isRunning);
    // The report travels asynchronously, so the loop runs until one arrives, within a bound of 5.
    loop().runUntil([&] { return !phone.reports().empty(); }, 5);
    auto sent = phone.reports();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0].first, "cam_home");
    EXPECT_EQ(sent[0].second, nlohmann::json({{"base", kRtmpBase}}));
}

TEST_F(StreamVCTest, AnInvalidStoredCodeIsNotUsed) {
    // The stored code holds a separator and "..", which the screen must neither show, send in any
    // request, hand to MQTT, publish under, nor offer as a QR code.
    defaults().setString("ab/../x", DefaultsKey::kOneCodePerDevice);
    openPublishingScreen();
    EXPECT_FALSE(buttonTitled("ab/../x"));
    // Searching for the fragment "ab/" rather than the whole code also catches a partial use of it
    // in a URL.
    for (const auto& request : transport->requests()) EXPECT_EQ(request.url.find("ab/"), std::string::npos) << request.url;
    EXPECT_FALSE(mqtt->isRunning());
    EXPECT_TRUE(parts.sockets.empty());
    EXPECT_EQ(qrButton(), nullptr);
}

// Without the service flag only 14.0 and 14.1, including 14.1.1, poll; 13.7 and 14.2 do not, and
// 16.4 polls only because the flag is set.
TEST_F(StreamVCTest, TheInfoPollRunsOnEarlyFourteenOrWhenTheServiceAsks) {
    struct Case {
        const char* version;
        bool flag;
        bool polls;
    };
    for (auto [version, flag, polls] : {Case{"13.7", false, false}, Case{"14.0", false, true},
                                        Case{"14.1", false, true}, Case{"14.2", false, false},
                                        Case{"16.4", true, true}, Case{"14.1.1", false, true}}) {
        SCOPED_TRACE(std::string(version) + (flag ? " flag" : ""));
        sys::Device::current().setSystemVersion(version);
        settings().setUseUpdateInfoTimer(flag);
        openScreen();
        // Cleared after opening so that only requests made by the timer are counted.
        transport->clear();
        // Stepping to 9.9 s and then 0.1 s shows the get_info.php poll fires at 10 s, not earlier.
        loop().advance(10 - 0.1);
        EXPECT_TRUE(transport->requestsTo("get_info.php").empty());
        loop().advance(0.1);
        EXPECT_EQ(transport->requestsTo("get_info.php").size(), polls ? 1u : 0u);
        // Leaving and draining the loop between rows stops the previous screen's timers, so they
        // add no requests to the next row.
        leave();
        loop().runUntilIdle();
    }
}

// The level shows in the cap of the WHIP video: 0 "FHD" 4 Mbit/s, 1 "HD" 2.5 Mbit/s scaled by 1.5,
// 2 "SD" 1 Mbit/s scaled by 2.
TEST_F(StreamVCTest, TheStoredWhipLevelIsClampedAndDefaultsToSD) {
    struct Case {
        std::optional<int64_t> stored;
        std::pair<int, double> cap;
    };
    // 7 clamps to 2 (SD), -3 clamps to 0 (FHD), 1 stays HD, and a missing value falls back to SD.
    for (auto [stored, cap] : {Case{7, {1000000, 2.0}}, Case{-3, {4000000, 1.0}}, Case{1, {2500000, 1.5}},
                               Case{std::nullopt, {1000000, 2.0}}}) {
        // -99 only labels the row with no stored level.
        SCOPED_TRACE(stored ? *stored : -99);
        if (stored) defaults().setInteger(*stored, "qz_whip_quality_level");
        else defaults().removeObjectForKey("qz_whip_quality_level");
        openWhipLiveCamera();
        EXPECT_EQ(videoCap(), cap);
        leave();
        loop().runUntilIdle();
    }
}

TEST_F(StreamVCTest, TheFirstSessionIsBuiltForSDWithAdaptiveRate) {
    openScreen();
    // Opening builds exactly one configuration, before any publishing start.
    ASSERT_EQ(parts.videoConfigurations.size(), 1u);
    const auto& video = *parts.videoConfigurations[0];
    EXPECT_EQ(video.videoSize().width, 960);
    EXPECT_EQ(video.videoSize().height, 540);
    EXPECT_EQ(video.videoBitRate(), 600000u);
    // A maximum is kept only above the current value: these two read back 0.
    EXPECT_EQ(video.videoMaxBitRate(), 0u);
    EXPECT_EQ(video.videoMaxFrameRate(), 0u);
    // The start rate of 600000 sits above this minimum of 500000, leaving the adaptive rate room
    // to go down.
    EXPECT_EQ(video.videoMinBitRate(), 500000u);
    EXPECT_EQ(video.videoFrameRate(), 24u);
    EXPECT_EQ(video.videoMinFrameRate(), 15u);
    EXPECT_EQ(video.videoMaxKeyframeInterval(), 24u);
    EXPECT_EQ(video.outputImageOrientation(), 1);
    EXPECT_TRUE(video.autorotate());
    EXPECT_EQ(video.sessionPreset(), 1u);
    // The socket exists only after the one second start delay.
    loop().advance(1.0);
    ASSERT_EQ(parts.socketReconnects.size(), 1u);
    // The socket's reconnect settings are passed once, as the pair (4, 10000).
    EXPECT_EQ(parts.socketReconnects[0], std::make_pair(int64_t{4}, int64_t{10000}));
    // The buffer's state sets the encoder's rate; the socket's statistics reach the log.
    EXPECT_EQ(rateChangesAfterAFillingBuffer(parts), 1);
    // An empty statistics record has zero elapsed time, which logs "N/A", as the first row of
    // UploadSpeedIsLogged also shows.
    socket()->reportDebug(std::make_shared<YMLiveDebug>());
    loop().runUntilIdle();
    EXPECT_TRUE(phone.logHas("debugInfo uploadSpeed: N/A"));
}

// Level nine, landscape: 1280 wide, 1.4 Mbit/s, the 1280x720 preset (2). HD comes with the
// camera's state record and rebuilds the session; the WebRTC transport builds it so at once.
TEST_F(StreamVCTest, HdOrWebrtcTransportBuildsTheLevelNineSession) {
    // Three rows: HD over RTMP, SD over WebRTC, HD over WebRTC.
    for (auto [hd, webrtc] : {std::pair{true, false}, std::pair{false, true}, std::pair{true, true}}) {
        SCOPED_TRACE(std::string(hd ? "hd" : "sd") + (webrtc ? " webrtc" : " rtmp"));
        defaults().setString(webrtc ? "webrtc" : "rtmp", "qz_video_transport");
        // Cleared so that only this row's configurations are counted.
        parts.videoConfigurations.clear();
        openScreen();
        if (hd) postMqttInfo({{"hd", 1}});

        // Over RTMP the SD session comes first and the HD record builds a second; over WebRTC
        // level nine is built at open, and the HD record adds none.
        ASSERT_EQ(parts.videoConfigurations.size(), webrtc ? 1u : 2u);
        const auto& video = *parts.videoConfigurations.back();
        EXPECT_EQ(video.videoBitRate(), 1400000u);
        EXPECT_EQ(video.videoSize().width, 1280);
        EXPECT_EQ(video.outputImageOrientation(), 4);
        // A keyframe interval equal to the frame rate gives one keyframe a second.
        EXPECT_EQ(video.videoMaxKeyframeInterval(), video.videoFrameRate());
        EXPECT_EQ(video.sessionPreset(), webrtc ? 3u : 2u);
        // Its rate stays put whatever the buffer does.
        loop().advance(1.0);
        EXPECT_EQ(rateChangesAfterAFillingBuffer(parts), 0);
        leave();
        loop().runUntilIdle();
    }
}

TEST_F(StreamVCTest, ThePublishingStateShowsOnTheLabel) {
    openPublishingScreen();
    struct Case {
        uint64_t state;
        const char* text;
        bool green;
    };
    // Only state 2 turns the label green; 3 and 0 both read "Not connected", and 4 and 5 both read
    // "Connection error".
    for (auto [state, text, green] : {Case{1, "Connecting...", false}, Case{2, "Online", true},
                                      Case{3, "Not connected", false}, Case{2, "Online", true},
                                      Case{4, "Connection error", false}, Case{5, "Connection error", false},
                                      Case{0, "Not connected", false}}) {
        SCOPED_TRACE(state);
        socket()->report(state);
        loop().runUntilIdle();
        const auto label = labelShowing(text);
        ASSERT_TRUE(label);
        EXPECT_EQ(label->textColor() == ui::Color::rgb255(102, 187, 106), green);
    }
    // The two error states are also written to the journal under their numbers.
    EXPECT_TRUE(phone.journalHas("cam_state_4"));
    EXPECT_TRUE(phone.journalHas("cam_state_5"));
}

TEST_F(StreamVCTest, ThePublishingStateSpeaksTheChosenLanguage) {
    // The language is set before opening so that the labels are built with it.
    QZLocalizationSystem::sharedInstance().setLanguage("ru");
    openPublishingScreen();
    using Case = std::pair<uint64_t, const char*>;
    for (auto [state, text] :
         {Case{1, "Подключение..."}, Case{2, "В сети"}, Case{3, "Не подключено"}, Case{4, "Ошибка сети"}}) {
        SCOPED_TRACE(state);
        socket()->report(state);
        loop().runUntilIdle();
        EXPECT_TRUE(labelShowing(text));
    }
}

TEST_F(StreamVCTest, StoppedAndErrorLeaveTheLabelWhileWhipIsInUse) {
    defaults().setString("webrtc", "qz_video_transport");
    openPublishingScreen();
    // Connected first, so the label already reads "Online" before WHIP takes over.
    socket()->report(YMLiveStateConnected);
    loop().runUntilIdle();
    // The service asks for WebRTC; WHIP is in use while its offer waits for an answer.
    installWebrtcStack();
    // The 60 s delay keeps the answer outstanding while the states below are reported.
    transport->respond("ABCD2345/whip", {.statusCode = 201, .body = "v=0", .delay = 60});
    postMqttInfo({{"webrtc_base", "https://stream.zorvik.localhost:8889/live"}, {"video_transport", "webrtc"}});
    loop().runUntilIdle();
    ASSERT_EQ(transport->requestsTo("ABCD2345/whip").size(), 1u);
    for (uint64_t state : {YMLiveStateStopped, YMLiveStateError}) {
        socket()->report(state);
        loop().runUntilIdle();
        EXPECT_TRUE(labelShowing("Online"));
    }
}

// The session's statistics reach the log as the upload speed.
TEST_F(StreamVCTest, UploadSpeedIsLogged) {
    openPublishingScreen();
    struct Case {
        double bandwidth;
        double elapsed;
        const char* text;
    };
    // The speed is bandwidth * 1000 / elapsed in units of 1000: 1500 over 500 ms is 3000 B/s, "3.0
    // KB/s"; zero elapsed gives "N/A", and zero or negative bandwidth gives "0 KB/s".
    for (auto [bandwidth, elapsed, text] :
         {Case{5000, 0, "N/A"}, Case{0, 1000, "0 KB/s"}, Case{-1, 1000, "0 KB/s"}, Case{999, 1000, "999 B/s"},
          Case{1000, 1000, "1.0 KB/s"}, Case{1500, 500, "3.0 KB/s"}, Case{2500000, 1000, "2.50 MB/s"}}) {
        auto statistics = std::make_shared<YMLiveDebug>();
        statistics->currentBandwidth = bandwidth;
        statistics->elapsedMilli = elapsed;
        socket()->reportDebug(statistics);
        loop().runUntilIdle();
        EXPECT_EQ(base::Log::captured().back(), std::string("debugInfo uploadSpeed: ") + text)
            << bandwidth << " / " << elapsed;
    }
}

TEST_F(StreamVCTest, SocketErrorsAreJournalled) {
    openPublishingScreen();
    // The journal entry carries the error's number, 205 for this error.
    socket()->reportError(YMSocketErrorReconnectsUsedUp);
    loop().runUntilIdle();
    EXPECT_TRUE(phone.journalHas("cam_socket_err_205"));
}

TEST_F(StreamVCTest, RemoteRestartClearsTheRequestAndRestartsTheSameSession) {
    openPublishingScreen();
    transport->clear();
    // Capture and the socket stop inside the record's handling, before the loop runs, and the
    // service hears restart button off, then recording off, in that order.
    postMqttInfo({{"btn_restart", 1}});
    EXPECT_FALSE(camera()->isRunning);
    EXPECT_EQ(socket()->stops, 1);
    EXPECT_EQ(phone.requestPaths(), (std::vector<std::string>{"send_restartBtn.php?code=ABCD2345&enabled=0",
                                                        "send_recording.php?code=ABCD2345&enabled=0"}));
    loop().advance(1.0);
    // After the start delay the same camera is reused and only a new socket is made.
    EXPECT_EQ(parts.cameras.size(), 1u);
    EXPECT_EQ(parts.sockets.size(), 2u);
    EXPECT_TRUE(camera()->isRunning);
}

TEST_F(StreamVCTest, AnHdRestartRebuildsTheSessionAndSwapsThePreview) {
    openPublishingScreen();
    auto oldPreview = camera()->preview;
    // Stopped by hand so the check below shows the rebuild starts the spinner again.
    spinner()->stopAnimating();
    postMqttInfo({{"hd", 1}});

    EXPECT_TRUE(phone.journalHas("cam_restart_hd"));
    ASSERT_EQ(parts.cameras.size(), 2u);
    EXPECT_FALSE(parts.cameras[0]->isRunning);
    EXPECT_EQ(parts.videoConfigurations.back()->videoSize().width, 1280);
    const auto& sublayers = screen->view()->layer().sublayers();
    EXPECT_EQ(sublayers[0], camera()->preview);
    // The old preview layer is removed, not merely covered by the new one at index 0.
    EXPECT_EQ(std::count(sublayers.begin(), sublayers.end(), oldPreview), 0);
    EXPECT_TRUE(spinner()->isAnimating());
    loop().advance(1.0);
    EXPECT_TRUE(camera()->isRunning);
    EXPECT_EQ(parts.sockets.size(), 2u);
}

TEST_F(StreamVCTest, TheSpinnerStopsAtTheFirstPictureOrAfterEightSeconds) {
    openScreen();
    base::NotificationCenter::defaultCenter().post(LiveSessionNotification::kFirstVideoFrame);
    EXPECT_FALSE(spinner()->isAnimating());
    // A switch to HD builds the session again, its picture awaited anew.
    postMqttInfo({{"hd", 1}});
    // The first frame already came for the old session, so after the rebuild only the eight second
    // fallback stops the spinner.
    loop().advance(8 - 0.1);
    EXPECT_TRUE(spinner()->isAnimating());
    loop().advance(0.1);
    EXPECT_FALSE(spinner()->isAnimating());
}

TEST_F(StreamVCTest, ANetworkChangeWhilePublishingRestartsAndPulsesTheService) {
    openPublishingScreen();
    transport->clear();
    // Timeline traced below: at 0 s capture stops and a push charge is sent, at 3 s recording off
    // and restart=1, at 4 s capture resumes, at 6 s restart=0 is sent.
    network->setStatus(net::NetworkStatus::NotReachable);
    loop().runUntilIdle();

    EXPECT_FALSE(camera()->isRunning);
    auto paths = phone.requestPaths();
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_TRUE(paths[0].starts_with("push/add_charge.php")) << paths[0];
    EXPECT_NE(std::find(base::Log::captured().begin(), base::Log::captured().end(), "no"), base::Log::captured().end());

    loop().advance(3 - 0.1);
    EXPECT_EQ(phone.requestPaths().size(), 1u);
    loop().advance(0.1);
    paths = phone.requestPaths();
    ASSERT_EQ(paths.size(), 3u);
    EXPECT_EQ(paths[1], "send_recording.php?code=ABCD2345&enabled=0");
    EXPECT_EQ(paths[2], "send_restart.php?code=ABCD2345&restart=1");

    loop().advance(1.0);
    EXPECT_TRUE(camera()->isRunning);
    loop().advance(2);
    paths = phone.requestPaths();
    ASSERT_EQ(paths.size(), 4u) << testing::PrintToString(paths);
    EXPECT_EQ(paths[3], "send_restart.php?code=ABCD2345&restart=0");
}

TEST_F(StreamVCTest, AFailedRestartPulseIsNotClosed) {
    // With send_restart.php failing, the restart=0 request that would close the pulse is never
    // made, even after 6 s.
    transport->respond("send_restart.php", {.statusCode = 500});
    openPublishingScreen();
    network->setStatus(net::NetworkStatus::ReachableViaWWAN);
    loop().runUntilIdle();
    loop().advance(3 + 2 + 1);
    EXPECT_EQ(countOf(phone.requestPaths(), "send_restart.php"), 1u);
}

TEST_F(StreamVCTest, ANetworkChangeWhileCaptureIsOffDoesNothing) {
    // A network change before capture has started is ignored: no requests, no pulse, and only the
    // socket of the load's own start appears.
    openScreen();  // capture switches on only after the start delay
    transport->clear();
    network->setStatus(net::NetworkStatus::NotReachable);
    loop().runUntilIdle();
    EXPECT_TRUE(phone.requestPaths().empty());
    loop().advance(3 + 1.0);
    EXPECT_EQ(countOf(phone.requestPaths(), "send_restart.php"), 0u);
    EXPECT_EQ(parts.sockets.size(), 1u);  // only the load's own start
}

TEST_F(StreamVCTest, TheReconnectCheckRestartsOnEveryTickOfMinuteFiftyFive) {
    // Without this switch the check does nothing, as TheReconnectCheckWaitsForTheServiceSwitch
    // shows.
    settings().setUseReconnectStreamTimer(true);
    // Open at 10:54:45 so the 20 s checks fall on 10:55:05, :25, :45 and 10:56:05.
    loop().advance(secondsUntilLocal(10, 54, 45));
    openPublishingScreen();
    auto starts = [&] { return countOf(phone.requestPaths(), "send_recording.php"); };
    ASSERT_EQ(starts(), 1u);
    // Nineteen seconds lands on 10:55:05 as the trailing comment says, so opening the publishing
    // screen has already used one second.
    loop().advance(20 - 1.0);  // 10:55:05
    EXPECT_EQ(starts(), 2u);
    EXPECT_FALSE(camera()->isRunning);
    loop().advance(20);  // 10:55:25
    EXPECT_EQ(starts(), 3u);
    loop().advance(20);  // 10:55:45
    EXPECT_EQ(starts(), 4u);
    loop().advance(20);  // 10:56:05
    // At 10:56:05 the minute is past 55, so no fourth restart; capture has resumed with the same
    // camera.
    EXPECT_EQ(starts(), 4u);
    EXPECT_TRUE(camera()->isRunning);
    EXPECT_EQ(parts.cameras.size(), 1u);
}

TEST_F(StreamVCTest, TheReconnectCheckWaitsForTheServiceSwitch) {
    loop().advance(secondsUntilLocal(10, 54, 45));
    openPublishingScreen();
    // Three checks fall inside minute 55, yet with the service switch off none restarts.
    loop().advance(3 * 20);
    EXPECT_EQ(countOf(phone.requestPaths(), "send_recording.php"), 1u);
}

TEST_F(StreamVCTest, LeavingStopsEverythingAndReleasesTheScreen) {
    // The push service is set up so that leaving has a push translation to delete.
    sys::PushService::shared().initialize("app", nlohmann::json::object(), nullptr, {});
    loop().runUntilIdle();
    // Every timer of the screen armed: the info poll, the reconnect check due in minute 55, HD's end.
    settings().setUseUpdateInfoTimer(true);
    settings().setUseReconnectStreamTimer(true);
    loop().advance(secondsUntilLocal(10, 54, 45));
    openPublishingScreen();
    postMqttInfo({{"hd", 1}});
    loop().advance(1.0);
    // The MQTT stream is opened and given a server reply so the client counts as connected before
    // leaving.
    streams.last().completeOpen();
    streams.last().deliver(std::string{0x20, 0x02, 0x00, 0x00});
    loop().runUntilIdle();
    ASSERT_TRUE(mqtt->isConnected());
    // Taking the written bytes empties the buffer, so the check below only sees what leaving
    // writes.
    streams.last().takeWritten();

    leave();
    EXPECT_FALSE(camera()->isRunning);
    EXPECT_EQ(socket()->stops, 1);
    EXPECT_FALSE(mqtt->isRunning());
    // Leaving publishes the camera as offline before MQTT stops.
    EXPECT_NE(streams.last().written.find(R"("online":0)"), std::string::npos);
    EXPECT_EQ(countOf(phone.requestPaths(), "push/delete_push_translation.php"), 1u);
    EXPECT_TRUE(phone.journalHas("cam_push_translation_del"));
    EXPECT_FALSE(ui::Device::current().isGeneratingDeviceOrientationNotifications());

    loop().advance(ui::NavigationController::kTransitionDuration);
    EXPECT_EQ(navigation->topViewController(), home);
    // The screen's timers are over: no poll, no HD or dim request, no restart, and the clock stands.
    transport->clear();
    const auto clock = clockLabel()->text();
    // 700 s covers the 10 s poll, HD's 300 s end and the checks of minute 55; none may fire, and
    // the clock label must not tick.
    loop().advance(700);
    EXPECT_TRUE(phone.requestPaths().empty()) << testing::PrintToString(phone.requestPaths());
    EXPECT_EQ(clockLabel()->text(), clock);
    std::weak_ptr<StreamVC> released = screen;
    screen.reset();
    // Ten seconds lets the short delayed steps run and drop their hold, after which no reference
    // to the screen remains.
    loop().advance(10);  // short delayed steps hold the screen until they have run
    EXPECT_TRUE(released.expired());
}

TEST_F(StreamVCTest, NothingStartsAfterLeavingDuringTheDelayedSteps) {
    // Leaving lands inside the one second start delay and the later delayed steps.
    openScreen();
    leave();
    loop().advance(10);
    // No publishing start, no rebuilt session, no torch step, no QR intro on the left screen.
    EXPECT_TRUE(parts.sockets.empty());
    EXPECT_EQ(parts.cameras.size(), 1u);
    EXPECT_EQ(screen->presentedViewController(), nullptr);
    EXPECT_EQ(home->presentedViewController(), nullptr);
    EXPECT_FALSE(phone.journalHas("cam_torch_off"));
}

TEST_F(StreamVCTest, NoRestartAfterLeavingDuringANetworkRestart) {
    openPublishingScreen();
    // Leaving lands inside the three second wait of the network restart.
    network->setStatus(net::NetworkStatus::NotReachable);
    loop().runUntilIdle();
    leave();
    transport->clear();
    loop().advance(3 + 1.0 + 1);
    // After 5 s neither a new socket, a pulse nor a new camera appears.
    EXPECT_EQ(parts.sockets.size(), 1u);
    EXPECT_EQ(countOf(phone.requestPaths(), "send_restart.php"), 0u);
    EXPECT_EQ(parts.cameras.size(), 1u);
}
