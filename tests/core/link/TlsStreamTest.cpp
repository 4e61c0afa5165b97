/*
 * Exercises TlsStream against a local test broker. StreamProbe opens a stream and records every
 * event. It queues outgoing bytes until the stream reports space, and feeds incoming bytes through
 * MqttFrameParser into whole MQTT frames. The tests send a CONNECT whose password is the SHA-1 hex
 * of code plus salt, then run the fixture's loop until a frame or an end arrives. They check the
 * ConnAck code, the order of events and the error text; the BrokerTest fixture supplies the loop,
 * the broker, its host, its port and its CA files.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/link/MqttPackets.h"
#include "platform/base/Crypto.h"
#include "platform/net/TlsStream.h"
#include "tests/core/link/BrokerFixture.h"

namespace {

using Event = net::ByteStream::Event;

// Drives one TlsStream the way a client would: sends what it is given once open, reads every
// frame that arrives, and keeps the events.
struct StreamProbe {
    std::shared_ptr<net::TlsStream> stream;
    std::vector<Event> events;
    // Whole frames in arrival order; a frame split across reads appears only once the parser has
    // all its bytes.
    std::vector<MqttFrame> frames;
    // Bytes not yet accepted by the stream, kept so that a send before the handshake finishes is
    // delayed rather than lost.
    std::string toSend;
    MqttFrameParser parser;

    // The handler is installed before open() so that OpenCompleted is recorded. The handler
    // captures this, so the probe must keep its address for as long as the stream can call it; the
    // destructor closes the stream for that reason.
    StreamProbe(const std::string& host, int port) : stream(net::TlsStream::create({.host = host, .port = port})) {
        stream->setEventHandler([this](Event event) { handle(event); });
        stream->open();
    }
    ~StreamProbe() { stream->close(); }

    void handle(Event event) {
        events.push_back(event);
        // Space after the handshake or after a full buffer is the moment to retry queued bytes.
        if (event == Event::HasSpaceAvailable) flush();
        if (event != Event::HasBytesAvailable) return;
        uint8_t chunk[4096];
        // Reads until the stream has nothing left or a read returns 0 or less, then drains every
        // complete frame the parser now holds.
        while (stream->hasBytesAvailable()) {
            long count = stream->read(chunk, sizeof chunk);
            if (count <= 0) break;
            parser.append(chunk, static_cast<size_t>(count));
        }
        MqttFrame frame;
        while (parser.next(frame) == MqttFrameParser::Result::Frame) frames.push_back(frame);
    }

    void send(const std::string& bytes) {
        toSend += bytes;
        flush();
    }

    void flush() {
        // Erases only what each write accepted, so a partial write keeps the rest queued in order.
        // A write of 0 or less stops the loop until the next HasSpaceAvailable.
        while (!toSend.empty() && stream->hasSpaceAvailable()) {
            long written = stream->write(reinterpret_cast<const uint8_t*>(toSend.data()), toSend.size());
            if (written <= 0) break;
            toSend.erase(0, static_cast<size_t>(written));
        }
    }

    bool saw(Event event) const { return std::find(events.begin(), events.end(), event) != events.end(); }
    // The stream counts as ended when an error or an end-of-stream event has occurred.
    bool ended() const { return saw(Event::ErrorOccurred) || saw(Event::EndEncountered); }
};

class TlsStreamTest : public BrokerTest {
protected:
    static constexpr const char* kCode = "TL5C0DE1";

    void SetUp() override {
        BrokerTest::SetUp();
        ASSERT_TRUE(broker().addCameraCode(kCode, kSalt));
    }

    // The client id is the code plus "-m-1", the user name is the code, and the password is
    // sha1Hex(code + salt). Only the salt registered in SetUp makes the broker accept the login.
    static std::string connectWithSalt(const std::string& salt) {
        return MqttPacket::connect(
            {.clientId = std::string(kCode) + "-m-1", .userName = kCode, .password = base::crypto::sha1Hex(kCode + salt)});
    }
};

TEST_F(TlsStreamTest, MqttLoginOverVerifiedTls) {
    StreamProbe probe(kBrokerHost, broker().port());
    probe.send(connectWithSalt(kSalt));  // queued until the handshake is done
    // Waits up to 10 seconds for the first frame or an end. The checks then require that
    // OpenCompleted came first, that exactly one ConnAck with code 0 arrived, and that the stream
    // is still open.
    ASSERT_TRUE(loop().runUntil([&] { return !probe.frames.empty() || probe.ended(); }, 10));
    EXPECT_EQ(probe.events.front(), Event::OpenCompleted);
    ASSERT_EQ(probe.frames.size(), 1u);
    EXPECT_EQ(probe.frames[0].type(), MqttPacket::ConnAck);
    EXPECT_EQ(mqttConnAckCode(probe.frames[0]), 0);
    EXPECT_FALSE(probe.ended());
}

// A wrong password is expected to get ConnAck code 5 followed by the stream's end, after which
// even a zero-length read returns -1.
TEST_F(TlsStreamTest, WrongSaltGetsConnAck5AndTheEndOfTheStream) {
    StreamProbe probe(kBrokerHost, broker().port());
    probe.send(connectWithSalt("not-the-salt"));
    ASSERT_TRUE(loop().runUntil([&] { return probe.ended(); }, 10));
    ASSERT_EQ(probe.frames.size(), 1u);
    EXPECT_EQ(mqttConnAckCode(probe.frames[0]), 5);
    EXPECT_EQ(probe.stream->read(nullptr, 0), -1);
}

// Connecting by IP address must still complete the open, which requires the certificate to match
// that address. The error text is printed when it does not.
TEST_F(TlsStreamTest, AnIpAddressIsCheckedAgainstTheCertificateToo) {
    StreamProbe probe("127.0.0.1", broker().port());
    ASSERT_TRUE(loop().runUntil([&] { return probe.saw(Event::OpenCompleted) || probe.ended(); }, 10));
    EXPECT_TRUE(probe.saw(Event::OpenCompleted)) << probe.stream->errorText();
}

// A connection that cannot be made or trusted ends in one error event, with the reason.
TEST_F(TlsStreamTest, AnUntrustedOrRefusedConnectionIsOneErrorWithItsReason) {
    // Each case is one way the connection fails, with the text its error must contain.
    const struct {
        const char* name;
        std::string host;
        bool brokersPort;  // else port 1, where nothing listens
        bool unrelatedCa;
        const char* reason;
    } cases[] = {
        {"a host name the certificate does not carry", "other.zorvik.localhost", true, false, "hostname mismatch"},
        {"a certificate from an unknown CA", kBrokerHost, true, true, "certificate verify failed"},
        {"a refused connection", kBrokerHost, false, false, "refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Sets kExtraCaFile for each case, to the broker's own CA or to an unrelated one. The
        // refused and mismatched cases therefore fail for their own reason and not for trust.
        base::Config::shared().set(base::ConfigKey::kExtraCaFile,
                                   c.unrelatedCa ? broker().unrelatedCaFile() : broker().caFile());
        StreamProbe probe(c.host, c.brokersPort ? broker().port() : 1);
        ASSERT_TRUE(loop().runUntil([&] { return probe.ended(); }, 10));
        // Exactly one event is expected: no OpenCompleted before the error and nothing after it.
        EXPECT_EQ(probe.events, std::vector<Event>{Event::ErrorOccurred});
        EXPECT_NE(probe.stream->errorText().find(c.reason), std::string::npos) << probe.stream->errorText();
        EXPECT_FALSE(probe.stream->hasSpaceAvailable());
    }
}

// Closing right after open and then running the loop for 0.3 s must yield no event at all, not
// even OpenCompleted.
TEST_F(TlsStreamTest, NoEventsAfterClose) {
    StreamProbe probe(kBrokerHost, broker().port());
    probe.stream->close();
    loop().runFor(0.3);
    EXPECT_TRUE(probe.events.empty());
}

}  // namespace
