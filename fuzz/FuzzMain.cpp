// libFuzzer's entry for one target, the function named when the executable is built
// (ZORVIK_FUZZ_FUNCTION), so each executable links only what its target reaches.
#include "fuzz/FuzzTargets.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    prepareFuzzProcess();
    // The target once on an empty input makes the process's lazily made objects (such as the
    // notification centre) before the first input: libFuzzer runs an input that leaves
    // allocations behind a second time to look for a leak, so an input run alone would otherwise
    // run twice.
    static const uint8_t empty = 0;
    ZORVIK_FUZZ_FUNCTION(&empty, 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ZORVIK_FUZZ_FUNCTION(data, size);
    return 0;
}
