// Every file of every fuzz corpus (the seeds, and each crash a fuzzer found, kept beside them)
// goes through the same function its fuzzer calls, in the ordinary builds: a crash or a failed
// check here is a regression of something a fuzzer once found or a seed that stopped working.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/FuzzTargets.h"

namespace {

class FuzzReplayTest : public testing::TestWithParam<FuzzTarget> {
protected:
    static void SetUpTestSuite() { prepareFuzzProcess(); }
};

std::vector<std::filesystem::path> corpusFiles(const std::string& target) {
    std::vector<std::filesystem::path> files;
    std::filesystem::path folder = std::filesystem::path(ZORVIK_FUZZ_CORPUS) / target;
    if (!std::filesystem::is_directory(folder)) return files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST_P(FuzzReplayTest, EveryCorpusFileRunsClean) {
    const auto files = corpusFiles(GetParam().name);
    ASSERT_FALSE(files.empty()) << "no corpus for " << GetParam().name;
    for (const auto& file : files) {
        SCOPED_TRACE(file.string());
        std::ifstream in(file, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        GetParam().run(bytes.data(), bytes.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplayTest, testing::ValuesIn(fuzzTargets()),
                         [](const testing::TestParamInfo<FuzzTarget>& info) { return std::string(info.param.name); });

}  // namespace
