/*
 * Checks how a user name and password become a Basic authorization value, and which inputs yield
 * none.
 */
#include "XQNet.h"

#include <gtest/gtest.h>

TEST(NetUser, FieldValueIsBasicOfUserColonPassword) {
    auto value = xq::XQNet::User{"Aladdin", "open sesame"}.fieldValue();
    ASSERT_TRUE(value);
    EXPECT_EQ(value->value, "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
    EXPECT_TRUE((xq::XQNet::User{"ck_1", ""}.fieldValue()));
}

TEST(NetUser, NoValueForUnsendableUserNames) {
    for (const char* user : {"", "a:b", "a\nb", "a\rb", "a\tb", "\x7f"})
        EXPECT_FALSE((xq::XQNet::User{user, "secret"}.fieldValue())) << user;
    // A line break in a header value would begin a new header, so the password is checked too.
    EXPECT_FALSE((xq::XQNet::User{"user", "pass\r\nX-Injected: 1"}.fieldValue()));
}
