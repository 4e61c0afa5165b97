#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/base/RunLoop.h"

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    // The code under test finds its resources by the relative path a phone's bundle has: the tests
    // run in the source tree wherever the binary is started.
    if (chdir(ZORVIK_SOURCE_DIR) != 0) std::perror("chdir " ZORVIK_SOURCE_DIR);
    // What the phones of a test save to Photos goes to a pictures folder of the test's own, for
    // its children too, never to the person's.
    std::string pictures = std::filesystem::temp_directory_path() / "zorvik-pictures-XXXXXX";
    if (!mkdtemp(pictures.data())) std::perror("mkdtemp");
    setenv("XDG_PICTURES_DIR", pictures.c_str(), 1);
    base::RunLoop::main();  // the test thread is the main thread
    testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    std::error_code ignored;
    std::filesystem::remove_all(pictures, ignored);
    return status;
}
