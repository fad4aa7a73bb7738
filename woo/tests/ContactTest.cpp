/*
 * Covers the three contact records: XQWooBilling with its derived name and address line, and the
 * billing and shipping address records. JSON goes in through decoded, which comes back empty on
 * failure, and out through encoded, so the tables can state which inputs fail and what survives a
 * round trip. Equality and hash are tested together, because the records serve as keys of
 * unordered sets and equal ones must hash alike.
 */
#include "WooTestSupport.h"
#include "XQWooAddress.h"
#include "XQWooBilling.h"

#include <gtest/gtest.h>
#include <unordered_set>

namespace {

using wootest::decoded;
using wootest::encoded;

TEST(BillingContact, NameAndAddress) {
    struct Case {
        const char* json;
        const char* name;
        const char* address;
    };
    // Absent parts count as empty but their separators stay: the name joins two parts with one
    // space, the address joins five with four. Without address_2, "Via Roma 1" and "00100" are
    // therefore two spaces apart, and the missing phone leaves a space at the end. Capitalising
    // works word by word, beyond ASCII too, and keeps a double space inside a name.
    const Case cases[] = {
        {"{}", " ", "    "},
        {R"({"first_name": "mario", "last_name": "ROSSI"})", "Mario Rossi", "    "},
        {R"({"first_name": "anna"})", "Anna ", "    "},
        {R"({"last_name": "verdi"})", " Verdi", "    "},
        {R"({"first_name": "gian carlo", "last_name": "DE  luca"})", "Gian Carlo De  Luca", "    "},
        {R"({"first_name": "élodie", "last_name": "ÇELIK"})", "Élodie Çelik", "    "},
        {R"({"address_1": "Via Roma 1", "postcode": "00100", "city": "Roma"})", " ",
         "Via Roma 1  00100 Roma "},
        {R"({"address_1": "a1", "address_2": "a2", "postcode": "p", "city": "c", "phone": "+39 06", "email": "x@y"})",
         " ", "a1 a2 p c +39 06"},
    };
    for (const auto& c : cases) {
        const auto billing = decoded<XQWooBilling>(c.json);
        ASSERT_TRUE(billing) << c.json;
        EXPECT_EQ(billing->name(), c.name) << c.json;
        EXPECT_EQ(billing->address(), c.address) << c.json;
    }
}

TEST(BillingContact, Decoding) {
    struct Case {
        const char* json;
        bool decodes;
    };
    // A field this record keeps must be a string, null or absent. Company and country are not
    // kept, so even a number there does no harm.
    const Case cases[] = {
        {"{}", true},
        {R"({"email": null, "phone": null})", true},
        {R"({"first_name": "a", "company": "ACME", "state": "RM", "country": "IT"})", true},
        {R"({"company": 5, "country": null})", true},
        {R"({"postcode": 100})", false},
        {R"({"phone": 3906})", false},
        {R"({"email": true})", false},
        {R"({"first_name": ["a"]})", false},
        {R"({"city": {}})", false},
        {R"("mario")", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decoded<XQWooBilling>(c.json).has_value(), c.decodes) << c.json;
}

TEST(BillingContact, EncodesPresentFieldsInOrder) {
    const auto billing = decoded<XQWooBilling>(
        R"({"phone": "1", "email": null, "postcode": "p", "city": "c", "address_2": "", "address_1": "a",
            "last_name": "l", "first_name": "f", "country": "IT"})");
    ASSERT_TRUE(billing);
    // The order is the record's own, not that of the input. A null email is left out while an
    // empty address_2 is written, so absent and empty stay distinct.
    EXPECT_EQ(
        encoded(*billing),
        R"({"first_name":"f","last_name":"l","address_1":"a","address_2":"","city":"c","postcode":"p","phone":"1"})");
    EXPECT_EQ(encoded(XQWooBilling{}), "{}");
}

TEST(BillingContact, EqualityAndHash) {
    XQWooBilling a;
    a.first_name = "Mario";
    a.phone = "";
    XQWooBilling b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
    // Phone goes from empty to absent, which is enough to make the two contacts differ.
    b.phone.reset();
    EXPECT_NE(a, b);
    // Absent first name against empty one, with the texts moved between fields: still different.
    XQWooBilling c, d;
    c.first_name = "";
    d.last_name = "";
    EXPECT_NE(c, d);
    // Equal hashes would be legal for unequal contacts; this asks that the hash also reflect which
    // field holds the empty text.
    EXPECT_NE(c.hash(), d.hash());
    // Canonically equivalent spellings are the same contact.
    XQWooBilling precomposed, decomposed;
    precomposed.city = "Forl\xC3\xAC"; // ì as one character
    decomposed.city = "Forli\xCC\x80"; // i + combining grave
    EXPECT_EQ(precomposed, decomposed);
    EXPECT_EQ(precomposed.hash(), decomposed.hash());
    std::unordered_set<XQWooBilling> set{precomposed, decomposed, a, b};
    // The two spellings of the city collapse into one entry; a and b stay apart because of the
    // phone.
    EXPECT_EQ(set.size(), 3u);
}

TEST(Addresses, Decoding) {
    struct Case {
        const char* json;
        // The two results differ where email or phone is malformed, as the shipping record does
        // not read them.
        bool billingDecodes, shippingDecodes;
    };
    // Unlike XQWooBilling, these records keep company, state and country, so an array as the
    // country makes both fail.
    const Case cases[] = {
        {"{}", true, true},
        {R"({"email": "x@y", "phone": "1"})", true, true},
        {R"({"email": 5})", false, true},
        {R"({"postcode": 100})", false, false},
        {R"({"company": null, "state": "RM"})", true, true},
        {R"({"country": ["IT"]})", false, false},
        {"[]", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decoded<XQWooBillingAddress>(c.json).has_value(), c.billingDecodes) << c.json;
        EXPECT_EQ(decoded<XQWooShippingAddress>(c.json).has_value(), c.shippingDecodes) << c.json;
    }
}

TEST(Addresses, Encoding) {
    // Serves as input and as expected output, so its members must stand in the order the encoder
    // writes them.
    const char* full = R"({"first_name":"f","last_name":"l","company":"c","address_1":"a1","address_2":"a2",)"
                       R"("city":"ci","state":"s","postcode":"p","country":"IT","email":"e","phone":"ph"})";
    const auto billing = decoded<XQWooBillingAddress>(full);
    ASSERT_TRUE(billing);
    EXPECT_EQ(encoded(*billing), full);
    // The shipping record accepts the same text and drops email and phone when encoded.
    const auto shipping = decoded<XQWooShippingAddress>(full);
    ASSERT_TRUE(shipping);
    EXPECT_EQ(
        encoded(*shipping),
        R"({"first_name":"f","last_name":"l","company":"c","address_1":"a1","address_2":"a2","city":"ci","state":"s","postcode":"p","country":"IT"})");
    EXPECT_EQ(encoded(XQWooBillingAddress{}), "{}");
    EXPECT_EQ(encoded(XQWooShippingAddress{}), "{}");
}

TEST(Addresses, EqualityAndHash) {
    XQWooBillingAddress a;
    a.first_name = "Anna";
    a.email = "anna@example.it";
    a.phone = "06";
    XQWooBillingAddress b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
    b.phone = "07";
    EXPECT_NE(a, b);
    b = a;
    b.company = "";
    EXPECT_NE(a, b);

    XQWooShippingAddress s, t;
    s.city = "Roma";
    t.city = "Roma";
    EXPECT_EQ(s, t);
    EXPECT_EQ(std::hash<XQWooShippingAddress>{}(s), std::hash<XQWooShippingAddress>{}(t));
    t.company = "";
    EXPECT_NE(s, t);
    // The repeated s adds nothing, and t differs from it by an empty company, which leaves two
    // entries.
    std::unordered_set<XQWooShippingAddress> set{s, t, s};
    EXPECT_EQ(set.size(), 2u);
}

} // namespace
