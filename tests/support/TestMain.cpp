#include <gtest/gtest.h>

#include <csignal>

#include "platform/base/RunLoop.h"

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    base::RunLoop::main();  // the test thread is the main thread
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
