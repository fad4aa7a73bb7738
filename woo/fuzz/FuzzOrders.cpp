/*
 * Feeds each libFuzzer input to checkOrderList and aborts on false.
 */
#include "WooFuzzTargets.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!xq::fuzz::checkOrderList(data, size))
        std::abort();
    return 0;
}
