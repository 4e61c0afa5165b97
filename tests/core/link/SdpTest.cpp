/*
 * Checks the Sdp parser with table-driven cases. Each text is parsed, its first video section is
 * fetched, and then preferEncoding or leadsWithEncoding is called on it. For offers, text() is
 * then compared with the expected output. The offer cases fix how the first video m= line's
 * payload list is reordered: each H.264 payload is followed by the rtx payloads whose apt names
 * it. The round-trip cases fix that text() gives back the input byte for byte, and that only an m=
 * line at the start of a CRLF-split line opens a section.
 */
#include "core/link/Sdp.h"

#include <gtest/gtest.h>

namespace {

// Session-level lines with no m= line, so they open no section; the offers below prepend them to
// the media sections.
const std::string kSessionHead =
    "v=0\r\n"
    "o=- 4611731400430051336 2 IN IP4 127.0.0.1\r\n"
    "s=-\r\n"
    "t=0 0\r\n"
    "a=group:BUNDLE 0 1\r\n"
    "a=msid-semantic: WMS qz_stream0\r\n";

// An audio section placed ahead of the video one, so firstVideoSection has to skip it and the
// video section must not see its rtpmap for payload 111.
const std::string kAudioSection =
    "m=audio 9 UDP/TLS/RTP/SAVPF 111 63\r\n"
    "c=IN IP4 0.0.0.0\r\n"
    "a=candidate:1 1 udp 2122260223 127.0.0.1 50412 typ host generation 0\r\n"
    "a=ice-ufrag:Xr2n\r\n"
    "a=ice-pwd:0qPq7bTGEYvYAJIV5ctZxN2v\r\n"
    "a=setup:actpass\r\n"
    "a=mid:0\r\n"
    "a=recvonly\r\n"
    "a=rtcp-mux\r\n"
    "a=rtpmap:111 opus/48000/2\r\n"
    "a=fmtp:111 minptime=10;useinbandfec=1\r\n"
    "a=rtpmap:63 red/48000/2\r\n"
    "a=fmtp:63 111/111\r\n";

// What a browser-like stack offers for received video: VP8, H.264 twice, RED and AV1, each with
// its retransmission payload, H.264 in the middle.
const std::string kBrowserVideoAttributes =
    "c=IN IP4 0.0.0.0\r\n"
    "a=mid:1\r\n"
    "a=recvonly\r\n"
    "a=rtcp-mux\r\n"
    "a=rtpmap:96 VP8/90000\r\n"
    "a=rtcp-fb:96 nack\r\n"
    "a=rtpmap:97 rtx/90000\r\n"
    "a=fmtp:97 apt=96\r\n"
    "a=rtpmap:102 H264/90000\r\n"
    "a=rtcp-fb:102 nack pli\r\n"
    "a=fmtp:102 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42001f\r\n"
    "a=rtpmap:103 rtx/90000\r\n"
    "a=fmtp:103 apt=102\r\n"
    "a=rtpmap:104 H264/90000\r\n"
    "a=fmtp:104 level-asymmetry-allowed=1;packetization-mode=0;profile-level-id=42001f\r\n"
    "a=rtpmap:105 rtx/90000\r\n"
    "a=fmtp:105 apt=104\r\n"
    "a=rtpmap:106 red/90000\r\n"
    "a=rtpmap:107 rtx/90000\r\n"
    "a=fmtp:107 apt=106\r\n"
    "a=rtpmap:45 AV1/90000\r\n"
    "a=rtpmap:46 rtx/90000\r\n"
    "a=fmtp:46 apt=45\r\n";

// The offer as GStreamer's webrtcbin writes it for a published camera: H.264 already first.
const std::string kWebrtcbinOffer =
    "v=0\r\n"
    "o=- 7183545939547040435 0 IN IP4 0.0.0.0\r\n"
    "s=-\r\n"
    "t=0 0\r\n"
    "a=ice-options:trickle\r\n"
    "a=group:BUNDLE video0\r\n"
    "m=video 9 UDP/TLS/RTP/SAVPF 96 97\r\n"
    "c=IN IP4 0.0.0.0\r\n"
    "a=setup:actpass\r\n"
    "a=mid:video0\r\n"
    "a=sendonly\r\n"
    "a=rtcp-mux\r\n"
    "a=rtpmap:96 H264/90000\r\n"
    "a=fmtp:96 packetization-mode=1;profile-level-id=42c01f;level-asymmetry-allowed=1\r\n"
    "a=rtpmap:97 rtx/90000\r\n"
    "a=fmtp:97 apt=96\r\n";

// Offers: the first video section's m= line after putting H.264 first, the rest as written.
TEST(SdpTest, PreferringH264MovesItsPayloadsAndTheirRepairPayloadsToTheFront) {
    // changed is what preferEncoding must return, and expected is the whole text afterwards; a
    // case that expects no reordering repeats the offer unchanged as expected.
    struct Case {
        const char* name;
        std::string offer;
        bool changed;
        std::string expected;
    };
    // Trace of the browser case: 102 and 104 are H.264, each followed by its rtx payload (103 with
    // apt=102, 105 with apt=104), giving 102 103 104 105; 96 97 106 107 45 46 then keep their
    // order. The webrtcbin case expects true although the text is unchanged, so the return reports
    // that H.264 was found, not that the line moved. The apt value is found even when other fmtp
    // parameters follow it.
    const std::vector<Case> cases = {
        {"browser offer: H.264 and its retransmissions first, the rest in their order",
         kSessionHead + kAudioSection + "m=video 9 UDP/TLS/RTP/SAVPF 96 97 102 103 104 105 106 107 45 46\r\n" +
             kBrowserVideoAttributes,
         true,
         kSessionHead + kAudioSection + "m=video 9 UDP/TLS/RTP/SAVPF 102 103 104 105 96 97 106 107 45 46\r\n" +
             kBrowserVideoAttributes},
        {"webrtcbin offer already leads with H.264", kWebrtcbinOffer, true, kWebrtcbinOffer},
        {"encoding names in any case, apt among other parameters",
         "v=0\r\n"
         "m=video 9 RTP/AVP 98 99 100\r\n"
         "a=rtpmap:98 VP9/90000\r\n"
         "a=rtpmap:99 h264/90000\r\n"
         "a=rtpmap:100 rtx/90000\r\n"
         "a=fmtp:100 apt=99;rtx-time=3000",
         true,
         "v=0\r\n"
         "m=video 9 RTP/AVP 99 100 98\r\n"
         "a=rtpmap:98 VP9/90000\r\n"
         "a=rtpmap:99 h264/90000\r\n"
         "a=rtpmap:100 rtx/90000\r\n"
         "a=fmtp:100 apt=99;rtx-time=3000"},
        {"only the first video section",
         "v=0\r\n"
         "m=video 9 RTP/AVP 96 102\r\n"
         "a=rtpmap:102 H264/90000\r\n"
         "m=video 9 RTP/AVP 96 102\r\n"
         "a=rtpmap:102 H264/90000\r\n",
         true,
         "v=0\r\n"
         "m=video 9 RTP/AVP 102 96\r\n"
         "a=rtpmap:102 H264/90000\r\n"
         "m=video 9 RTP/AVP 96 102\r\n"
         "a=rtpmap:102 H264/90000\r\n"},
        {"an H.264 rtpmap of another section does not count",
         "v=0\r\n"
         "m=video 9 RTP/AVP 96 102\r\n"
         "a=rtpmap:96 VP8/90000\r\n"
         "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n"
         "a=rtpmap:102 H264/90000\r\n",
         false,
         "v=0\r\n"
         "m=video 9 RTP/AVP 96 102\r\n"
         "a=rtpmap:96 VP8/90000\r\n"
         "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n"
         "a=rtpmap:102 H264/90000\r\n"},
        {"no H.264 offered",
         "v=0\r\nm=video 9 RTP/AVP 96 97\r\na=rtpmap:96 VP8/90000\r\na=rtpmap:97 rtx/90000\r\na=fmtp:97 apt=96\r\n",
         false,
         "v=0\r\nm=video 9 RTP/AVP 96 97\r\na=rtpmap:96 VP8/90000\r\na=rtpmap:97 rtx/90000\r\na=fmtp:97 apt=96\r\n"},
        {"an m= line without payload types",
         "v=0\r\nm=video 0 RTP/AVP\r\na=rtpmap:102 H264/90000\r\n", false,
         "v=0\r\nm=video 0 RTP/AVP\r\na=rtpmap:102 H264/90000\r\n"},
        {"an rtpmap line without a space names no payload",
         "v=0\r\nm=video 9 RTP/AVP 96 102\r\na=rtpmap:102\r\n", false,
         "v=0\r\nm=video 9 RTP/AVP 96 102\r\na=rtpmap:102\r\n"},
    };
    // Each case parses its own text. ASSERT_TRUE ends the test when no video section exists,
    // because video is dereferenced on the next line.
    for (const auto& c : cases) {
        auto sdp = Sdp::parse(c.offer);
        auto video = sdp.firstVideoSection();
        ASSERT_TRUE(video) << c.name;
        // The reordering must change only the m= line; text() is compared in full, so every
        // attribute line has to come back as written.
        EXPECT_EQ(video->preferEncoding("H264"), c.changed) << c.name;
        EXPECT_EQ(sdp.text(), c.expected) << c.name;
    }
}

// text() must reproduce the input exactly, including a missing final line break and the empty
// text. With LF-only breaks the whole text counts as one line, so its m=video is not at a line
// start and opens nothing, as with an m= that follows other text on a line.
TEST(SdpTest, TextIsKeptLineForLineAndOnlyMLinesOpenSections) {
    struct Case {
        const char* name;
        std::string text;
        bool hasVideo;
    };
    const std::vector<Case> cases = {
        {"audio only", kSessionHead + kAudioSection, false},
        {"no final line break", "v=0\r\nm=video 9 RTP/AVP 96\r\na=rtpmap:96 H264/90000", true},
        {"empty", "", false},
        {"lines broken by LF alone are one line", "v=0\nm=video 9 RTP/AVP 96\na=rtpmap:96 H264/90000\n", false},
        {"a video section opens only at the start of a line", "v=0\r\na=x m=video 9 RTP/AVP 96\r\n", false},
    };
    for (const auto& c : cases) {
        auto sdp = Sdp::parse(c.text);
        // firstVideoSection yields a pointer-like value that is null when no section starts with
        // m=video.
        EXPECT_EQ(sdp.firstVideoSection() != nullptr, c.hasVideo) << c.name;
        EXPECT_EQ(sdp.text(), c.text) << c.name;
    }
}

// Reads back the parsed parts of the browser offer. mediaLine is returned without its CRLF,
// payloadTypes are strings in m= line order, and rtpmapOf gives the text after the payload type's
// space.
TEST(SdpTest, AMediaSectionReadsItsPayloadTypesAndRtpmaps) {
    auto sdp = Sdp::parse(kSessionHead + kAudioSection + "m=video 9 UDP/TLS/RTP/SAVPF 96 97 102 103 104 105 106 107 45 46\r\n" +
             kBrowserVideoAttributes);
    auto video = sdp.firstVideoSection();
    ASSERT_TRUE(video);
    EXPECT_EQ(video->mediaLine(), "m=video 9 UDP/TLS/RTP/SAVPF 96 97 102 103 104 105 106 107 45 46");
    EXPECT_EQ(video->payloadTypes(),
              (std::vector<std::string>{"96", "97", "102", "103", "104", "105", "106", "107", "45", "46"}));
    EXPECT_EQ(video->rtpmapOf("102"), "H264/90000");
    EXPECT_EQ(video->rtpmapOf("45"), "AV1/90000");
    EXPECT_EQ(video->rtpmapOf("111"), std::nullopt);  // the audio section's
    // 10 is a prefix of 102 through 107, so the lookup has to match the whole payload type and not
    // a leading part of it.
    EXPECT_EQ(video->rtpmapOf("10"), std::nullopt);
}

// Answers: video is accepted only when the first payload type the answer picks is H.264.
TEST(SdpTest, AnAnswerLeadsWithH264WhenItsFirstVideoPayloadIsH264) {
    // leads is true only when the first payload type on the first video m= line has an rtpmap
    // whose first occurrence names H264, with any letter case.
    struct Case {
        const char* name;
        std::string answer;
        bool leads;
    };
    // The 1020 case needs rtpmapOf("102") to stop at the payload type's end. The last case puts
    // H.264 in an earlier audio section, so only the first m=video section may be read.
    const std::vector<Case> cases = {
        {"server answer with H.264 and its retransmission",
         "v=0\r\n"
         "o=- 1733127590836204 1733127590836204 IN IP4 0.0.0.0\r\n"
         "s=-\r\n"
         "t=0 0\r\n"
         "a=group:BUNDLE 0 1\r\n"
         "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\n"
         "c=IN IP4 0.0.0.0\r\n"
         "a=setup:active\r\n"
         "a=mid:0\r\n"
         "a=ice-ufrag:LkRvBGiVzmJkYwLp\r\n"
         "a=ice-pwd:nxuwlMgYcQESfHyZvRnJYoTqbbdIPqUb\r\n"
         "a=rtcp-mux\r\n"
         "a=sendonly\r\n"
         "a=rtpmap:111 opus/48000/2\r\n"
         "a=candidate:1479318413 1 udp 2130706431 127.0.0.1 8189 typ host\r\n"
         "m=video 9 UDP/TLS/RTP/SAVPF 102 103\r\n"
         "c=IN IP4 0.0.0.0\r\n"
         "a=setup:active\r\n"
         "a=mid:1\r\n"
         "a=rtcp-mux\r\n"
         "a=sendonly\r\n"
         "a=rtpmap:102 H264/90000\r\n"
         "a=fmtp:102 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42001f\r\n"
         "a=rtpmap:103 rtx/90000\r\n"
         "a=fmtp:103 apt=102\r\n",
         true},
        {"lower-case encoding name", "m=video 9 RTP/AVP 96\r\na=rtpmap:96 h264/90000\r\n", true},
        {"VP8 first, H.264 after",
         "m=video 9 RTP/AVP 96 102\r\na=rtpmap:96 VP8/90000\r\na=rtpmap:102 H264/90000\r\n", false},
        {"the first rtpmap of the payload type counts",
         "m=video 9 RTP/AVP 96\r\na=rtpmap:96 VP8/90000\r\na=rtpmap:96 H264/90000\r\n", false},
        {"no rtpmap for the first payload type", "m=video 9 RTP/AVP 102\r\na=rtpmap:1020 H264/90000\r\n", false},
        {"an m= line without payload types", "m=video 0 RTP/AVP\r\na=rtpmap:102 H264/90000\r\n", false},
        {"H.264 in the first section, VP8 in the first video one",
         "m=audio 9 RTP/AVP 102\r\na=rtpmap:102 H264/90000\r\nm=video 9 RTP/AVP 96\r\na=rtpmap:96 VP8/90000\r\n",
         false},
    };
    // Nothing is written here, so text() is not checked; only the bool from leadsWithEncoding is.
    for (const auto& c : cases) {
        auto sdp = Sdp::parse(c.answer);
        auto video = sdp.firstVideoSection();
        ASSERT_TRUE(video) << c.name;
        EXPECT_EQ(video->leadsWithEncoding("H264"), c.leads) << c.name;
    }
}

}  // namespace
