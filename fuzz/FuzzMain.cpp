// libFuzzer's entry for one target, the function named when the executable is built
// (ZORVIK_FUZZ_FUNCTION), so each executable links only what its target reaches.
#include "fuzz/FuzzTargets.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    prepareFuzzProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ZORVIK_FUZZ_FUNCTION(data, size);
    return 0;
}
