// Routing: which handler answers a request, the consumer check of the REST routes, and the
// paging of every list with its X-WP-Total and Link headers.

#include "ShopInternals.h"

#include <algorithm>

namespace xq::testshop {

using namespace internal;

// Tries the routes from the most specific to the most general. The JSON 404 for /wp-json has to
// come after the real API routes, since it matches their paths too, and whatever is left gets an
// HTML page. The query is not looked at here; wooRoute() reads it from req.target.
HttpReply TestShop::Impl::route(const HttpRequest& req, const std::string& rawPath) {
    std::string path = rawPath;
    // Removes one trailing slash, so "/wp-json/wc/v3/products/" is the same route as without it.
    // The size test keeps "/" from becoming empty.
    if (path.size() > 1 && path.back() == '/')
        path.pop_back();

    if (path == "/favicon.ico" && (req.method == "GET" || req.method == "HEAD")) {
        // Drawn on the first request and kept; the initialisation of a local static is
        // thread-safe.
        static const std::string icon = detail::makePng(32, 32, 0x7F54B3);
        HttpReply r;
        r.headers = {{"Content-Type", "image/png"}, {"Cache-Control", "max-age=86400"}};
        r.body = icon;
        return r;
    }
    if (path.rfind("/wp-content/uploads/", 0) == 0 && (req.method == "GET" || req.method == "HEAD"))
        return serveUpload(path);

    static const std::string wcPrefix = "/wp-json/wc/v3/";
    // The prefix ends in a slash, so wooRoute() receives "products" or "products/12" without a
    // leading one.
    if (path.rfind(wcPrefix, 0) == 0)
        return wooRoute(req, path.substr(wcPrefix.size()));
    if (path == "/wp-json/wp/v2/media" && req.method == "POST")
        return uploadMedia(req);
    // The second test includes the slash, so "/wp-jsonx" is not taken for an API path and gets the
    // HTML page.
    if (path == "/wp-json" || path.rfind("/wp-json/", 0) == 0)
        return errorReply(404, "rest_no_route", "No route was found matching the URL and request method.");

    HttpReply r;
    r.status = 404;
    r.headers = {{"Content-Type", "text/html; charset=UTF-8"}};
    r.body = "<!DOCTYPE html><html><head><title>Page not found</title></head><body><h1>Not "
             "Found</h1></body></html>";
    return r;
}

// Returns nothing when the request may go on, otherwise the 401 to send. The caller's code and
// message are used when no readable key pair was sent; a pair that was read but does not match
// gets an authentication error that says which half was wrong.
std::optional<HttpReply> TestShop::Impl::checkConsumer(const HttpRequest& req, const std::string& deniedCode,
                                                       const std::string& deniedMessage) {
    const std::string* auth = req.header("Authorization");
    if (!auth || auth->size() < 6 || !iequals(std::string_view(*auth).substr(0, 6), "Basic "))
        return errorReply(401, deniedCode, deniedMessage);
    const auto decoded = base64Decode(std::string_view(*auth).substr(6));
    // Text that cannot be decoded is treated like text without a colon. The first colon splits the
    // pair, so "a:b:c" is the key "a" and the secret "b:c".
    const size_t colon = decoded ? decoded->find(':') : std::string::npos;
    if (colon == std::string::npos)
        return errorReply(401, deniedCode, deniedMessage);
    const std::string key = decoded->substr(0, colon);
    const std::string secret = decoded->substr(colon + 1);
    // Needed because setCredentials() may replace the pair from another thread. The lock ends with
    // this call, before wooRoute() goes on to handlers that take dataMutex themselves.
    std::lock_guard lock(dataMutex);
    if (!sameSecret(key, consumerKey))
        return errorReply(401, "woocommerce_rest_authentication_error", "Consumer key is invalid.");
    if (!sameSecret(secret, consumerSecret))
        return errorReply(401, "woocommerce_rest_authentication_error", "Consumer secret is invalid.");
    return std::nullopt;
}

// Settles the route first, then the credentials, then the record. An unknown route is therefore a
// 404 even without credentials, while a missing record is only reported to a caller who passed
// checkConsumer().
HttpReply TestShop::Impl::wooRoute(const HttpRequest& req, const std::string& rest) {
    const std::string& m = req.method;
    const auto query = parseQuery(req.target);
    // Without a slash this is npos, and substr() then takes the whole text as the collection.
    const size_t slash = rest.find('/');
    const std::string collection = rest.substr(0, slash);
    std::optional<int64_t> id;
    if (slash != std::string::npos) {
        const std::string tail = rest.substr(slash + 1);
        id = parseInteger(tail);
        // The sign is looked for in the text because the value alone does not show it: "-0" would
        // pass the range test.
        if (!id || *id < 0 || tail[0] == '-' || tail[0] == '+')
            return errorReply(404, "rest_no_route",
                              "No route was found matching the URL and request method.");
    }
    const bool known = collection == "products" || collection == "orders" || collection == "coupons";
    const bool write = m == "POST" || m == "PUT" || m == "PATCH";
    // Orders can only be read. Products and coupons can be read, created without an id and changed
    // with one, where POST does the same as PUT and PATCH. Only coupons can be deleted. The
    // dispatch below relies on this and has no branch for other combinations, so a new method or
    // collection must be added in both places.
    bool allowed = false;
    if (known && !id)
        allowed = m == "GET" || (m == "POST" && collection != "orders");
    if (known && id)
        allowed =
            m == "GET" || (write && collection != "orders") || (m == "DELETE" && collection == "coupons");
    if (!allowed)
        return errorReply(404, "rest_no_route", "No route was found matching the URL and request method.");

    std::string deniedCode = "woocommerce_rest_cannot_view";
    std::string deniedMessage =
        id ? "Sorry, you cannot view this resource." : "Sorry, you cannot list resources.";
    // Has to be tested before write, which includes POST: without an id it creates, with one it
    // edits.
    if (m == "POST" && !id) {
        deniedCode = "woocommerce_rest_cannot_create";
        deniedMessage = "Sorry, you are not allowed to create resources.";
    } else if (write) {
        deniedCode = "woocommerce_rest_cannot_edit";
        deniedMessage = "Sorry, you are not allowed to edit this resource.";
    } else if (m == "DELETE") {
        deniedCode = "woocommerce_rest_cannot_delete";
        deniedMessage = "Sorry, you are not allowed to delete this resource.";
    }
    if (auto denied = checkConsumer(req, deniedCode, deniedMessage))
        return *denied;

    if (collection == "products") {
        if (!id && m == "GET")
            return listProducts(query);
        if (!id)
            return writeProduct(req, std::nullopt);
        if (m == "GET") {
            std::lock_guard lock(dataMutex);
            auto it = products.find(*id);
            if (it == products.end())
                return errorReply(404, "woocommerce_rest_product_invalid_id", "Invalid ID.");
            // The reply is built while the lock is held, since the record may be replaced once it
            // is released. The text is the same one the listing sends for this record.
            return jsonReply(200, it->second.dumped);
        }
        return writeProduct(req, id);
    }
    if (collection == "orders") {
        if (!id)
            return listOrders(query);
        std::lock_guard lock(dataMutex);
        auto it = orders.find(*id);
        if (it == orders.end())
            return errorReply(404, "woocommerce_rest_shop_order_invalid_id", "Invalid ID.");
        return jsonReply(200, it->second.dumped);
    }
    // Only coupons get this far; the other two collections have returned above.
    if (!id && m == "GET")
        return listCoupons(query);
    if (!id)
        return writeCoupon(req, std::nullopt);
    if (m == "GET") {
        std::lock_guard lock(dataMutex);
        auto it = coupons.find(*id);
        if (it == coupons.end())
            return errorReply(404, "woocommerce_rest_shop_coupon_invalid_id", "Invalid ID.");
        return jsonReply(200, it->second.dumped);
    }
    if (m == "DELETE")
        return deleteCoupon(*id, query);
    return writeCoupon(req, id);
}

// Returns the ids in listing order, rebuilding the cached vector only when a write has set its
// dirty flag. The caller must hold dataMutex for as long as it uses the returned reference,
// because the next rebuild changes that same vector.
const std::vector<int64_t>& TestShop::Impl::sorted(std::map<int64_t, Record>& records,
                                                   std::vector<int64_t>& cache, bool& dirty) {
    if (dirty) {
        cache.clear();
        cache.reserve(records.size());
        for (const auto& [id, r] : records)
            cache.push_back(id);
        // The vector holds bare ids, so the comparison gets the map to look up the records behind
        // them.
        std::sort(cache.begin(), cache.end(), ListingOrder{&records});
        dirty = false;
    }
    return cache;
}

namespace {

// These defaults apply when the query does not name the parameter.
struct Paging {
    int64_t page = 1;
    int64_t perPage = 10;
};

// Fills paging from the query and returns the error for the first bad value, with page checked
// before per_page. Values out of range are refused, not clamped: per_page=100 passes and
// per_page=101 is an error. A page has no upper limit here; listPage() copes with pages past the
// end.
std::optional<HttpReply> readPaging(const std::map<std::string, std::string>& query, Paging& paging) {
    if (auto it = query.find("page"); it != query.end()) {
        auto v = parseInteger(it->second);
        if (!v)
            return invalidParam("page", "page is not of type integer.");
        if (*v < 1)
            return invalidParam("page", "page must be greater than or equal to 1");
        paging.page = *v;
    }
    if (auto it = query.find("per_page"); it != query.end()) {
        auto v = parseInteger(it->second);
        if (!v)
            return invalidParam("per_page", "per_page is not of type integer.");
        if (*v < 1 || *v > 100)
            return invalidParam("per_page", "per_page must be between 1 (inclusive) and 100 (inclusive)");
        paging.perPage = *v;
    }
    return std::nullopt;
}

} // namespace

namespace {

// Percent-encodes every byte except ASCII letters, digits and four marks, assuming the default C
// locale.
std::string urlEncode(const std::string& s) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // The bytes must be unsigned: isalnum() is undefined for most negative values, and the shift
    // below would give a negative index. A space, 0x20, becomes hex[2] and hex[0], so "%20".
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

} // namespace

// Builds one page by joining the records' ready-made texts, so nothing is serialised again. Each
// id on the page must be in records, as at() throws otherwise; callers therefore hold dataMutex
// from sorted() until this returns.
HttpReply TestShop::Impl::listPage(const std::vector<int64_t>& ids, const std::map<int64_t, Record>& records,
                                   const std::map<std::string, std::string>& query,
                                   const std::string& collection) {
    Paging paging;
    if (auto bad = readPaging(query, paging))
        return *bad;
    const int64_t total = static_cast<int64_t>(ids.size());
    // Rounds up: 21 records at 10 a page give (21 + 9) / 10 = 3 pages, and no records give 9 / 10
    // = 0.
    const int64_t pages = (total + paging.perPage - 1) / paging.perPage;
    std::string body = "[";
    // Pages past the end are empty; checking first keeps a huge page number from overflowing.
    const int64_t first = paging.page <= pages ? (paging.page - 1) * paging.perPage : total;
    // Page 3 of 21 records at 10 a page starts at 20 and ends at min(21, 30), so it holds one
    // record. Past the last page first equals total and the body stays "[]".
    for (int64_t i = first; i < std::min(total, first + paging.perPage); ++i) {
        if (i > first)
            body += ',';
        body += records.at(ids[static_cast<size_t>(i)]).dumped;
    }
    body += ']';
    HttpReply r = jsonReply(200, std::move(body));
    r.headers.emplace_back("X-WP-Total", std::to_string(total));
    r.headers.emplace_back("X-WP-TotalPages", std::to_string(pages));
    // Links to the neighbouring pages, as WordPress adds them.
    auto pageUrl = [&](int64_t page) {
        std::string url = siteUrl() + "/wp-json/wc/v3/" + collection + "?";
        // A copy of the request's query, so the links keep its other parameters and only the page
        // changes. The map puts them in key order, for example "page=3&per_page=10".
        std::map<std::string, std::string> q = query;
        q["page"] = std::to_string(page);
        bool first = true;
        for (const auto& [k, v] : q) {
            url += (first ? "" : "&") + urlEncode(k) + "=" + urlEncode(v);
            first = false;
        }
        return url;
    };
    std::string link;
    // With 3 pages, page 4 still links back to page 3, but page 5 gets no link because page 4 does
    // not exist.
    if (paging.page > 1 && paging.page - 1 <= pages)
        link += "<" + pageUrl(paging.page - 1) + ">; rel=\"prev\"";
    // The comma is added only when a "prev" link stands before this one.
    if (paging.page < pages)
        link += (link.empty() ? "" : ", ") + std::string("<") + pageUrl(paging.page + 1) + ">; rel=\"next\"";
    if (!link.empty())
        r.headers.emplace_back("Link", link);
    return r;
}

} // namespace xq::testshop
