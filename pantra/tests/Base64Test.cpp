/*
 * Checks Base64 both ways: known texts must encode and decode exactly, and malformed text must
 * give an empty result.
 */
#include "XQBase64.h"

#include <gtest/gtest.h>

TEST(Base64, RoundTripsTheRfcVectors) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (auto [plain, coded] : cases) {
        EXPECT_EQ(xq::base64Encode(plain), coded);
        EXPECT_EQ(xq::base64Decode(coded), plain);
    }
}

TEST(Base64, RejectsMalformedText) {
    // In order: short padding, three pads, a foreign character, text after padding, leading
    // padding.
    for (const char* bad : {"Zg=", "Z===", "Zm9v!A==", "Zg==Zg==", "=Zm9"})
        EXPECT_FALSE(xq::base64Decode(bad).has_value()) << bad;
}
