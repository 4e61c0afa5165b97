// libFuzzer's entry for one target, the function named when the executable is built
// (ZORVIK_FUZZ_FUNCTION), so each executable links only what its target reaches.
#include "fuzz/FuzzTargets.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    prepareFuzzProcess();
    // The target on an empty and on two short inputs makes the process's lazily made objects (the
    // notification centre, fonts, localized texts, the wording of durations) before the first
    // input: libFuzzer runs an input that leaves allocations behind a second time to look for a
    // leak, so an input run alone would otherwise run twice. The short ones are counts of five and
    // a few choices, which the camera list takes as cameras online, offline (one last seen a
    // while ago) and named (its row's badges and texts).
    static const uint8_t shortInput[] = {0, 5, 2, 4, 4, 5, 6, 1};
    static const uint8_t lastSeenInput[] = {0, 5, 14, 10, 6, 0, 1, 12, 2};
    ZORVIK_FUZZ_FUNCTION(shortInput, 0);
    ZORVIK_FUZZ_FUNCTION(shortInput, sizeof shortInput);
    ZORVIK_FUZZ_FUNCTION(lastSeenInput, sizeof lastSeenInput);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ZORVIK_FUZZ_FUNCTION(data, size);
    return 0;
}
