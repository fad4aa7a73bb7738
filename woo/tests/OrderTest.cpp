/*
 * Checks how one order is read from JSON, what its accessors compute from the decoded fields, and
 * how it is written back. Most tests feed literal JSON through the order helper, which records a
 * failure when decoding fails, and then compare fields or computed values; tests of a single
 * accessor set the field on a default order instead. Decoding is lenient: an unusable id rejects
 * the order, while another key of the wrong type costs just its own field. The accessors depend on
 * that, because they must give a sensible result when their field is absent.
 */
#include "TestTimeZone.h"
#include "WooTestSupport.h"
#include "XQWooOrder.h"

#include <cmath>
#include <gtest/gtest.h>
#include <iterator>
#include <limits>
#include <vector>

namespace {

using wootest::decoded;
using wootest::encoded;

// Uses EXPECT rather than ASSERT because a fatal assertion can only be used in a function
// returning void. After a failed decode the caller goes on with a default order, so further
// failures in the same test may just follow from this one.
XQWooOrder order(const std::string& json) {
    auto decodedOrder = decoded<XQWooOrder>(json);
    EXPECT_TRUE(decodedOrder) << json;
    return decodedOrder.value_or(XQWooOrder{});
}

// Most fields are optional and stay unset when their key is missing. The two address lists and the
// two flags are plain values, so they take defaults: empty lists, new true and expanded false.
TEST(Order, OnlyIdDecodesWithDefaults) {
    const auto o = order(R"({"id": 7})");
    EXPECT_EQ(o.id, 7);
    EXPECT_FALSE(o.date_created || o.total || o.payment_method_title || o.billing || o.status ||
                 o.line_items || o.number || o.currency || o.payment_method || o.transaction_id ||
                 o.date_paid || o.customer_note || o.customer_ip_address || o.meta_data ||
                 o.xq_serial_numbers);
    EXPECT_TRUE(o.billing_address.empty());
    EXPECT_TRUE(o.shipping_address.empty());
    EXPECT_TRUE(o.new_);
    EXPECT_FALSE(o.expanded);
    // Unset optionals are left out of the output, but the four plain fields are written even at
    // their defaults, so encoding a bare id yields five keys.
    EXPECT_EQ(encoded(o),
              R"({"id":7,"billing_address":[],"shipping_address":[],"new":true,"expanded":false})");
}

// The id must be a JSON integer that fits in 64 signed bits. Text is not converted, 12.0 is
// refused although its value is whole, and 9223372036854775808 is one above the largest int64_t.
TEST(Order, UnusableIdFailsTheOrderAndItsPage) {
    for (const char* json : {R"({"total": "1.00"})", R"({"id": "123"})", R"({"id": null})", R"({"id": 12.0})",
                             R"({"id": true})", R"({"id": 9223372036854775808})", R"([{"id": 1}])", "7"})
        EXPECT_FALSE(decoded<XQWooOrder>(json)) << json;
    // A list decodes as a whole or not at all: the bad id in the middle also loses orders 1 and 3,
    // which decode on the last line of this test.
    EXPECT_FALSE(decoded<std::vector<XQWooOrder>>(R"([{"id": 1}, {"id": "123"}, {"id": 3}])"));
    EXPECT_FALSE(decoded<std::vector<XQWooOrder>>("null"));
    EXPECT_TRUE(decoded<std::vector<XQWooOrder>>(R"([{"id": 1}, {"id": 3}])"));
}

// The total is kept as text, and a JSON number is turned into text in its shortest form with at
// least one decimal, so 12 becomes "12.0" and 12.10 becomes "12.1". The amount is zero unless the
// whole text is a number: a decimal comma or a space at either end gives 0, while the text itself
// is kept unchanged.
TEST(Order, TotalTextAndAmounts) {
    struct Case {
        const char* json;
        std::optional<std::string> total;
        double totalN, netTotal;
    };
    // The net amount is the total times 0.96, less 0.35: 12.50 gives 12.00 - 0.35 = 11.65, and
    // -10.00 gives -9.60 - 0.35 = -9.95. A zero amount stays 0 instead of becoming -0.35. A
    // refunded or cancelled order counts as 0 in both amounts, though its total text remains
    // "99.00".
    const Case cases[] = {
        {R"({"id":1,"total":"12.50"})", "12.50", 12.5, 11.65},
        {R"({"id":1,"total":12})", "12.0", 12, 11.17},
        {R"({"id":1,"total":12.5})", "12.5", 12.5, 11.65},
        {R"({"id":1,"total":12.10})", "12.1", 12.1, 12.1 * 0.96 - 0.35},
        {R"({"id":1,"total":""})", "", 0, 0},
        {R"({"id":1,"total":true})", std::nullopt, 0, 0},
        {R"({"id":1,"total":null})", std::nullopt, 0, 0},
        {R"({"id":1,"total":["12"]})", std::nullopt, 0, 0},
        {R"({"id":1})", std::nullopt, 0, 0},
        {R"({"id":1,"total":"12,50"})", "12,50", 0, 0},
        {R"({"id":1,"total":" 12.50"})", " 12.50", 0, 0},
        {R"({"id":1,"total":"12.50 "})", "12.50 ", 0, 0},
        {R"({"id":1,"total":"0.00"})", "0.00", 0, 0},
        {R"({"id":1,"total":"-10.00"})", "-10.00", -10, -9.95},
        {R"({"id":1,"total":"99.00","status":"refunded"})", "99.00", 0, 0},
        {R"({"id":1,"total":"99.00","status":"cancelled"})", "99.00", 0, 0},
        {R"({"id":1,"total":"12.00","status":"Refunded"})", "12.00", 12, 11.17},
        {R"({"id":1,"total":"12.00","status":"cancelled "})", "12.00", 12, 11.17},
        {R"({"id":1,"total":"12.00","status":"canceled"})", "12.00", 12, 11.17},
        {R"({"id":1,"total":"12.00","status":"completed"})", "12.00", 12, 11.17},
    };
    for (const auto& c : cases) {
        const auto o = order(c.json);
        EXPECT_EQ(o.total, c.total) << c.json;
        // These comparisons of doubles are exact, so rewriting the formula in an algebraically
        // equal form can fail here through rounding alone.
        EXPECT_EQ(o.totalN(), c.totalN) << c.json;
        EXPECT_EQ(o.netTotal(), c.netTotal) << c.json;
    }
}

// The status is matched exactly: a capital letter, a trailing space or the spelling "canceled"
// makes it an ordinary status. An absent status is neither refunded nor cancelled.
TEST(Order, StatusTests) {
    struct Case {
        std::optional<std::string> status;
        bool refunded, cancelled;
    };
    const Case cases[] = {
        {"refunded", true, false},   {"cancelled", false, true},   {"Refunded", false, false},
        {"canceled", false, false},  {"cancelled ", false, false}, {std::nullopt, false, false},
        {"completed", false, false},
    };
    for (const auto& c : cases) {
        XQWooOrder o;
        o.status = c.status;
        EXPECT_EQ(o.refunded(), c.refunded);
        EXPECT_EQ(o.cancelled(), c.cancelled);
        EXPECT_EQ(o.refundedOrCancelled(), c.refunded || c.cancelled);
    }
}

// The text carries no zone and is read as UTC, so 14:07:09 on 5 March 2024 is 1709647629 on any
// machine. Text that names a zone, even Z, gives no date.
TEST(Order, DateCreated) {
    struct Case {
        const char* text;
        std::optional<double> unix;
    };
    // The shape is fixed: padded digits, with either T or a space between day and time. A fraction
    // needs exactly three digits and is accepted only after the T form. Calendar limits are
    // checked as well, so 29 February passes in 2024 and fails in 2023, and hour 24 and year 0 are
    // refused. Times before 1970 are valid and negative.
    const Case cases[] = {
        {"2024-03-05T14:07:09", 1709647629.0},
        {"2024-03-05T14:07:09.250", 1709647629.25},
        {"2024-03-05 14:07:09", 1709647629.0},
        {"1970-01-01T00:00:00", 0.0},
        {"2024-02-29T23:59:59", 1709251199.0},
        {"1969-12-31T23:59:59", -1.0},
        {"2024-03-05T14:07:09Z", std::nullopt},
        {"2024-03-05T14:07:09+01:00", std::nullopt},
        {"2024-03-05", std::nullopt},
        {"", std::nullopt},
        {"2023-02-29T10:00:00", std::nullopt},
        {"2024-13-01T10:00:00", std::nullopt},
        {"2024-00-10T10:00:00", std::nullopt},
        {"2024-03-05T24:00:00", std::nullopt},
        {"2024-03-05T14:60:00", std::nullopt},
        {"2024-3-5T14:07:09", std::nullopt},
        {"2024-03-05T14:07:09.25", std::nullopt},
        {"2024-03-05 14:07:09.250", std::nullopt},
        {" 2024-03-05T14:07:09", std::nullopt},
        {"2024-03-05T14:07:09 ", std::nullopt},
        {"+024-03-05T14:07:09", std::nullopt},
        {"0000-01-01T00:00:00", std::nullopt},
    };
    for (const auto& c : cases) {
        XQWooOrder o;
        o.date_created = c.text;
        const auto date = o.dateCreated();
        // This has to be fatal: once both sides agree on having a value, testing date alone is
        // enough to dereference the expected one below.
        ASSERT_EQ(date.has_value(), c.unix.has_value()) << c.text;
        if (date) {
            EXPECT_EQ(date->timeIntervalSince1970(), *c.unix) << c.text;
        }
    }
    EXPECT_FALSE(XQWooOrder{}.dateCreated());
}

// The shop's own wall-clock time comes back as it wrote it, on any machine: near midnight too,
// where a shift by the machine's zone would also change the day.
TEST(Order, TheCreationTimeIsWrittenAsTheShopWroteItInEveryZone) {
    struct Case {
        std::optional<std::string> text;
        const char* pattern;
        std::string written;
    };
    const Case cases[] = {
        {"2026-03-05T14:07:09", "dd MMM yyyy HH:mm", "05 Mar 2026 14:07"},
        {"2026-03-05T23:59:00", "dd MMM yyyy HH:mm", "05 Mar 2026 23:59"},
        {"2026-03-05T00:01:00", "dd MMM yyyy", "05 Mar 2026"},
        {"2026-12-31T23:30:00.250", "dd MMM yy [HH:mm]", "31 Dec 26 [23:30]"},
        {"2026-07-01 00:15:00", "dd MMM (HH:mm)", "01 Jul (00:15)"},
        {"2026-03-29T02:30:00", "dd MMM yyyy HH:mm", "29 Mar 2026 02:30"}, // no such time in Rome
        {"2026-03-05T14:07:09Z", "dd MMM yyyy HH:mm", ""},
        {std::nullopt, "dd MMM yyyy", ""},
    };
    std::vector<const char*> zones{"UTC"};
    // UTC comes first as the case with no shift; the other zones must then produce the very same
    // text.
    zones.insert(zones.end(), std::begin(xq::test::kOtherTimeZones), std::end(xq::test::kOtherTimeZones));
    for (const char* zone : zones) {
        // Built inside the loop so that one zone is in force for all the cases below and is gone
        // before the next zone is set.
        xq::test::ScopedTimeZone inZone(zone);
        // A zone unknown to the machine could not show that a local shift is avoided, so the test
        // stops there rather than pass without proving anything. UTC is exempt from the check.
        if (std::string(zone) != "UTC") {
            ASSERT_TRUE(inZone.isReal()) << zone << " is not known here";
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(zone) + " " + c.text.value_or("no date"));
            XQWooOrder o;
            o.date_created = c.text;
            // A date that cannot be read is written as empty text, the same as an absent one.
            EXPECT_EQ(o.dateCreatedText(c.pattern), c.written);
        }
    }
}

// Lower-casing covers letters beyond ASCII, as É to é shows. An empty e-mail stays an empty
// string, while a missing e-mail or a missing billing object gives no value, so callers can tell
// the two apart.
TEST(Order, EmailIsTheLowerCasedBillingEmail) {
    EXPECT_EQ(order(R"({"id":1,"billing":{"email":"Mario.ROSSI@Example.IT"}})").email(),
              "mario.rossi@example.it");
    EXPECT_EQ(order(R"({"id":1,"billing":{"email":"ÉLODIE@EXAMPLE.FR"}})").email(), "élodie@example.fr");
    EXPECT_EQ(order(R"({"id":1,"billing":{"email":""}})").email(), "");
    EXPECT_EQ(order(R"({"id":1,"billing":{"first_name":"a"}})").email(), std::nullopt);
    EXPECT_EQ(order(R"({"id":1})").email(), std::nullopt);
    // A billing object that fails leaves no billing, and so no e-mail.
    const auto o = order(R"({"id":1,"billing":{"email":"a@b.c","phone":3906}})");
    EXPECT_FALSE(o.billing);
    EXPECT_EQ(o.email(), std::nullopt);
}

// Each wrong value is dropped on its own while total and currency beside it survive. A list is one
// field: a single bad element, such as the line item without a name, discards the whole list. The
// number 1001 is not turned into text here, unlike a numeric total.
TEST(Order, OneBadKeyCostsOnlyItsField) {
    const auto o = order(R"({
        "id": 1, "total": "5.00", "status": 3, "number": 1001, "currency": "EUR",
        "line_items": [{"id": 1, "name": "A"}, {"id": 2}],
        "billing_address": [{"city": "Roma"}, {"postcode": 100}],
        "shipping_address": null,
        "meta_data": [{"key": "a"}, "b"],
        "xq_serial_numbers": [{"id": 1, "activation_limit": 5}],
        "new": "false", "expanded": 1, "date_created": 20240305})");
    EXPECT_EQ(o.total, "5.00");
    EXPECT_FALSE(o.status);
    EXPECT_FALSE(o.number);
    EXPECT_EQ(o.currency, "EUR");
    EXPECT_FALSE(o.line_items);
    EXPECT_TRUE(o.billing_address.empty());
    EXPECT_TRUE(o.shipping_address.empty());
    EXPECT_FALSE(o.meta_data);
    EXPECT_FALSE(o.xq_serial_numbers);
    // With the list dropped, asking for all serials or for those of one product returns an empty
    // list rather than failing.
    EXPECT_TRUE(o.serialNumbers(std::nullopt).empty());
    EXPECT_TRUE(o.serialNumbers(77).empty());
    // A flag of the wrong type keeps its default: the text "false" leaves new true, and the number
    // 1 leaves expanded false.
    EXPECT_TRUE(o.new_);
    EXPECT_FALSE(o.expanded);
    EXPECT_FALSE(o.date_created);
}

TEST(Order, ListFieldsAndFlags) {
    const auto o = order(R"({"id": 1, "line_items": [], "new": false, "expanded": true,
                             "billing_address": [{"city": "Roma"}], "shipping_address": [{"email": "x"}]})");
    // An empty list in the JSON is a present value, distinct from the unset field that a missing
    // or bad list leaves. The assertion is fatal because the next line dereferences it.
    ASSERT_TRUE(o.line_items);
    EXPECT_TRUE(o.line_items->empty());
    EXPECT_FALSE(o.new_);
    EXPECT_TRUE(o.expanded);
    ASSERT_EQ(o.billing_address.size(), 1u);
    EXPECT_EQ(o.billing_address[0].city, "Roma");
    ASSERT_EQ(o.shipping_address.size(), 1u);
    // A shipping address has no place for an e-mail, so the unknown key is ignored and the result
    // equals a blank address.
    EXPECT_EQ(o.shipping_address[0], XQWooShippingAddress{});
}

// A product's units on one order: the quantities of its lines, whatever the status, held at the
// limits of 64 bits instead of overflowing (the shop's quantities are any 64-bit integer).
TEST(Order, UnitsOfAProductHoldAtTheLimitsOfSixtyFourBits) {
    const int64_t most = std::numeric_limits<int64_t>::max();
    const int64_t least = std::numeric_limits<int64_t>::min();
    struct Case {
        const char* lines;
        int64_t units;
    } cases[] = {
        {R"([{"id":1,"name":"A","product_id":5,"quantity":2},{"id":2,"name":"B","product_id":6,"quantity":9},
             {"id":3,"name":"A","product_id":5,"quantity":3}])",
         5},
        {R"([{"id":1,"name":"A","product_id":5},{"id":2,"name":"B","quantity":4}])", 0},
        {"[]", 0},
        {R"([{"id":1,"name":"A","product_id":5,"quantity":9223372036854775807},
             {"id":2,"name":"A","product_id":5,"quantity":1}])",
         most},
        {R"([{"id":1,"name":"A","product_id":5,"quantity":9223372036854775807},
             {"id":2,"name":"A","product_id":5,"quantity":9223372036854775807}])",
         most},
        {R"([{"id":1,"name":"A","product_id":5,"quantity":-9223372036854775808},
             {"id":2,"name":"A","product_id":5,"quantity":-1}])",
         least},
        {R"([{"id":1,"name":"A","product_id":5,"quantity":-2},{"id":2,"name":"A","product_id":5,"quantity":3}])",
         1},
    };
    for (const auto& c : cases) {
        const auto o = order(std::string(R"({"id":1,"status":"refunded","line_items":)") + c.lines + "}");
        // Only lines whose product id is 5 count, so the first case gives 2 + 3 = 5 and skips the
        // 9 of product 6. A line without a quantity adds 0, and one without a product id belongs
        // to no product.
        EXPECT_EQ(o.units(5), c.units) << c.lines;
    }
    EXPECT_EQ(order(R"({"id":1})").units(5), 0);

    // The sum is held only when it would leave the range: the largest plus the smallest value is
    // an exact -1, and one below the largest plus 1 lands on the limit without being cut.
    const struct {
        int64_t a, b, sum;
    } sums[] = {
        {2, 3, 5},          {most, 1, most},       {1, most, most},   {most, most, most},
        {least, -1, least}, {least, least, least}, {most, least, -1}, {most - 1, 1, most},
    };
    for (const auto& c : sums)
        EXPECT_EQ(xq::addUnits(c.a, c.b), c.sum) << c.a << " + " << c.b;
}

// Without a product id the whole list comes back; with one, just the matches, in their original
// order. Serial 2 names no product, so it appears only in the unfiltered list.
TEST(Order, SerialNumbersForProduct) {
    const auto o = order(R"({"id": 1, "xq_serial_numbers": [
        {"id": 1, "product_id": 77}, {"id": 2}, {"id": 3, "product_id": 78}, {"id": 4, "product_id": 77}]})");
    auto ids = [](const std::vector<XQWooSerialNumber>& list) {
        std::vector<int64_t> result;
        for (const auto& serial : list)
            result.push_back(serial.id);
        return result;
    };
    EXPECT_EQ(ids(o.serialNumbers(std::nullopt)), (std::vector<int64_t>{1, 2, 3, 4}));
    EXPECT_EQ(ids(o.serialNumbers(77)), (std::vector<int64_t>{1, 4}));
    EXPECT_EQ(ids(o.serialNumbers(78)), (std::vector<int64_t>{3}));
    EXPECT_TRUE(o.serialNumbers(79).empty());
    EXPECT_TRUE(XQWooOrder{}.serialNumbers(77).empty());
}

TEST(Order, MemberwiseInitialiser) {
    XQWooBilling billing;
    billing.email = "A@B.C";
    // Fields that the constructor does not take keep their defaults, and the final argument sets
    // new. The net amount follows the usual formula: 10.00 * 0.96 - 0.35 = 9.25.
    const XQWooOrder o(9, "2024-03-05T14:07:09", "10.00", "Card", billing, {XQWooBillingAddress{}},
                       "completed", std::vector<XQWooLineItem>{}, false);
    EXPECT_EQ(o.id, 9);
    EXPECT_EQ(o.email(), "a@b.c");
    EXPECT_TRUE(o.shipping_address.empty());
    EXPECT_FALSE(o.number || o.meta_data || o.xq_serial_numbers);
    EXPECT_FALSE(o.new_);
    EXPECT_FALSE(o.expanded);
    EXPECT_EQ(o.netTotal(), 9.25);
}

TEST(Order, EncodesInFieldOrderWithoutNulls) {
    // The keys arrive in reverse so that the output order can only come from the encoder. The null
    // date_paid must vanish, and the numeric total and metadata value must come out as text.
    const auto o = order(R"({
        "expanded": false, "new": false, "xq_serial_numbers": [{"id": 1}], "meta_data": [{"key": "k", "value": 2}],
        "customer_ip_address": "127.0.0.1", "customer_note": "", "date_paid": null, "transaction_id": "t",
        "payment_method": "bacs", "currency": "EUR", "number": "1001",
        "line_items": [{"id": 3, "name": "Mug", "total": "5.00"}], "status": "processing",
        "shipping_address": [{}], "billing_address": [], "billing": {"email": "a@b.c"},
        "payment_method_title": "Bank", "total": 5, "date_created": "2024-03-05T14:07:09", "id": 42})");
    const std::string text = encoded(o);
    EXPECT_EQ(wootest::keysOf(text),
              "id,date_created,total,payment_method_title,billing,billing_address,shipping_address,status,"
              "line_items,"
              "number,currency,payment_method,transaction_id,customer_note,customer_ip_address,meta_data,"
              "xq_serial_numbers,new,expanded");
    EXPECT_EQ(text.find("null"), std::string::npos);
    EXPECT_NE(text.find(R"("total":"5.0")"), std::string::npos);
    EXPECT_NE(text.find(R"("meta_data":[{"key":"k","value":"2"}])"), std::string::npos);
    const auto back = decoded<XQWooOrder>(text);
    ASSERT_TRUE(back);
    // The second pass must change nothing: the number 5 was already normalised to "5.0" in the
    // first one.
    EXPECT_EQ(encoded(*back), text);
}

} // namespace
