// A value passed between threads: the newest one set is the one read, and a taken one-shot block
// is gone for the next reader.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

#include "platform/base/Handover.h"

namespace base {
namespace {

TEST(HandoverTest, ATakenBlockRunsOnceAndAReadOneStays) {
    int runs = 0;
    Handover<std::function<void()>> once([&runs] { ++runs; });
    if (auto block = once.take()) block();
    if (auto block = once.take()) block();
    EXPECT_EQ(runs, 1);

    Handover<std::function<void()>> every([&runs] { ++runs; });
    if (auto block = every.get()) block();
    if (auto block = every.get()) block();
    EXPECT_EQ(runs, 3);
}

TEST(HandoverTest, AReaderOnAnotherThreadSeesTheNewestValue) {
    auto first = std::make_shared<int>(1);
    auto second = std::make_shared<int>(2);
    Handover<std::weak_ptr<int>> delegate(first);
    delegate.set(second);

    std::shared_ptr<int> seen;
    std::thread([&] { seen = delegate.get().lock(); }).join();
    ASSERT_TRUE(seen);
    EXPECT_EQ(*seen, 2);
}

}  // namespace
}  // namespace base
