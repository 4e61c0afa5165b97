/*
 * Tests the process-wide log: capture of lines from several threads, redaction of token and key
 * values, and cutting and escaping of outside text. It also checks the escaping of control bytes,
 * malformed UTF-8 and invisible or direction-changing characters in every logged line. Capture
 * runs from startCapture() to stopCapture(), which returns the lines in order and ends the
 * capture.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <thread>
#include <vector>

#include "platform/base/Log.h"

using base::Log;

TEST(LogTest, CaptureCollectsLinesInOrderFromAllThreads) {
    Log::startCapture();
    Log::log("first");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i) Log::log("thread " + std::to_string(t) + " line " + std::to_string(i));
        });
    }
    for (auto& thread : threads) thread.join();
    Log::log("last");
    auto lines = Log::stopCapture();
    Log::log("not captured");

    // One line before, 4 threads of 50 lines each, and one line after make 202.
    ASSERT_EQ(lines.size(), 202u);
    EXPECT_EQ(lines.front(), "first");
    EXPECT_EQ(lines.back(), "last");
    // Every logged text is different, so 202 distinct entries means no line was merged into or
    // replaced by another.
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()).size(), 202u);  // no line torn or lost
    EXPECT_TRUE(Log::captured().empty());
}

TEST(LogTest, RedactsTokenAndKeyValues) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // "desk" and "kk" keep their values even though they end in "k", while "access_token" is
    // redacted, and an empty value still gets the marker.
    const Case cases[] = {
        {"token=abc&x=1", "token=<redacted>&x=1"},
        {"?k=secret", "?k=<redacted>"},
        {"desk=1", "desk=1"},
        {"Error [http://h/a?user_id=1&token=f00]: x", "Error [http://h/a?user_id=1&token=<redacted>]: x"},
        {"k=1 and a?k=2&kk=3&k=4", "k=<redacted> and a?k=<redacted>&kk=3&k=<redacted>"},
        {"access_token=zz", "access_token=<redacted>"},
        {"token=", "token=<redacted>"},
        {"nothing to hide", "nothing to hide"},
    };
    for (const auto& c : cases) EXPECT_EQ(Log::redacted(c.text), c.expected) << c.text;
}

// A service's body went to the console whole: 4 MiB with its control bytes.
TEST(LogTest, OutsideTextIsEscapedAndCut) {
    const std::string longText(600, 'a');
    // The 2-byte é sits at offsets 511 and 512, so a cut at 512 would split it; the cut falls back
    // to 511 bytes, and the note still counts all 511 + 2 + 4 = 517.
    const std::string accents = std::string(511, 'a') + "\xC3\xA9" + "tail";  // é across the cut
    struct Case {
        std::string text;
        std::string expected;
    };
    // Text of up to 512 bytes is kept whole; longer text is cut and followed by its full length in
    // bytes, and each control byte becomes \x with two upper-case hex digits.
    const Case cases[] = {
        {R"({"code":"0"})", R"({"code":"0"})"},
        {"line\nnext\r\x1B[2J\x7F", "line\\x0Anext\\x0D\\x1B[2J\\x7F"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
        {longText, std::string(512, 'a') + "... (600 bytes)"},
        {accents, std::string(511, 'a') + "... (517 bytes)"},
        {std::string(512, 'a'), std::string(512, 'a')},
    };
    for (const auto& c : cases) EXPECT_EQ(Log::outside(c.text), c.expected) << c.text.substr(0, 40);
}

// A voice-message name relayed in a push reached the console raw: ESC sequences, C1 controls and
// bytes that are no UTF-8. Every line is printed and captured escaped; good UTF-8 stays.
TEST(LogTest, EveryLineIsConsoleSafeWholeAndKeepsWellFormedText) {
    struct Case {
        std::string line;
        std::string shown;
    };
    // Each byte of a C1 control, a truncated sequence, an overlong form, a surrogate or a code
    // point beyond the Unicode range is escaped on its own. Well-formed characters such as é, the
    // euro sign, an emoji and a no-break space pass unchanged.
    const Case cases[] = {
        {"play \x1B]0;owned\x07 done", "play \\x1B]0;owned\\x07 done"},
        {"csi \xC2\x9B" "2J and nel \xC2\x85", "csi \\xC2\\x9B2J and nel \\xC2\\x85"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xA5 \xC2\xA0", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xA5 \xC2\xA0"},
        {"lone \x80 cut \xE2\x82", "lone \\x80 cut \\xE2\\x82"},
        {"overlong \xC0\xAF \xE0\x80\xAF surrogate \xED\xA0\x80 beyond \xF4\x90\x80\x80",
         "overlong \\xC0\\xAF \\xE0\\x80\\xAF surrogate \\xED\\xA0\\x80 beyond \\xF4\\x90\\x80\\x80"},
        {"\xFF\xFE", "\\xFF\\xFE"},
    };
    Log::startCapture();
    for (const auto& c : cases) Log::log(c.line);
    const auto lines = Log::stopCapture();
    ASSERT_EQ(lines.size(), std::size(cases));
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], cases[i].shown) << i;
}

// A name with a right-to-left override printed "gpj.exe" as "exe.jpg" on the console; zero-width and
// other format characters hid text. Each is escaped by its code point; visible letters and marks stay.
TEST(LogTest, InvisibleAndDirectionChangingCharactersAreEscaped) {
    struct Case {
        std::string line;
        std::string shown;
    };
    const Case cases[] = {
        {"a\u202Ab\u202Bc\u202Cd\u202De\u202Ef", "a\\u{202A}b\\u{202B}c\\u{202C}d\\u{202D}e\\u{202E}f"},
        {"\u2066x\u2067y\u2068z\u2069", "\\u{2066}x\\u{2067}y\\u{2068}z\\u{2069}"},
        {"lrm\u200E rlm\u200F alm\u061C", "lrm\\u{200E} rlm\\u{200F} alm\\u{061C}"},
        {"zw\u200Bs\u200Cn\u200Dj\u2060w\uFEFF", "zw\\u{200B}s\\u{200C}n\\u{200D}j\\u{2060}w\\u{FEFF}"},
        {"soft\u00ADhyphen line\u2028para\u2029tag\U000E0041", "soft\\u{00AD}hyphen line\\u{2028}para\\u{2029}tag\\u{E0041}"},
        {"caf\u00E9 e\u0301 \u0645\u0631\u062D\u0628\u0627 \u05E9\u05DC\u05D5\u05DD \U0001F3A5",
         "caf\u00E9 e\u0301 \u0645\u0631\u062D\u0628\u0627 \u05E9\u05DC\u05D5\u05DD \U0001F3A5"},
    };
    Log::startCapture();
    for (const auto& c : cases) Log::log(c.line);
    const auto lines = Log::stopCapture();
    ASSERT_EQ(lines.size(), std::size(cases));
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], cases[i].shown) << i;
}
