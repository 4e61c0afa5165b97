// The phone's clock names a voice message's upload, whatever it says.
#include <gtest/gtest.h>

#include "monitor/VoiceMessageName.h"

namespace {

// 1 January 2001 00:00 UTC in Unix time.
constexpr double kReferenceDate = 978307200;

TEST(VoiceMessageNameTest, TheNameIsTheMillisecondsSince2001) {
    const struct {
        double sinceReference;  // seconds
        const char* name;
    } cases[] = {
        // Before 2001 the sign is dropped with the other separators.
        {-2, "2000.m4a"},
        {1.5, "1500.m4a"},
        // Two messages in the same millisecond get the same name.
        {10.0001, "10000.m4a"},
        {10.0003, "10000.m4a"},
        {800000000.25, "800000000250.m4a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sinceReference);
        EXPECT_EQ(VoiceMessageName::forWallTime(kReferenceDate + c.sinceReference), c.name);
    }
}

}  // namespace
