/*
 * Turns shop orders into HTML text. generateHTML() writes one order as a fragment, combinedHTML()
 * joins the fragments of several orders, and richTextPage() wraps a body in a complete document
 * with its fonts. Optional fields that are absent or empty mostly drop their line, and free texts
 * such as names, notes and metadata pass through escaped() on the way in.
 */
#include "XQWOrderHTML.h"

#include "XQEuro.h"
#include "XQText.h"
#include "XQWooAmount.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace xq::orderhtml {
namespace {

bool nonEmpty(const std::optional<std::string>& text) {
    return text && !text->empty();
}

// The whole text as a plain C-locale decimal number; nothing for a leading blank, trailing
// characters or an empty text, nor for a value no sale reaches (xq::kSalesAmountLimit, infinity
// and not-a-number among them), which counts as unreadable as everywhere else.
std::optional<double> plainNumber(const std::string& text) {
    // strtod_l skips leading blanks by itself, so they have to be refused beforehand. The cast is
    // needed because isspace is undefined for negative char values.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front())))
        return std::nullopt;
    // Created once and kept for the run. With it "29.90" reads as 29.9 even where the
    // application's locale uses a decimal comma.
    static locale_t c = newlocale(LC_NUMERIC_MASK, "C", nullptr);
    char* end = nullptr;
    errno = 0;
    double value = strtod_l(text.c_str(), &end, c);
    // For "59.80 EUR" the parse stops after the number, so end falls short of the text's end. The
    // comparison is negated because one with not-a-number is false, which rejects it along with
    // values that are too large.
    if (end != text.c_str() + text.size() || !(std::fabs(value) < xq::kSalesAmountLimit))
        return std::nullopt;
    return value;
}

const char* const kSeparator = "\n<hr style=\"margin: 20px 0; border: 1px solid #ccc;\">\n<br>\n";

} // namespace

// Looks at each input character once, so the ampersand of a replacement is not escaped again.
// Bytes of multi-byte UTF-8 characters match none of the cases and pass unchanged.
std::string escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string generateHTML(const XQWooOrder& order) {
    std::string html = "<div class=\"xqw-order-details\">\n";
    html += "\t<h2>Order #" + intString(order.id) + "</h2>\n";
    html += "\t<p><strong>Date:</strong> " + order.dateCreatedText("dd MMM yyyy HH:mm") + "</p>\n";
    html += "\t<p><strong>Total:</strong> " + formatEuro(order.totalN()) + "</p>\n";
    // Only an absent status reads "Unknown"; an empty one stays empty.
    html += "\t<p><strong>Status:</strong> " +
            (order.status ? escaped(*order.status) : std::string("Unknown")) + "</p>\n";

    // A title that is present but empty still wins over the method, and the paragraph is then left
    // out. Transaction and payment date appear only inside it, for example "PayPal (8KX12345) —
    // paid 2026-11-28T09:13:10".
    const std::optional<std::string>& payment =
        order.payment_method_title ? order.payment_method_title : order.payment_method;
    if (nonEmpty(payment)) {
        html += "\t<p><strong>Payment:</strong> " + escaped(*payment);
        if (nonEmpty(order.transaction_id))
            html += " (" + escaped(*order.transaction_id) + ")";
        if (nonEmpty(order.date_paid))
            html += " \u2014 paid " + escaped(*order.date_paid);
        html += "</p>\n";
    }
    if (nonEmpty(order.customer_ip_address))
        html += "\t<p><strong>Customer IP:</strong> " + escaped(*order.customer_ip_address) + "</p>\n";
    if (nonEmpty(order.customer_note))
        html += "\t<p><strong>Customer note:</strong> " + escaped(*order.customer_note) + "</p>\n";

    // Collected first, so that the heading and its list appear only when some entry has text. The
    // pointers refer into the order, which outlives them.
    std::vector<const XQWooMetaData*> shown;
    if (order.meta_data)
        for (const auto& entry : *order.meta_data)
            if (!entry.text().empty())
                shown.push_back(&entry);
    if (!shown.empty()) {
        html += "\t<h3>Order metadata:</h3>\n\t<ul>\n";
        for (const auto* entry : shown)
            html += "\t\t<li><em>" + escaped(entry->label()) + ":</em> " + escaped(entry->text()) + "</li>\n";
        html += "\t</ul>\n";
    }

    // Written even for an order without items, which then has an empty list.
    html += "\t<h3>Items:</h3>\n\t<ul>\n";
    if (order.line_items) {
        for (const auto& item : *order.line_items) {
            html += "\t\t<li>\n";
            html += "\t\t\t<strong>" + escaped(item.name) +
                    "</strong> (Qty: " + intString(item.quantity.value_or(0)) + ")<br>\n";
            // A total that is unreadable, zero or negative gives no price line, so "0.00" shows
            // only name and quantity.
            if (item.total)
                if (auto price = plainNumber(*item.total); price && *price > 0)
                    html += "\t\t\tPrice: " + formatEuro(*price) + "<br>\n";
            if (item.meta_data)
                for (const auto& entry : *item.meta_data)
                    if (!entry.text().empty())
                        html += "\t\t\t<em>" + escaped(entry.label()) + ":</em> " + escaped(entry.text()) +
                                "<br>\n";
            for (const auto& serial : order.serialNumbers(item.product_id)) {
                // A serial without a key still gets its line, with nothing after the label.
                html += "\t\t\t<em>Serial key:</em> " + escaped(serial.serial_key.value_or(""));
                if (nonEmpty(serial.expire_date))
                    html += " \u2014 expires " + escaped(*serial.expire_date);
                if (nonEmpty(serial.activation_limit))
                    html += " \u2014 activation limit " + escaped(*serial.activation_limit);
                if (nonEmpty(serial.status))
                    html += " \u2014 " + escaped(*serial.status);
                html += "<br>\n";
            }
            html += "\t\t</li>\n";
        }
    }
    html += "\t</ul>\n</div>";
    return html;
}

// Sorts pointers rather than the orders, which spares copying them and leaves the caller's list as
// it was. Ids 1042, 987 and 860 come out as 860, 987, 1042; equal ids keep their given order. No
// orders give an empty text.
std::string combinedHTML(const std::vector<XQWooOrder>& orders) {
    std::vector<const XQWooOrder*> sorted;
    sorted.reserve(orders.size());
    for (const auto& o : orders)
        sorted.push_back(&o);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const XQWooOrder* a, const XQWooOrder* b) { return a->id < b->id; });
    std::string html;
    for (size_t i = 0; i < sorted.size(); ++i) {
        // The separator goes before every fragment but the first, so none leads or trails.
        if (i > 0)
            html += kSeparator;
        html += generateHTML(*sorted[i]);
    }
    return html;
}

// The body is inserted as it stands, so any plain text in it must already be escaped.
std::string richTextPage(std::string_view body) {
    std::string page = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<style>\n"
                       "body, div, p, ul, li, h2, h3, strong, em, span, td, th {\n"
                       "\tfont-family: 'Montserrat', -apple-system, BlinkMacSystemFont, sans-serif;\n"
                       "}\n</style>\n</head>\n<body>\n";
    page += body;
    page += "\n</body>\n</html>";
    return page;
}

} // namespace xq::orderhtml
