#pragma once
// Fixture for tests on the manual clock: time moves only through loop().advance(). Each test
// starts from the process-wide state of a fresh process and leaves it so (ProcessState), its loop
// emptied, so nothing leaks into the next one.
#include <gtest/gtest.h>

#include "platform/base/RunLoop.h"

class ManualClockTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    static base::RunLoop& loop() { return base::RunLoop::main(); }
};

// Same, on the real clock, for tests that wait on real I/O with loop().runUntil().
class RealClockTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    static base::RunLoop& loop() { return base::RunLoop::main(); }
};
