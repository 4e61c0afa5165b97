/*
 * Drives YMStreamRTMPSocket against local servers and checks both what reaches the wire and what
 * the delegate hears. RtmpSocketTest opens a socket on an RtmpSink or a TalkativeRtmpServer, feeds
 * it timed frames and waits on the test loop. The tests move the loop's clock by hand to fire
 * reconnect timers and deadlines. Expected bodies are built byte by byte with Amf and the FLV
 * helpers, then compared with the sink's recorded messages, filtered by connection or type.
 * SocketReports collects statuses, errors, buffer states and statistics. TearDown stops any open
 * socket and waits for a fresh Stopped report before the socket is released.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>

#include "RtmpSocketFixture.h"
#include "TalkativeRtmpServer.h"
#include "camera/publish/LiveSessionNotification.h"
#include "camera/publish/YMStreamRTMPSocket.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Queue.h"
#include "tests/support/ManualClockTest.h"
#include "tests/support/RtmpSink.h"

namespace {

using Message = RtmpSink::Message;

// Message type ids as recorded in Message::type for audio, video and data messages.
constexpr int kAudio = 8;
constexpr int kVideo = 9;
constexpr int kData = 18;

// AMF0 as the metadata is expected to look on the wire.
class Amf {
public:
    // An AMF0 string is marker 0x02 followed by the same length-prefixed text as a key.
    Amf& string(const std::string& text) {
        bytes.push_back(0x02);
        return key(text);
    }
    // Used for property names and string payloads alike: a two-byte big-endian length, then the
    // bytes, with no type marker.
    Amf& key(const std::string& text) {
        bytes.push_back(static_cast<uint8_t>(text.size() >> 8));
        bytes.push_back(static_cast<uint8_t>(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
        return *this;
    }
    // Key, marker 0x00, then the double's IEEE bits most significant byte first whatever the host
    // order, so 0 comes out as eight zero bytes.
    Amf& number(const std::string& name, double value) {
        key(name);
        bytes.push_back(0x00);
        uint64_t raw;
        std::memcpy(&raw, &value, sizeof raw);
        for (int shift = 56; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(raw >> shift));
        return *this;
    }
    Amf& text(const std::string& name, const std::string& value) {
        key(name);
        return string(value);
    }
    Amf& boolean(const std::string& name, bool value) {
        key(name);
        bytes.push_back(0x01);
        bytes.push_back(value ? 1 : 0);
        return *this;
    }
    Amf& objectStart() {
        bytes.push_back(0x03);
        return *this;
    }
    // An empty key (two zero bytes) followed by the end marker 0x09 closes the object.
    Amf& objectEnd() {
        bytes.insert(bytes.end(), {0x00, 0x00, 0x09});
        return *this;
    }
    std::vector<uint8_t> bytes;
};

std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

std::vector<uint8_t> bigEndian(uint32_t value, int bytes) {
    std::vector<uint8_t> out;
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
    return out;
}

// Video tag body for the AVC sequence header: key/AVC byte, packet type 0, zero composition time,
// version 1, then profile, compatibility and level copied from kTestSps bytes 1 to 3, then 0xFF
// and 0xE1. The SPS and one PPS follow, each behind a two-byte length.
std::vector<uint8_t> avcSequenceHeader() {
    return concat({{0x17, 0x00, 0x00, 0x00, 0x00, 0x01, kTestSps[1], kTestSps[2], kTestSps[3], 0xFF, 0xE1},
                   bigEndian(static_cast<uint32_t>(kTestSps.size()), 2),
                   kTestSps,
                   {0x01},
                   bigEndian(static_cast<uint32_t>(kTestPps.size()), 2),
                   kTestPps});
}

// 0x17 for key pictures and 0x27 otherwise, packet type 1, zero composition time, then all of
// frame.data behind a single four-byte length.
std::vector<uint8_t> videoBody(const YMVideoFrame& frame) {
    return concat({{static_cast<uint8_t>(frame.isKeyFrame ? 0x17 : 0x27), 0x01, 0x00, 0x00, 0x00},
                   bigEndian(static_cast<uint32_t>(frame.data.size()), 4),
                   frame.data});
}

// Header byte 0xAF, packet type 1, then the raw data; kAacSequenceHeader below uses packet type 0
// instead.
std::vector<uint8_t> audioBody(const YMAudioFrame& frame) { return concat({{0xAF, 0x01}, frame.data}); }

const std::vector<uint8_t> kAacSequenceHeader = {0xAF, 0x00, 0x12, 0x10};

// Keeps the sink's order, so index 0 is that connection's first message.
std::vector<Message> ofConnection(const std::vector<Message>& messages, int connection) {
    std::vector<Message> picked;
    for (auto& m : messages) {
        if (m.connection == connection) picked.push_back(m);
    }
    return picked;
}

std::vector<Message> ofType(const std::vector<Message>& messages, int type) {
    std::vector<Message> picked;
    for (auto& m : messages) {
        if (m.type == type) picked.push_back(m);
    }
    return picked;
}

class RtmpSocketTest : public ManualClockTest {
protected:
    // Stops are counted before stop() so the wait needs a new Stopped report even if the test
    // already stopped the socket; the reset comes only after that report.
    void TearDown() override {
        if (socket) {
            size_t stops = reports->count(YMLiveStateStopped);
            socket->stop();
            loop().runUntil([&] { return reports->count(YMLiveStateStopped) > stops; }, 10);
            socket.reset();
        }
        ManualClockTest::TearDown();
    }

    // interval and count go to create unchanged; 0 for the count falls back to the defaults, as
    // the construction test shows for -2.
    void open(const std::string& url, int64_t interval = 0, int64_t count = 0, bool withVideo = true) {
        socket = YMStreamRTMPSocket::create(testStreamInfo(url, withVideo), interval, count);
        socket->setDelegate(reports);
        socket->start();
    }

    bool waitFor(const std::function<bool()>& condition, double seconds = 10) {
        return loop().runUntil(condition, seconds);
    }

    bool waitForConnectedCount(size_t n) {
        // Both sides must agree: the delegate reported Connected n times and the sink saw n
        // publishes start.
        return waitFor([&] { return reports->count(YMLiveStateConnected) >= n && sink.publishesStarted() >= int(n); });
    }

    // Sound every 23 ms and a picture every 33 ms (a key picture every tenth), stamped from `next`.
    void feed(int frames) {
        // Interleaves by stamp, with sound first on a tie: sound 0, picture 0 (key), sound 23,
        // picture 33, sound 46, picture 66, sound 69 and so on. Sound sizes cycle through 20 to 24
        // bytes.
        for (int i = 0; i < frames; ++i) {
            if (nextSound <= nextPicture) {
                socket->sendFrame(testSound(nextSound, 20 + (nextSound / 23) % 5));
                nextSound += 23;
            } else {
                socket->sendFrame(testPicture(nextPicture, pictures++ % 10 == 0));
                nextPicture += 33;
            }
        }
    }

    // Feeds frames until the socket has noticed a lost connection and scheduled an attempt. A
    // stalled server costs a send timeout and a bounded goodbye first: allow for a loaded machine.
    bool feedUntilReconnectScheduled(size_t frameSize = 0) {
        return waitFor([&] {
            // A nonzero frameSize sends large non-key pictures to fill a stalled server's kernel
            // buffers; otherwise each check feeds one ordinary frame.
            if (frameSize) {
                socket->sendFrame(testPicture(nextPicture, false, frameSize));
                nextPicture += 33;
            } else {
                feed(1);
            }
            return socket->isReconnectScheduled();
        }, 30);
    }

    RtmpSink sink;
    std::shared_ptr<SocketReports> reports = std::make_shared<SocketReports>();
    std::shared_ptr<YMStreamRTMPSocket> socket;
    uint64_t nextSound = 0;
    uint64_t nextPicture = 0;
    int pictures = 0;
};

TEST_F(RtmpSocketTest, ConstructionNeedsAStreamAndDefaultsTheReconnectRules) {
    // A null stream must throw invalid_argument with exactly this text.
    try {
        YMStreamRTMPSocket::create(nullptr);
        FAIL() << "no exception";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "YMStreamRtmpSocket init error: stream is nil");
    }
    // Interval 0 and count -2 fall back to 3 and 5, while positive values, even 10000, are kept.
    auto defaults = YMStreamRTMPSocket::create(testStreamInfo("rtmp://127.0.0.1/live/x"), 0, -2);
    EXPECT_EQ(defaults->reconnectInterval(), 3);
    EXPECT_EQ(defaults->reconnectCount(), 5);
    auto camera = YMStreamRTMPSocket::create(testStreamInfo("rtmp://127.0.0.1/live/x"), 4, 10000);
    EXPECT_EQ(camera->reconnectInterval(), 4);
    EXPECT_EQ(camera->reconnectCount(), 10000);
}

class RtmpSocketMetadataTest : public RtmpSocketTest, public testing::WithParamInterface<bool> {};

TEST_P(RtmpSocketMetadataTest, MetadataIsTheFirstMessageOnItsOwnChunkStream) {
    // true for a camera stream and false for audio-only talk-back. The audio-only metadata still
    // names avc1 but zeroes the width, height, video rate and frame rate.
    bool withVideo = GetParam();
    open(sink.url("meta"), 0, 0, withVideo);
    ASSERT_TRUE(waitFor([&] { return !sink.media().empty(); }));
    EXPECT_EQ(reports->statuses(), (std::vector<uint64_t>{YMLiveStateConnecting, YMLiveStateConnected}));

    Message metadata = sink.media().front();
    EXPECT_EQ(metadata.type, kData);
    // Metadata comes first, on chunk stream 3 with a full header at stamp 0 on message stream 1.
    EXPECT_EQ(metadata.chunkStream, 3);
    EXPECT_EQ(metadata.headerType, 0);
    EXPECT_EQ(metadata.timestamp, 0u);
    EXPECT_EQ(metadata.streamId, 1);
    Amf expected;
    expected.string("@setDataFrame").string("onMetaData").objectStart();
    expected.number("duration", 0).number("fileSize", 0);
    expected.number("width", withVideo ? 1280 : 0).number("height", withVideo ? 720 : 0);
    expected.text("videocodecid", "avc1");
    expected.number("videodatarate", withVideo ? 1400 : 0).number("framerate", withVideo ? 30 : 0);
    expected.text("audiocodecid", "mp4a");
    expected.number("audiodatarate", 128).number("audiosamplerate", 44100).number("audiosamplesize", 16);
    expected.boolean("stereo", true).text("encoder", "Zorvik YMStreamRTMPSocket 1.0").objectEnd();
    EXPECT_EQ(metadata.body, expected.bytes);
}

INSTANTIATE_TEST_SUITE_P(CameraAndTalkBack, RtmpSocketMetadataTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("WithVideo") : std::string("AudioOnly");
                         });

TEST_F(RtmpSocketTest, SequenceHeadersGoOutAndTheirFramesFollowThem) {
    open(sink.url("headers"));
    ASSERT_TRUE(waitForConnectedCount(1));

    auto key = testPicture(0, true, 300);
    auto sound0 = testSound(0, 10);
    auto sound23 = testSound(23, 11);
    auto picture33 = testPicture(33, false, 200);
    auto sound46 = testSound(46, 12);
    auto bigKey = testPicture(66, true, 20000);  // many chunks of 128 bytes
    for (auto frame : std::vector<std::shared_ptr<YMFrame>>{key, sound0, sound23, picture33, sound46, bigKey}) {
        socket->sendFrame(frame);
    }
    for (uint64_t t = 100; t < 105; ++t) socket->sendFrame(testSound(t));  // push the rest out of the window
    // Nine messages: the metadata plus the eight listed below.
    ASSERT_TRUE(waitFor([&] { return sink.media().size() >= 9; }));

    struct Expected {
        int type;
        uint32_t timestamp;
        int headerType;
        std::vector<uint8_t> body;
    };
    // The first key picture leads, so the AVC header and that picture come first, then the AAC
    // header and the sounds. Audio after its header uses header type 1, while each video message
    // keeps type 0, all on chunk stream 4.
    std::vector<Expected> expected = {
        {kVideo, 0, 0, avcSequenceHeader()},
        {kVideo, 0, 0, videoBody(*key)},  // the key picture that carried the parameter sets
        {kAudio, 0, 0, kAacSequenceHeader},  // 4 bytes: large header
        {kAudio, 0, 1, audioBody(*sound0)},
        {kAudio, 23, 1, audioBody(*sound23)},
        {kVideo, 33, 0, videoBody(*picture33)},
        {kAudio, 46, 1, audioBody(*sound46)},
        {kVideo, 66, 0, videoBody(*bigKey)},
    };
    auto media = sink.media();
    ASSERT_EQ(media[0].type, kData);
    for (size_t i = 0; i < expected.size(); ++i) {
        const Message& m = media[i + 1];
        SCOPED_TRACE("message " + std::to_string(i + 1));
        EXPECT_EQ(m.type, expected[i].type);
        EXPECT_EQ(m.timestamp, expected[i].timestamp);
        EXPECT_EQ(m.headerType, expected[i].headerType);
        EXPECT_EQ(m.chunkStream, 4);
        EXPECT_EQ(m.streamId, 1);
        EXPECT_EQ(m.body, expected[i].body);
    }
}

TEST_F(RtmpSocketTest, APictureWithoutParameterSetsCannotOpenTheStream) {
    open(sink.url("noparams"));
    ASSERT_TRUE(waitForConnectedCount(1));
    // The first key picture lacks parameter sets and never goes out; the one at 33 opens the
    // stream, so its sequence header and itself are the first two video messages.
    socket->sendFrame(testPicture(0, true, 100, false));
    socket->sendFrame(testPicture(33, true, 100, true));
    for (uint64_t t = 100; t < 105; ++t) socket->sendFrame(testSound(t));
    ASSERT_TRUE(waitFor([&] { return ofType(sink.media(), kVideo).size() >= 2; }));

    auto video = ofType(sink.media(), kVideo);
    EXPECT_EQ(video[0].body, avcSequenceHeader());
    EXPECT_EQ(video[1].timestamp, 33u);
    EXPECT_EQ(video[1].body, videoBody(*testPicture(33, true, 100)));
}

TEST_F(RtmpSocketTest, AReconnectSendsTheHeadersAgainAndTimestampsGoOn) {
    open(sink.url("again"));
    ASSERT_TRUE(waitForConnectedCount(1));
    feed(40);
    ASSERT_TRUE(waitFor([&] { return ofConnection(sink.media(), 1).size() >= 30; }));
    uint32_t lastBeforeDrop = 0;
    // The largest stamp of the first connection, which the second connection's media stamps must
    // pass.
    for (auto& m : ofConnection(sink.media(), 1)) lastBeforeDrop = std::max(lastBeforeDrop, m.timestamp);

    // The socket notices the drop only when it sends, hence feeding until a reconnect is
    // scheduled; 3 s is the default interval.
    sink.dropConnections();
    ASSERT_TRUE(feedUntilReconnectScheduled());
    loop().advance(3);
    ASSERT_TRUE(waitForConnectedCount(2));
    ASSERT_TRUE(waitFor([&] {
        feed(1);
        auto second = ofConnection(sink.media(), 2);
        return ofType(second, kVideo).size() >= 3 && ofType(second, kAudio).size() >= 3;
    }));

    EXPECT_EQ(reports->statuses(), (std::vector<uint64_t>{YMLiveStateConnecting, YMLiveStateConnected,
                                                          YMLiveStateReconnecting, YMLiveStateConnected}));
    // The new connection starts over with metadata and both sequence headers at stamp 0, while the
    // media stamps continue past lastBeforeDrop instead of restarting.
    auto second = ofConnection(sink.media(), 2);
    EXPECT_EQ(second[0].type, kData);
    auto video = ofType(second, kVideo);
    EXPECT_EQ(video[0].body, avcSequenceHeader());
    EXPECT_EQ(video[0].timestamp, 0u);
    EXPECT_GT(video[1].timestamp, lastBeforeDrop);
    auto audio = ofType(second, kAudio);
    EXPECT_EQ(audio[0].body, kAacSequenceHeader);
    EXPECT_EQ(audio[0].timestamp, 0u);
    EXPECT_GT(audio[1].timestamp, lastBeforeDrop);
}

TEST_F(RtmpSocketTest, GivesUpWithError205WhenTheReconnectRequestsAreUsedUp) {
    sink.setMode(RtmpSink::Mode::Refuse);
    open(sink.url("refused"), 0, 0);  // defaults: 3 s apart, 5 requests

    // Each request waits the full 3 s: at 2.5 s there is no new Reconnecting report, and by 3 s
    // there is exactly one more.
    for (size_t attempt = 1; attempt <= 5; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        ASSERT_TRUE(waitFor([&] { return socket->isReconnectScheduled(); }));
        loop().advance(2.5);
        EXPECT_EQ(reports->count(YMLiveStateReconnecting), attempt - 1);
        loop().advance(0.5);
        ASSERT_TRUE(waitFor([&] { return reports->count(YMLiveStateReconnecting) == attempt; }));
    }
    // The sixth request has no attempt left: n + 1 = 6 is past the count of 5, so "reached" must
    // be read as "at least".
    ASSERT_TRUE(waitFor([&] { return !reports->errors().empty(); }));
    EXPECT_EQ(reports->errors(), (std::vector<uint64_t>{205}));
    EXPECT_EQ(reports->statuses().back(), YMLiveStateError);
    loop().runUntilIdle();
    EXPECT_FALSE(socket->isReconnectScheduled());
    // The first connect and the five attempts make six accepted connections.
    EXPECT_EQ(sink.connectionsAccepted(), 6);
}

TEST_F(RtmpSocketTest, ASuccessfulReconnectDoesNotResetTheCount) {
    // Interval 1 s and two requests. Both reconnects succeed, yet the third drop ends in 205 after
    // only two Reconnecting reports, since a success does not restore the count.
    open(sink.url("count"), 1, 2);
    ASSERT_TRUE(waitForConnectedCount(1));
    for (size_t reconnect = 1; reconnect <= 2; ++reconnect) {
        sink.dropConnections();
        ASSERT_TRUE(feedUntilReconnectScheduled());
        loop().advance(1);
        ASSERT_TRUE(waitForConnectedCount(reconnect + 1));
    }
    sink.dropConnections();
    ASSERT_TRUE(waitFor([&] {
        feed(1);
        return !reports->errors().empty();
    }));
    EXPECT_EQ(reports->errors(), (std::vector<uint64_t>{205}));
    EXPECT_EQ(reports->count(YMLiveStateReconnecting), 2u);
}

TEST_F(RtmpSocketTest, StopDuringAScheduledAttemptLeavesItNothingToDo) {
    sink.setMode(RtmpSink::Mode::Refuse);
    open(sink.url("stopped"));
    ASSERT_TRUE(waitFor([&] { return socket->isReconnectScheduled(); }));
    socket->stop();
    ASSERT_TRUE(waitFor([&] { return reports->count(YMLiveStateStopped) == 1; }));

    loop().advance(3);  // the attempt fires and hands itself to the send queue
    socket->stop();     // queued behind it: once this reports, the attempt has run
    ASSERT_TRUE(waitFor([&] { return reports->count(YMLiveStateStopped) == 2; }));
    // Each stop() reports Stopped, and the fired attempt made no connection: only the first
    // connect reached the sink.
    EXPECT_EQ(reports->statuses(),
              (std::vector<uint64_t>{YMLiveStateConnecting, YMLiveStateStopped, YMLiveStateStopped}));
    EXPECT_EQ(sink.connectionsAccepted(), 1);
}

TEST_F(RtmpSocketTest, AStalledServerLeadsToAReconnect) {
    sink.setMode(RtmpSink::Mode::Stall);
    open(sink.url("stall"));
    ASSERT_TRUE(waitForConnectedCount(1));

    // Once the kernel buffers are full a send waits; the send timeout ends it.
    ASSERT_TRUE(feedUntilReconnectScheduled(64 * 1024));
    // The sink serves again and the stalled connection is dropped, so the attempt after 3 s finds
    // a working server.
    sink.setMode(RtmpSink::Mode::Serve);
    sink.dropConnections();
    loop().advance(3);
    ASSERT_TRUE(waitForConnectedCount(2));
    EXPECT_EQ(reports->statuses(), (std::vector<uint64_t>{YMLiveStateConnecting, YMLiveStateConnected,
                                                          YMLiveStateReconnecting, YMLiveStateConnected}));
}

TEST_F(RtmpSocketTest, StopDoesNotWaitForASendBlockedOnAStalledServer) {
    sink.setMode(RtmpSink::Mode::Stall);
    open(sink.url("stallstop"));
    ASSERT_TRUE(waitForConnectedCount(1));
    // Frames pile up once the sender is stuck in a send.
    ASSERT_TRUE(waitFor([&] {
        socket->sendFrame(testPicture(nextPicture, false, 64 * 1024));
        nextPicture += 33;
        // Ten frames waiting in the buffer show the sender is stuck inside a send.
        return socket->buffer()->listCount() >= 10;
    }));

    auto before = std::chrono::steady_clock::now();
    socket->stop();
    ASSERT_TRUE(waitFor([&] { return reports->count(YMLiveStateStopped) == 1; }));
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
    // Without waking the send, stop would wait out the 2 s send timeout, and again for the
    // goodbye messages of the close (4 s): only that wait is the fault, however loaded the machine.
    EXPECT_LT(waited, 3.0);
    loop().runUntilIdle();
    // A stop during a blocked send schedules no reconnect and reports no error.
    EXPECT_FALSE(socket->isReconnectScheduled());
    EXPECT_TRUE(reports->errors().empty());
}

TEST_F(RtmpSocketTest, UrlsThatCarryLibrtmpOptionsOrEscapesAreRefused) {
    std::string target = sink.url("a");
    const std::vector<std::string> refused = {
        target + " app=live",      // librtmp would read an option after the blank
        target + "\ttcUrl=rtmp://127.0.0.1/x",
        target + "\\62",           // and decode this escape
        target + "\x01",
        target + "\x7f",
        target + "\n",
    };
    for (const auto& url : refused) {
        SCOPED_TRACE(testing::PrintToString(url));
        // Each refused URL schedules a reconnect without the sink accepting anything. Fresh
        // reports for each URL make the Stopped count start at zero.
        open(url);
        ASSERT_TRUE(waitFor([&] { return socket->isReconnectScheduled(); }));
        EXPECT_EQ(sink.connectionsAccepted(), 0);
        socket->stop();
        ASSERT_TRUE(waitFor([&] { return reports->count(YMLiveStateStopped) >= 1; }));
        socket.reset();
        reports = std::make_shared<SocketReports>();
    }
    // The same address without the extras is taken, also under a test host name, which our own
    // resolver keeps on loopback.
    open("rtmp://stream.zorvik.localhost:" + std::to_string(sink.port()) + "/live/a");
    ASSERT_TRUE(waitForConnectedCount(1));
}

TEST_F(RtmpSocketTest, AReconnectAttemptConnectsOffTheMainThreadAndWithinBounds) {
    sink.setMode(RtmpSink::Mode::NeverAccept);
    open(sink.url("silent"));
    // The handshake gets no answer: the receive timeout ends the connect.
    ASSERT_TRUE(waitFor([&] { return socket->isReconnectScheduled(); }, 6));

    auto before = std::chrono::steady_clock::now();
    loop().advance(3);  // the attempt fires, and waits for the server on the send queue
    double blocked = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
    // A connect on the main thread would hold it for the 2 s receive timeout of the handshake.
    EXPECT_LT(blocked, 2.0);
    ASSERT_TRUE(waitFor([&] { return reports->count(YMLiveStateReconnecting) == 1; }));
    EXPECT_EQ(sink.connectionsAccepted(), 0);
}

// A server that keeps sending something never lets a single read time out: the connect as a
// whole has 10 s to get its publish accepted, then fails, says why in the journal and is tried
// again like a refused one.
TEST_F(RtmpSocketTest, AServerThatKeepsTalkingWithoutAcceptingThePublishFailsAtTheDeadline) {
    using Trick = TalkativeRtmpServer::Trick;
    // One-second steps reach 4 about 3 s after the first, and 1.5 s bytes reach 3 after about 3 s;
    // both pass the 2 s read timeout.
    const struct Case {
        const char* name;
        Trick trick;
        int stepsOverTwoSeconds;  // steps sent once the trick has lasted longer than a read's timeout
    } cases[] = {
        {"a ping every second, connect never answered", Trick::pingWithoutAnswer, 4},
        {"an unreadable command every second", Trick::malformedCommands, 4},
        {"a 2 GiB chunk size, then a 16 MB message at 1 KB/s", Trick::hugeChunkSlowMessage, 4},
        {"the handshake's answer a byte every 1.5 s", Trick::dribbledHandshake, 3},
    };
    struct JournalEvents {
        // Records the event of each journal-only watchdog notification delivered on the main
        // queue; the destructor removes the observer before events is destroyed.
        JournalEvents() {
            base::NotificationCenter::defaultCenter().addObserver(
                this, LiveSessionNotification::kEncoderWatchdog, nullptr, base::Queue::main(),
                [this](const base::Notification& notification) {
                    if (notification.userInfo.value("journal_only", false)) events.push_back(notification.userInfo["event"]);
                });
        }
        ~JournalEvents() { base::NotificationCenter::defaultCenter().removeObserver(this); }
        std::vector<std::string> events;
    } journalEvents;
    auto& journal = journalEvents.events;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        journal.clear();
        reports = std::make_shared<SocketReports>();
        // Declared inside the loop, so each case gets a new server on its own port. Its destructor
        // joins the players only after the socket below has been released.
        TalkativeRtmpServer server(c.trick);
        open(server.url("talk"));
        // This wait is in wall time: the server must have talked past a read timeout while the
        // connect still has not failed.
        ASSERT_TRUE(waitFor([&] { return server.steps() >= c.stepsOverTwoSeconds; }, 15));
        EXPECT_EQ(reports->statuses(), (std::vector<uint64_t>{YMLiveStateConnecting}));
        EXPECT_FALSE(socket->isReconnectScheduled());

        // The deadline runs on the loop's clock. At 9.5 s nothing is scheduled within 0.3 s; at 10
        // s a reconnect follows, with one journal event naming the cause.
        loop().advance(9.5);
        EXPECT_FALSE(waitFor([&] { return socket->isReconnectScheduled(); }, 0.3)) << "failed before the deadline";
        loop().advance(0.5);
        ASSERT_TRUE(waitFor([&] { return socket->isReconnectScheduled(); }, 5));
        ASSERT_TRUE(waitFor([&] { return !journal.empty(); }, 5));
        EXPECT_EQ(journal, std::vector<std::string>{"rtmp_publish_not_accepted_within_10_s"});
        EXPECT_EQ(server.connectionsAccepted(), 1);

        // The default 3 s interval brings a second connection, reported as Reconnecting with no
        // error, like a refused connect.
        loop().advance(3);
        ASSERT_TRUE(waitFor([&] { return server.connectionsAccepted() == 2; }));
        EXPECT_EQ(reports->statuses(), (std::vector<uint64_t>{YMLiveStateConnecting, YMLiveStateReconnecting}));
        EXPECT_TRUE(reports->errors().empty());

        size_t stops = reports->count(YMLiveStateStopped);
        socket->stop();
        ASSERT_TRUE(waitFor([&] { return reports->count(YMLiveStateStopped) > stops; }));
        socket.reset();
    }
}

TEST_F(RtmpSocketTest, ThePeerGoingAwayDoesNotEndTheProcess) {
    // The threadsafe style runs the block in a child process, so the child's default SIGPIPE
    // cannot end the parent. _Exit skips teardown, and exit codes 2 and 3 tell which wait failed.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::signal(SIGPIPE, SIG_DFL);  // as in a process that never changed it
            open(sink.url("pipe"));
            if (!waitForConnectedCount(1)) std::_Exit(2);
            feed(20);
            sink.dropConnections();
            std::_Exit(feedUntilReconnectScheduled() ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(RtmpSocketTest, BufferPressureReachesTheDelegate) {
    open(sink.url("pressure"));
    socket->sendFrame(testSound(0));  // the first frame starts the buffer's sampling
    loop().advance(4);                // five samples, all of an empty send list
    EXPECT_EQ(reports->bufferStates(), (std::vector<uint64_t>{2}));
}

TEST_F(RtmpSocketTest, StatisticsCountTheFramesOfEachSecond) {
    open(sink.url("stats"));
    ASSERT_TRUE(waitForConnectedCount(1));
    feed(25);  // 20 leave the window: the first closes the initial window at once
    ASSERT_TRUE(waitFor([&] { return sink.media().size() >= 1 + 2 + 20; }));
    // The first frame closed the initial window, so exactly one statistics report exists so far.
    ASSERT_EQ(reports->debugInfos().size(), 1u);

    loop().advance(1.0);
    feed(1);  // the next frame sent closes the window of the 19 before it
    ASSERT_TRUE(waitFor([&] { return reports->debugInfos().size() == 2; }));
    auto window = reports->debugInfos().back();
    // The window counts only frames since the previous report, while totalFrame keeps counting
    // across windows.
    EXPECT_EQ(window->currentCapturedAudioCount + window->currentCapturedVideoCount, 19);
    EXPECT_EQ(window->totalFrame, 21);
    EXPECT_EQ(window->streamId, "TESTCODE");
    EXPECT_EQ(window->uploadUrl, sink.url("stats"));
    EXPECT_TRUE(window->isRtmp);
}

}  // namespace
