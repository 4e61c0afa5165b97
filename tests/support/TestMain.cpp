#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "platform/base/RunLoop.h"

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    // The code under test finds its resources by the relative path a phone's bundle has: the tests
    // run in the source tree wherever the binary is started.
    if (chdir(ZORVIK_SOURCE_DIR) != 0) std::perror("chdir " ZORVIK_SOURCE_DIR);
    base::RunLoop::main();  // the test thread is the main thread
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
