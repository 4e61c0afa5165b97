#pragma once
// Fixture for tests on the manual clock: time moves only through loop().advance(). Each test
// starts from the process-wide state of a fresh process (ProcessState), reset as the fixture is
// made, so before the members of a derived fixture set what they need, and reset again, its loop
// emptied, when the test ends, so nothing leaks into the next one.
#include <gtest/gtest.h>

#include "platform/base/RunLoop.h"

class ManualClockTest : public testing::Test {
protected:
    ManualClockTest();
    void TearDown() override;
    static base::RunLoop& loop() { return base::RunLoop::main(); }
};

// Same, on the real clock, for tests that wait on real I/O with loop().runUntil().
class RealClockTest : public testing::Test {
protected:
    RealClockTest();
    void TearDown() override;
    static base::RunLoop& loop() { return base::RunLoop::main(); }
};
