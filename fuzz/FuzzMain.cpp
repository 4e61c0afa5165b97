// libFuzzer's entry for one target, the function named when the executable is built
// (ZORVIK_FUZZ_FUNCTION), so each executable links only what its target reaches.
#include "fuzz/FuzzTargets.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    prepareFuzzProcess();
    // The target on an empty and on a short input makes the process's lazily made objects (the
    // notification centre, fonts, localized texts) before the first input: libFuzzer runs an
    // input that leaves allocations behind a second time to look for a leak, so an input run
    // alone would otherwise run twice. The short one is a count of five and a few choices, which
    // the camera list takes as cameras online, offline and named (its row's badges and texts).
    static const uint8_t shortInput[] = {0, 5, 2, 4, 4, 5, 6, 1};
    ZORVIK_FUZZ_FUNCTION(shortInput, 0);
    ZORVIK_FUZZ_FUNCTION(shortInput, sizeof shortInput);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ZORVIK_FUZZ_FUNCTION(data, size);
    return 0;
}
