#pragma once

#include <cstddef>
#include <cstdint>

namespace xq::fuzz {

// Each check decodes the bytes as the library's callers do, reads every derived value and
// checks that what decodes encodes to a text that decodes to the same encoding again. False
// when a property fails; a crash or a sanitizer report is a failure of its own.
bool checkOrderList(const uint8_t* data, size_t size);
bool checkProductList(const uint8_t* data, size_t size);

} // namespace xq::fuzz
