#include "TestTimeZone.h"
#include "XQDecode.h"
#include "XQWOrderHTML.h"

#include <gtest/gtest.h>

namespace {

XQWooOrder order(const std::string& json) {
    auto o = xq::decode<XQWooOrder>(json);
    EXPECT_TRUE(o.has_value()) << json;
    return o.value_or(XQWooOrder{});
}

using xq::orderhtml::generateHTML;

TEST(OrderHTML, BareOrder) {
    EXPECT_EQ(generateHTML(order(R"({"id": 7})")), "<div class=\"xqw-order-details\">\n"
                                                   "\t<h2>Order #7</h2>\n"
                                                   "\t<p><strong>Date:</strong> </p>\n"
                                                   "\t<p><strong>Total:</strong> 0.00 €</p>\n"
                                                   "\t<p><strong>Status:</strong> Unknown</p>\n"
                                                   "\t<h3>Items:</h3>\n\t<ul>\n"
                                                   "\t</ul>\n</div>");
}

TEST(OrderHTML, FullOrder) {
    const char* json = R"({
        "id": 42, "number": "9999", "date_created": "2026-03-05T14:07:00", "total": "59.80",
        "status": "completed", "payment_method_title": "Carta <Visa>", "transaction_id": "tx&1",
        "date_paid": "2026-03-05T14:08:00", "customer_ip_address": "10.0.0.1",
        "customer_note": "Ciao 'amico'",
        "meta_data": [{"key": "gift", "value": "yes"}, {"key": "empty", "value": ""},
                      {"key": "k", "value": "raw", "display_key": "Shown", "display_value": "nice"}],
        "line_items": [
            {"id": 1, "name": "<script>alert(1)</script> & co", "product_id": 5, "quantity": 2,
             "total": "12.5", "meta_data": [{"key": "Colour", "value": "red"}, {"key": "x", "value": ""}]},
            {"id": 2, "name": "Free", "product_id": 6, "total": "0"}
        ],
        "xq_serial_numbers": [
            {"id": 1, "product_id": 5, "serial_key": "AAA", "expire_date": "2027-01-01",
             "activation_limit": "3", "status": "active"},
            {"id": 2, "product_id": 6},
            {"id": 3, "product_id": 9, "serial_key": "OTHER"}
        ]})";
    EXPECT_EQ(generateHTML(order(json)),
              "<div class=\"xqw-order-details\">\n"
              "\t<h2>Order #42</h2>\n"
              "\t<p><strong>Date:</strong> 05 Mar 2026 14:07</p>\n"
              "\t<p><strong>Total:</strong> 59.80 €</p>\n"
              "\t<p><strong>Status:</strong> completed</p>\n"
              "\t<p><strong>Payment:</strong> Carta &lt;Visa&gt; (tx&amp;1) — paid 2026-03-05T14:08:00</p>\n"
              "\t<p><strong>Customer IP:</strong> 10.0.0.1</p>\n"
              "\t<p><strong>Customer note:</strong> Ciao &#39;amico&#39;</p>\n"
              "\t<h3>Order metadata:</h3>\n\t<ul>\n"
              "\t\t<li><em>gift:</em> yes</li>\n"
              "\t\t<li><em>Shown:</em> nice</li>\n"
              "\t</ul>\n"
              "\t<h3>Items:</h3>\n\t<ul>\n"
              "\t\t<li>\n"
              "\t\t\t<strong>&lt;script&gt;alert(1)&lt;/script&gt; &amp; co</strong> (Qty: 2)<br>\n"
              "\t\t\tPrice: 12.50 €<br>\n"
              "\t\t\t<em>Colour:</em> red<br>\n"
              "\t\t\t<em>Serial key:</em> AAA — expires 2027-01-01 — activation limit 3 — active<br>\n"
              "\t\t</li>\n"
              "\t\t<li>\n"
              "\t\t\t<strong>Free</strong> (Qty: 0)<br>\n"
              "\t\t\t<em>Serial key:</em> <br>\n"
              "\t\t</li>\n"
              "\t</ul>\n</div>");
}

// The Date line is the shop's own time on a machine in any zone, around midnight too.
TEST(OrderHTML, TheDateLineIsTheShopsTimeInEveryZone) {
    struct Case {
        const char* created;
        const char* line;
    };
    const Case cases[] = {
        {"2026-03-05T14:07:00", "\t<p><strong>Date:</strong> 05 Mar 2026 14:07</p>\n"},
        {"2026-03-05T23:50:00", "\t<p><strong>Date:</strong> 05 Mar 2026 23:50</p>\n"},
        {"2026-08-01 00:10:00", "\t<p><strong>Date:</strong> 01 Aug 2026 00:10</p>\n"},
    };
    for (const char* zone : xq::test::kOtherTimeZones) {
        xq::test::ScopedTimeZone inZone(zone);
        ASSERT_TRUE(inZone.isReal()) << zone << " is not known here";
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(zone) + " " + c.created);
            const std::string html =
                generateHTML(order(std::string(R"({"id": 1, "date_created": ")") + c.created + "\"}"));
            EXPECT_NE(html.find(c.line), std::string::npos) << html;
        }
    }
}

TEST(OrderHTML, PaymentLineRules) {
    struct Case {
        const char* fields;
        const char* line; // "" when the line is left out
    } cases[] = {
        {R"("payment_method_title": "", "payment_method": "bacs")", ""},
        {R"("payment_method": "bacs", "transaction_id": "", "date_paid": "d1")",
         "\t<p><strong>Payment:</strong> bacs — paid d1</p>\n"},
        {R"("payment_method_title": "PayPal", "transaction_id": "T")",
         "\t<p><strong>Payment:</strong> PayPal (T)</p>\n"},
        {R"("payment_method_title": " ")", "\t<p><strong>Payment:</strong>  </p>\n"},
    };
    for (const auto& c : cases) {
        std::string html = generateHTML(order(std::string(R"({"id": 1, "status": "", )") + c.fields + "}"));
        EXPECT_NE(html.find("\t<p><strong>Status:</strong> </p>\n"), std::string::npos);
        auto at = html.find("Payment:");
        if (std::string(c.line).empty())
            EXPECT_EQ(at, std::string::npos) << c.fields;
        else
            EXPECT_NE(html.find(c.line), std::string::npos) << c.fields << "\n" << html;
    }
}

TEST(OrderHTML, PriceLineOnlyForAPlainPositiveNumber) {
    struct Case {
        const char* total;
        bool shown;
    } cases[] = {{"\"12.5\"", true},
                 {"\"0\"", false},
                 {"\"-3\"", false},
                 {"\"abc\"", false},
                 {"\"\"", false},
                 {"\" 12\"", false},
                 {"\"12 \"", false},
                 {"null", false},
                 {"\"1e2\"", true},
                 {"\"12,5\"", false},
                 // beyond any sale: unreadable, as the order's own total is
                 {"\"999999999999999\"", true},
                 {"\"1e15\"", false},
                 {"\"1e308\"", false},
                 {"\"inf\"", false},
                 {"\"nan\"", false}};
    for (const auto& c : cases) {
        std::string html = generateHTML(order(
            std::string(R"({"id": 1, "line_items": [{"id": 1, "name": "A", "total": )") + c.total + "}]}"));
        EXPECT_EQ(html.find("Price:") != std::string::npos, c.shown) << c.total;
    }
}

TEST(OrderHTML, CombinedSortsByIdAndJoinsWithTheRule) {
    std::vector<XQWooOrder> orders{order(R"({"id": 30})"), order(R"({"id": 10})"), order(R"({"id": 20})")};
    const std::string separator = "\n<hr style=\"margin: 20px 0; border: 1px solid #ccc;\">\n<br>\n";
    EXPECT_EQ(separator.size(), 59u);
    EXPECT_EQ(xq::orderhtml::combinedHTML(orders), generateHTML(orders[1]) + separator +
                                                       generateHTML(orders[2]) + separator +
                                                       generateHTML(orders[0]));
    EXPECT_EQ(xq::orderhtml::combinedHTML({orders[0]}), generateHTML(orders[0]));
    EXPECT_EQ(xq::orderhtml::combinedHTML({}), "");
    const std::string page = xq::orderhtml::richTextPage("X");
    EXPECT_EQ(page.size(), 219u + 1 + 16);
    EXPECT_EQ(page.substr(219), "X\n</body>\n</html>");
}

} // namespace
