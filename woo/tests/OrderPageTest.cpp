// A page of orders as a WooCommerce shop sends it (REST API v3 order schema, with refunds,
// coupon, fee and shipping lines, structured metadata and the serial-number key), decoded as
// the paged download decodes it.

#include "WooTestSupport.h"
#include "XQWooOrder.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

using wootest::decoded;
using wootest::encoded;

// A file that cannot be opened gives an empty string and no exception; SetUp checks for that.
std::string pageText() {
    std::ifstream file(std::string(XQ_WOO_TEST_DATA) + "/orders-page.json");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// GoogleTest builds a new fixture for each test, so the page is read and decoded afresh and no
// test sees another's changes.
class OrderPage : public testing::Test {
protected:
    // A fatal assertion here keeps the test body from running, which lets the tests index orders 0
    // to 4 without checking the size again.
    void SetUp() override {
        text = pageText();
        ASSERT_FALSE(text.empty());
        auto page = decoded<std::vector<XQWooOrder>>(text);
        ASSERT_TRUE(page);
        orders = std::move(*page);
        ASSERT_EQ(orders.size(), 5u);
    }

    // The page with one change made to its JSON first.
    std::optional<std::vector<XQWooOrder>> decodedAfter(const std::function<void(nlohmann::json&)>& change) {
        // The change is applied to a new parse and text stays as it was, so successive calls
        // within a test do not add up. Dumping the result sends it through the same decoding as
        // the real page.
        auto json = nlohmann::json::parse(text);
        change(json);
        return decoded<std::vector<XQWooOrder>>(json.dump());
    }

    std::string text;
    std::vector<XQWooOrder> orders;
};

TEST_F(OrderPage, TotalsNetsAndStatus) {
    struct Expected {
        int64_t id;
        double totalN, netTotal;
        bool refundedOrCancelled;
    };
    // Orders 728 and 731 are refunded or cancelled and count 0, although 728 keeps its total text
    // of 15.00. Order 732 shows that a zero total does not imply that flag. For 729 the net is 120
    // * 0.96 - 0.35 = 114.85.
    const Expected expected[] = {
        {727, 29.9, 29.9 * 0.96 - 0.35, false},
        {728, 0, 0, true},
        {729, 120, 114.85, false},
        {731, 0, 0, true},
        {732, 0, 0, false},
    };
    for (size_t i = 0; i < orders.size(); ++i) {
        EXPECT_EQ(orders[i].id, expected[i].id);
        EXPECT_EQ(orders[i].totalN(), expected[i].totalN) << orders[i].id;
        EXPECT_EQ(orders[i].netTotal(), expected[i].netTotal) << orders[i].id;
        EXPECT_EQ(orders[i].refundedOrCancelled(), expected[i].refundedOrCancelled) << orders[i].id;
    }
    // The decimal result is compared with a tolerance, since the double computed in the table need
    // not be the one nearest to 28.354.
    EXPECT_NEAR(orders[0].netTotal(), 28.354, 1e-12);
    // The refund's negative total is not the order's total.
    EXPECT_EQ(orders[1].total, "15.00");
}

TEST_F(OrderPage, Dates) {
    // Exact comparison works because whole and half seconds are representable in a double; the
    // fourth order has a fraction that must not be cut off.
    EXPECT_EQ(orders[0].dateCreated()->timeIntervalSince1970(), 1709647629.0);
    EXPECT_EQ(orders[1].dateCreated()->timeIntervalSince1970(), 1709716500.0);
    EXPECT_EQ(orders[2].dateCreated()->timeIntervalSince1970(), 1709837130.0);
    EXPECT_EQ(orders[3].dateCreated()->timeIntervalSince1970(), 1709881200.5);
    EXPECT_FALSE(orders[4].dateCreated()); // a zone suffix matches no pattern
    // The payment date stays the text the shop sent, while dateCreated parses on request.
    EXPECT_EQ(orders[0].date_paid, "2024-03-05T14:07:12");
    EXPECT_FALSE(orders[2].date_paid);
}

TEST_F(OrderPage, ContactsAndEmails) {
    EXPECT_EQ(orders[0].email(), "mario.rossi@example.it");
    EXPECT_EQ(orders[0].billing->name(), "Mario Rossi");
    // The gap of two spaces is the empty second address line.
    EXPECT_EQ(orders[0].billing->address(), "Via Roma 1  00100 Roma +39 06 1234567");
    EXPECT_EQ(orders[1].billing->name(), "Anna ");
    EXPECT_EQ(orders[2].email(), "élodie@atelier.fr");
    EXPECT_EQ(orders[2].billing->name(), "Élodie Dupont");
    // A missing address gives an empty string here and not an empty optional.
    EXPECT_EQ(orders[4].email(), "");
    EXPECT_FALSE(orders[4].billing->phone);
    ASSERT_EQ(orders[2].billing_address.size(), 1u);
    // This one has no accent, unlike the result of email() above, so the accessor does not take
    // its answer from the address list.
    EXPECT_EQ(orders[2].billing_address[0].email, "elodie@atelier.fr");
    ASSERT_EQ(orders[2].shipping_address.size(), 1u);
    EXPECT_EQ(orders[2].shipping_address[0].city, "Paris");
    EXPECT_TRUE(orders[0].billing_address.empty()); // the shop's own "shipping" object is not an address list
}

TEST_F(OrderPage, LineItemsAndMetadata) {
    const auto& lines = *orders[0].line_items;
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].product_id, 93);
    EXPECT_EQ(lines[0].quantity, 2);
    EXPECT_EQ(lines[0].totalN(), 19.9);
    // The fees are taken from each line separately: 10 * 0.96 - 0.35 is 9.25. Line nets therefore
    // do not add up to the order's net, because the fixed 0.35 comes off once per line.
    EXPECT_EQ(lines[1].netTotal(), 9.25);
    const auto& seats = lines[0].meta_data->at(1);
    EXPECT_EQ(seats.label(), "Seats");
    EXPECT_EQ(seats.text(), "seats: 5, team: true");
    // The stored value is already the flattened text, so the structure of the shop's object is not
    // available from it.
    EXPECT_EQ(seats.value, "seats: 5, team: true");

    const auto& meta = *orders[0].meta_data;
    ASSERT_EQ(meta.size(), 5u);
    EXPECT_EQ(meta[1].text(), "1.55");
    EXPECT_EQ(meta[2].text(), "session_pages: 4, source_type: utm, utm_source: newsletter");
    EXPECT_EQ(meta[3].text(), "birthday, red ribbon");

    const auto& more = *orders[2].meta_data;
    // More digits than a double can hold, kept because integer literals are not converted.
    EXPECT_EQ(more[0].text(), "1234567890123456789");
    EXPECT_EQ(more[1].text(), "false");
    // The value is absent, so the dash can only come from the display value.
    EXPECT_FALSE(more[2].value);
    EXPECT_EQ(more[2].text(), "—");
    EXPECT_EQ(more[3].text(), "1.5, 2, 12");
    // Markup in a value is passed on as it is, neither stripped nor escaped.
    EXPECT_EQ(orders[2].line_items->at(0).meta_data->at(0).text(), "<p>Studio</p>");

    // An empty metadata list is present with size 0, which differs from the next order, where the
    // list is absent.
    EXPECT_FALSE(orders[3].meta_data->size());
    EXPECT_FALSE(orders[4].meta_data);
    EXPECT_FALSE(orders[4].new_);
    EXPECT_TRUE(orders[4].expanded);
}

TEST_F(OrderPage, SerialNumbers) {
    // Without a product id the serial numbers of the whole order are returned; product 93 has two
    // of the three and product 94 the other.
    EXPECT_EQ(orders[0].serialNumbers(std::nullopt).size(), 3u);
    const auto pictrim = orders[0].serialNumbers(93);
    ASSERT_EQ(pictrim.size(), 2u);
    EXPECT_EQ(pictrim[0].serial_key, "PTRM-4F2A-9C1B");
    EXPECT_EQ(pictrim[0].extra->at("edition"), "pro");
    // An expiry date can be present but empty, or absent as for product 94 below; the two are kept
    // apart.
    EXPECT_EQ(pictrim[1].expire_date, "");
    EXPECT_FALSE(orders[0].serialNumbers(94).at(0).expire_date);
    EXPECT_TRUE(orders[1].serialNumbers(93).empty());
}

TEST_F(OrderPage, EncodeThenDecodeKeepsTheRecords) {
    // The ordered variant keeps members in the order they are written, which the text comparison
    // below relies on.
    nlohmann::ordered_json page = orders;
    const std::string text1 = page.dump();
    const auto again = decoded<std::vector<XQWooOrder>>(text1);
    ASSERT_TRUE(again);
    ASSERT_EQ(again->size(), orders.size());
    nlohmann::ordered_json page2 = *again;
    // The first encoding may differ from the shop's JSON, for instance through flattened metadata,
    // but encoding what was decoded from it must change nothing more.
    EXPECT_EQ(page2.dump(), text1);
    for (size_t i = 0; i < orders.size(); ++i) {
        const auto& a = orders[i];
        const auto& b = (*again)[i];
        EXPECT_EQ(b.id, a.id);
        EXPECT_EQ(b.total, a.total);
        EXPECT_EQ(b.totalN(), a.totalN());
        EXPECT_EQ(b.netTotal(), a.netTotal());
        EXPECT_EQ(b.dateCreated(), a.dateCreated());
        EXPECT_EQ(b.email(), a.email());
        EXPECT_EQ(b.billing, a.billing);
        EXPECT_EQ(b.billing_address, a.billing_address);
        EXPECT_EQ(b.shipping_address, a.shipping_address);
        // Line items and serial numbers are compared here by presence and count; their contents
        // are covered by the text comparison above.
        EXPECT_EQ(b.line_items.has_value(), a.line_items.has_value());
        EXPECT_EQ(b.serialNumbers(std::nullopt).size(), a.serialNumbers(std::nullopt).size());
        EXPECT_EQ(b.new_, a.new_);
        EXPECT_EQ(b.expanded, a.expanded);
    }
}

TEST_F(OrderPage, OneBadElementFailsItsListOnly) {
    // A line without a name: that order has no line items, everything else stays.
    auto page = decodedAfter([](nlohmann::json& json) { json[0]["line_items"][1].erase("name"); });
    ASSERT_TRUE(page);
    EXPECT_FALSE(page->at(0).line_items);
    // The total comes from the order's own text and is not summed from the lines, so it survives
    // losing them.
    EXPECT_EQ(page->at(0).totalN(), 29.9);
    EXPECT_EQ(page->at(0).serialNumbers(93).size(), 2u);
    EXPECT_TRUE(page->at(2).line_items);

    // A serial number with a numeric activation limit: no serial numbers for that order.
    page =
        decodedAfter([](nlohmann::json& json) { json[0]["xq_serial_numbers"][2]["activation_limit"] = 3; });
    ASSERT_TRUE(page);
    EXPECT_FALSE(page->at(0).xq_serial_numbers);
    EXPECT_TRUE(page->at(0).serialNumbers(93).empty());
    EXPECT_TRUE(page->at(0).line_items);

    // A shipping entry with a numeric postcode: an empty shipping list, billing list intact.
    page = decodedAfter([](nlohmann::json& json) { json[2]["shipping_address"][0]["postcode"] = 75001; });
    ASSERT_TRUE(page);
    // The address lists are plain vectors, so a failed one is empty, where failed line items or
    // metadata are absent.
    EXPECT_TRUE(page->at(2).shipping_address.empty());
    EXPECT_EQ(page->at(2).billing_address.size(), 1u);

    // A metadata entry that is no object: no metadata for that order.
    page = decodedAfter([](nlohmann::json& json) { json[2]["meta_data"].push_back("stray"); });
    ASSERT_TRUE(page);
    EXPECT_FALSE(page->at(2).meta_data);

    // An order without a usable id fails the whole page.
    EXPECT_FALSE(decodedAfter([](nlohmann::json& json) { json[3]["id"] = "731"; }));
    // The id is required, and a missing one fails like the string before it. The failure is not
    // confined to one order as the lists above are confined: the other four are lost as well.
    EXPECT_FALSE(decodedAfter([](nlohmann::json& json) { json[4].erase("id"); }));
}

} // namespace
