#include "PictrimFuzzTargets.h"

// One fuzzer per reader: PICTRIM_FUZZ_READER names it ("bmp", "jpeg", ...).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const auto reader = pictrim::fuzz::readerNamed(PICTRIM_FUZZ_READER);
    if (reader)
        pictrim::fuzz::decode(*reader, data, size);
    return 0;
}
