#include "TestShop.h"

#include "HttpServer.h"
#include "Records.h"

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <locale.h>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <thread>
#include <unordered_map>

namespace xq::testshop {

using detail::lowerAscii;

namespace {

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Merges runs of slashes, as the front server of a typical WordPress does, so "//wp-json/x" is
// routed like "/wp-json/x".
std::string normalisePath(std::string_view target) {
    std::string_view path = target.substr(0, target.find('?'));
    std::string out;
    for (char c : path) {
        if (c == '/' && !out.empty() && out.back() == '/')
            continue;
        out += c;
    }
    return out.empty() ? "/" : out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Query decoding as PHP does it: '+' is a blank, %XX a byte.
std::string urlDecode(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Later values win over earlier ones of the same name, as in PHP.
std::map<std::string, std::string> parseQuery(std::string_view target) {
    std::map<std::string, std::string> q;
    size_t qm = target.find('?');
    if (qm == std::string_view::npos)
        return q;
    std::string_view rest = target.substr(qm + 1);
    while (!rest.empty()) {
        size_t amp = rest.find('&');
        std::string_view part = rest.substr(0, amp);
        if (!part.empty()) {
            size_t eq = part.find('=');
            if (eq == std::string_view::npos)
                q[urlDecode(part)] = "";
            else
                q[urlDecode(part.substr(0, eq))] = urlDecode(part.substr(eq + 1));
        }
        if (amp == std::string_view::npos)
            break;
        rest = rest.substr(amp + 1);
    }
    return q;
}

std::optional<std::string> base64Decode(std::string_view in) {
    std::string out;
    uint32_t buf = 0;
    int bits = 0;
    for (char c : in) {
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+' || c == '-')
            v = 62;
        else if (c == '/' || c == '_')
            v = 63;
        else if (c == '=')
            break;
        else
            return std::nullopt;
        buf = (buf << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buf >> bits) & 0xFF);
        }
    }
    return out;
}

// Compares secrets in time independent of where they differ.
bool sameSecret(const std::string& a, const std::string& b) {
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    const size_t n = std::max(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        diff |= static_cast<unsigned char>(x ^ y);
    }
    return diff == 0;
}

// A whole decimal integer, optionally signed (what WordPress accepts for an integer argument).
std::optional<int64_t> parseInteger(const std::string& s) {
    if (s.empty())
        return std::nullopt;
    size_t i = s[0] == '-' || s[0] == '+' ? 1 : 0;
    if (i == s.size() || s.size() - i > 18)
        return std::nullopt;
    for (size_t k = i; k < s.size(); ++k)
        if (s[k] < '0' || s[k] > '9')
            return std::nullopt;
    return std::stoll(s);
}

HttpReply jsonReply(int status, std::string body) {
    HttpReply r;
    r.status = status;
    r.headers = {{"Content-Type", "application/json; charset=UTF-8"},
                 {"X-Robots-Tag", "noindex"},
                 {"X-Content-Type-Options", "nosniff"},
                 {"Access-Control-Expose-Headers", "X-WP-Total, X-WP-TotalPages, Link"}};
    r.body = std::move(body);
    return r;
}

HttpReply errorReply(int status, const std::string& code, const std::string& message,
                     Json extraData = Json::object()) {
    Json data = {{"status", status}};
    for (auto& [k, v] : extraData.items())
        data[k] = v;
    return jsonReply(status, Json{{"code", code}, {"message", message}, {"data", data}}.dump());
}

HttpReply invalidParam(const std::string& name, const std::string& why) {
    return errorReply(400, "rest_invalid_param", "Invalid parameter(s): " + name,
                      Json{{"params", {{name, why}}}});
}

std::string stringAt(const Json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

struct Record {
    Json json; // null for orders, which keep only their text and digest (see keepDigestOnly)
    std::string dumped;
    std::string date;
    std::string status;
    std::string searchText; // lower-cased address fields and item names, one per line

    void refresh() {
        // One exact-size string per record instead of the serializer's repeated growth: a big
        // shop holds tens of thousands of these.
        thread_local std::string buffer;
        buffer.clear();
        buffer.reserve(16384);
        nlohmann::detail::serializer<Json> out(nlohmann::detail::output_adapter<char>(buffer), ' ');
        out.dump(json, false, false, 0);
        dumped.assign(buffer.data(), buffer.size());
        date = stringAt(json, "date_created");
        status = stringAt(json, "status");
    }
    // Orders are the bulk of a big shop: their trees are dropped once the text and the fields
    // that the order filters look at are kept.
    void keepDigestOnly() {
        searchText.clear();
        for (const char* group : {"billing", "shipping"}) {
            auto it = json.find(group);
            if (it == json.end() || !it->is_object())
                continue;
            for (const auto& [k, v] : it->items())
                if (v.is_string())
                    searchText += lowerAscii(v.get<std::string>()) + "\n";
        }
        if (auto it = json.find("line_items"); it != json.end() && it->is_array())
            for (const auto& line : *it)
                if (line.is_object())
                    searchText += lowerAscii(stringAt(line, "name")) + "\n";
        json = nullptr;
    }
    Json value() const { return json.is_null() ? Json::parse(dumped) : json; }
};

// Newest first; equal dates list the higher id first.
struct ListingOrder {
    const std::map<int64_t, Record>* records;
    bool operator()(int64_t a, int64_t b) const {
        const std::string& da = records->at(a).date;
        const std::string& db = records->at(b).date;
        if (da != db)
            return da > db;
        return a > b;
    }
};

} // namespace

bool RecordedRequest::hasHeader(std::string_view name) const {
    return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return iequals(h.first, name); });
}

std::string RecordedRequest::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (iequals(k, name))
            return v;
    return {};
}

bool Route::matches(const std::string& m, const std::string& path, const std::string& query) const {
    if (!method.empty() && !iequals(method, m))
        return false;
    if (!pathRegex.empty() && !std::regex_match(path, std::regex(pathRegex)))
        return false;
    if (path.compare(0, pathPrefix.size(), pathPrefix) != 0)
        return false;
    // The query is matched with its "?" so that a pattern can anchor on it like on "&".
    return queryRegex.empty() || std::regex_search(query, std::regex(queryRegex));
}

Fault Fault::respond(int status, std::string body, std::string contentType) {
    Fault f;
    f.kind = Kind::Respond;
    f.status = status;
    f.body = std::move(body);
    f.contentType = std::move(contentType);
    return f;
}

Fault Fault::error(int status, std::string code, std::string message) {
    return respond(status, Json{{"code", code}, {"message", message}, {"data", {{"status", status}}}}.dump());
}

Fault Fault::malformedJson() {
    return respond(200, R"([{"id":17,"name":"Broken",)");
}
Fault Fault::jsonNull() {
    return respond(200, "null");
}
Fault Fault::objectInsteadOfArray() {
    return respond(200, R"({"id":17,"name":"Not a list"})");
}

Fault Fault::closeConnection() {
    Fault f;
    f.kind = Kind::CloseConnection;
    return f;
}

Fault Fault::resetConnection() {
    Fault f;
    f.kind = Kind::ResetConnection;
    return f;
}

Fault Fault::stallAfterHead(std::chrono::milliseconds delay) {
    Fault f;
    f.kind = Kind::Stall;
    f.stall = delay;
    return f;
}

struct HoldHandle::State {
    Route route;
    std::mutex mutex;
    std::condition_variable cv;
    bool claimed = false;
    bool held = false;
    bool released = false;
};

HoldHandle& HoldHandle::operator=(HoldHandle&& other) noexcept {
    if (this != &other) {
        release();
        state_ = std::move(other.state_);
    }
    return *this;
}

HoldHandle::~HoldHandle() {
    release();
}

bool HoldHandle::waitUntilHeld(std::chrono::milliseconds timeout) const {
    if (!state_)
        return false;
    std::unique_lock lock(state_->mutex);
    return state_->cv.wait_for(lock, timeout, [&] { return state_->held; });
}

bool HoldHandle::isHeld() const {
    if (!state_)
        return false;
    std::lock_guard lock(state_->mutex);
    return state_->held && !state_->released;
}

void HoldHandle::release() {
    if (!state_)
        return;
    {
        std::lock_guard lock(state_->mutex);
        state_->released = true;
    }
    state_->cv.notify_all();
}

struct TestShop::Impl {
    Impl() : server([this](const HttpRequest& r) { return handle(r); }) {}

    HttpReply handle(const HttpRequest& req);
    HttpReply route(const HttpRequest& req, const std::string& path);
    HttpReply wooRoute(const HttpRequest& req, const std::string& rest);
    std::optional<HttpReply> checkConsumer(const HttpRequest& req, const std::string& deniedCode,
                                           const std::string& deniedMessage);
    HttpReply listPage(const std::vector<int64_t>& ids, const std::map<int64_t, Record>& records,
                       const std::map<std::string, std::string>& query, const std::string& collection);
    HttpReply listProducts(const std::map<std::string, std::string>& query);
    HttpReply listOrders(const std::map<std::string, std::string>& query);
    HttpReply listCoupons(const std::map<std::string, std::string>& query);
    HttpReply writeProduct(const HttpRequest& req, std::optional<int64_t> id);
    HttpReply writeCoupon(const HttpRequest& req, std::optional<int64_t> id);
    HttpReply deleteCoupon(int64_t id, const std::map<std::string, std::string>& query);
    HttpReply uploadMedia(const HttpRequest& req);
    HttpReply serveUpload(const std::string& path);

    std::string siteUrl() const {
        return port.load() ? "http://127.0.0.1:" + std::to_string(port.load()) : "http://127.0.0.1";
    }
    std::string now() const { return fixedNow.empty() ? detail::nowDateTime() : fixedNow; }
    int64_t takeId(const Json& record) {
        if (record.contains("id") && record["id"].is_number_integer()) {
            const int64_t id = record["id"].get<int64_t>();
            nextId = std::max(nextId, id + 1);
            return id;
        }
        return nextId++;
    }
    void unindexOrder(int64_t id);
    const std::vector<int64_t>& sorted(std::map<int64_t, Record>& records, std::vector<int64_t>& cache,
                                       bool& dirty);

    HttpServer server;
    std::atomic<uint16_t> port{0};

    mutable std::mutex dataMutex;
    std::map<int64_t, Record> products, orders, coupons;
    std::vector<int64_t> productOrder, orderOrder, couponOrder;
    bool productsDirty = true, ordersDirty = true, couponsDirty = true;
    std::unordered_map<int64_t, std::set<int64_t>> ordersByProduct;
    struct Media {
        Json json;
        std::string bytes;
        std::string mimeType;
    };
    std::map<int64_t, Media> media;
    std::map<std::string, int64_t> mediaByPath;
    int64_t nextId = 100;
    std::string consumerKey, consumerSecret, wpUser, wpAppPassword;
    std::string fixedNow;

    mutable std::mutex logMutex;
    std::vector<RecordedRequest> log;
    bool logEnabled = true;

    std::mutex faultMutex;
    struct FaultEntry {
        Route route;
        Fault fault;
        bool persistent;
    };
    std::vector<FaultEntry> faults;
    std::vector<std::shared_ptr<HoldHandle::State>> holds;
    std::atomic<int64_t> latencyMs{0};
};

HttpReply TestShop::Impl::handle(const HttpRequest& req) {
    {
        std::lock_guard lock(logMutex);
        if (logEnabled)
            log.push_back({req.method, req.target, req.headers, req.body});
    }
    const std::string path = normalisePath(req.target);
    const size_t qm = req.target.find('?');
    const std::string query = qm == std::string::npos ? std::string() : req.target.substr(qm);

    if (const int64_t ms = latencyMs.load(); ms > 0)
        server.waitOrStop(std::chrono::milliseconds(ms));

    std::shared_ptr<HoldHandle::State> heldBy;
    std::optional<Fault> fault;
    {
        std::lock_guard lock(faultMutex);
        for (auto& h : holds) {
            std::lock_guard hl(h->mutex);
            if (!h->claimed && h->route.matches(req.method, path, query)) {
                h->claimed = true;
                heldBy = h;
                break;
            }
        }
        std::erase_if(holds, [](const auto& h) {
            std::lock_guard hl(h->mutex);
            return h->released;
        });
        for (auto it = faults.begin(); it != faults.end(); ++it) {
            if (it->route.matches(req.method, path, query)) {
                fault = it->fault;
                if (!it->persistent)
                    faults.erase(it);
                break;
            }
        }
    }
    if (heldBy) {
        std::unique_lock hl(heldBy->mutex);
        heldBy->held = true;
        heldBy->cv.notify_all();
        while (!heldBy->released && !server.stopping())
            heldBy->cv.wait_for(hl, std::chrono::milliseconds(100));
    }

    if (fault) {
        switch (fault->kind) {
        case Fault::Kind::Respond: {
            HttpReply r;
            r.status = fault->status;
            if (!fault->contentType.empty())
                r.headers.emplace_back("Content-Type", fault->contentType);
            r.body = fault->body;
            return r;
        }
        case Fault::Kind::CloseConnection: {
            HttpReply r;
            r.action = HttpReply::Action::Close;
            return r;
        }
        case Fault::Kind::ResetConnection: {
            HttpReply r;
            r.action = HttpReply::Action::Reset;
            return r;
        }
        case Fault::Kind::Stall: {
            HttpReply r = route(req, path);
            r.stallAfterHead = fault->stall;
            return r;
        }
        }
    }
    return route(req, path);
}

HttpReply TestShop::Impl::route(const HttpRequest& req, const std::string& rawPath) {
    std::string path = rawPath;
    if (path.size() > 1 && path.back() == '/')
        path.pop_back();

    if (path == "/favicon.ico" && (req.method == "GET" || req.method == "HEAD")) {
        static const std::string icon = detail::makePng(32, 32, 0x7F54B3);
        HttpReply r;
        r.headers = {{"Content-Type", "image/png"}, {"Cache-Control", "max-age=86400"}};
        r.body = icon;
        return r;
    }
    if (path.rfind("/wp-content/uploads/", 0) == 0 && (req.method == "GET" || req.method == "HEAD"))
        return serveUpload(path);

    static const std::string wcPrefix = "/wp-json/wc/v3/";
    if (path.rfind(wcPrefix, 0) == 0)
        return wooRoute(req, path.substr(wcPrefix.size()));
    if (path == "/wp-json/wp/v2/media" && req.method == "POST")
        return uploadMedia(req);
    if (path == "/wp-json" || path.rfind("/wp-json/", 0) == 0)
        return errorReply(404, "rest_no_route", "No route was found matching the URL and request method.");

    HttpReply r;
    r.status = 404;
    r.headers = {{"Content-Type", "text/html; charset=UTF-8"}};
    r.body = "<!DOCTYPE html><html><head><title>Page not found</title></head><body><h1>Not "
             "Found</h1></body></html>";
    return r;
}

std::optional<HttpReply> TestShop::Impl::checkConsumer(const HttpRequest& req, const std::string& deniedCode,
                                                       const std::string& deniedMessage) {
    const std::string* auth = req.header("Authorization");
    if (!auth || auth->size() < 6 || !iequals(std::string_view(*auth).substr(0, 6), "Basic "))
        return errorReply(401, deniedCode, deniedMessage);
    const auto decoded = base64Decode(std::string_view(*auth).substr(6));
    const size_t colon = decoded ? decoded->find(':') : std::string::npos;
    if (colon == std::string::npos)
        return errorReply(401, deniedCode, deniedMessage);
    const std::string key = decoded->substr(0, colon);
    const std::string secret = decoded->substr(colon + 1);
    std::lock_guard lock(dataMutex);
    if (!sameSecret(key, consumerKey))
        return errorReply(401, "woocommerce_rest_authentication_error", "Consumer key is invalid.");
    if (!sameSecret(secret, consumerSecret))
        return errorReply(401, "woocommerce_rest_authentication_error", "Consumer secret is invalid.");
    return std::nullopt;
}

HttpReply TestShop::Impl::wooRoute(const HttpRequest& req, const std::string& rest) {
    const std::string& m = req.method;
    const auto query = parseQuery(req.target);
    const size_t slash = rest.find('/');
    const std::string collection = rest.substr(0, slash);
    std::optional<int64_t> id;
    if (slash != std::string::npos) {
        const std::string tail = rest.substr(slash + 1);
        id = parseInteger(tail);
        if (!id || *id < 0 || tail[0] == '-' || tail[0] == '+')
            return errorReply(404, "rest_no_route",
                              "No route was found matching the URL and request method.");
    }
    const bool known = collection == "products" || collection == "orders" || collection == "coupons";
    const bool write = m == "POST" || m == "PUT" || m == "PATCH";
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

const std::vector<int64_t>& TestShop::Impl::sorted(std::map<int64_t, Record>& records,
                                                   std::vector<int64_t>& cache, bool& dirty) {
    if (dirty) {
        cache.clear();
        cache.reserve(records.size());
        for (const auto& [id, r] : records)
            cache.push_back(id);
        std::sort(cache.begin(), cache.end(), ListingOrder{&records});
        dirty = false;
    }
    return cache;
}

namespace {

struct Paging {
    int64_t page = 1;
    int64_t perPage = 10;
};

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

std::string urlEncode(const std::string& s) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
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

HttpReply TestShop::Impl::listPage(const std::vector<int64_t>& ids, const std::map<int64_t, Record>& records,
                                   const std::map<std::string, std::string>& query,
                                   const std::string& collection) {
    Paging paging;
    if (auto bad = readPaging(query, paging))
        return *bad;
    const int64_t total = static_cast<int64_t>(ids.size());
    const int64_t pages = (total + paging.perPage - 1) / paging.perPage;
    std::string body = "[";
    // Pages past the end are empty; checking first keeps a huge page number from overflowing.
    const int64_t first = paging.page <= pages ? (paging.page - 1) * paging.perPage : total;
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
    if (paging.page > 1 && paging.page - 1 <= pages)
        link += "<" + pageUrl(paging.page - 1) + ">; rel=\"prev\"";
    if (paging.page < pages)
        link += (link.empty() ? "" : ", ") + std::string("<") + pageUrl(paging.page + 1) + ">; rel=\"next\"";
    if (!link.empty())
        r.headers.emplace_back("Link", link);
    return r;
}

HttpReply TestShop::Impl::listProducts(const std::map<std::string, std::string>& query) {
    std::lock_guard lock(dataMutex);
    return listPage(sorted(products, productOrder, productsDirty), products, query, "products");
}

HttpReply TestShop::Impl::listCoupons(const std::map<std::string, std::string>& query) {
    std::lock_guard lock(dataMutex);
    const auto& all = sorted(coupons, couponOrder, couponsDirty);
    if (auto it = query.find("code"); it != query.end()) {
        std::vector<int64_t> ids;
        const std::string code = lowerAscii(it->second);
        for (int64_t id : all)
            if (lowerAscii(coupons.at(id).json.value("code", "")) == code)
                ids.push_back(id);
        return listPage(ids, coupons, query, "coupons");
    }
    return listPage(all, coupons, query, "coupons");
}

namespace {

// What WooCommerce's order search looks at: the billing and shipping address fields (e-mail and
// phone included), the names of the order's items, and the order id itself.
bool orderMatchesSearch(int64_t id, const Record& order, const std::string& termLower) {
    if (auto n = parseInteger(termLower); n && *n == id)
        return true;
    return order.searchText.find(termLower) != std::string::npos;
}

std::vector<int64_t> productIdsOf(const Json& order) {
    std::vector<int64_t> ids;
    auto it = order.find("line_items");
    if (it == order.end() || !it->is_array())
        return ids;
    for (const auto& line : *it) {
        if (!line.is_object())
            continue;
        for (const char* key : {"product_id", "variation_id"})
            if (line.contains(key) && line[key].is_number_integer() && line[key].get<int64_t>() > 0)
                ids.push_back(line[key].get<int64_t>());
    }
    return ids;
}

} // namespace

void TestShop::Impl::unindexOrder(int64_t id) {
    for (auto& [product, ids] : ordersByProduct)
        ids.erase(id);
}

HttpReply TestShop::Impl::listOrders(const std::map<std::string, std::string>& query) {
    std::lock_guard lock(dataMutex);
    const auto& all = sorted(orders, orderOrder, ordersDirty);
    std::optional<int64_t> product;
    if (auto it = query.find("product"); it != query.end()) {
        product = parseInteger(it->second);
        if (!product)
            return invalidParam("product", "product is not of type integer.");
    }
    std::set<std::string> statuses;
    if (auto it = query.find("status"); it != query.end()) {
        std::string s = it->second;
        size_t pos = 0;
        while (pos <= s.size()) {
            size_t comma = s.find(',', pos);
            std::string one = s.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
            if (one.rfind("wc-", 0) == 0)
                one = one.substr(3);
            if (!one.empty() && one != "any")
                statuses.insert(one);
            if (comma == std::string::npos)
                break;
            pos = comma + 1;
        }
    }
    std::string term;
    if (auto it = query.find("search"); it != query.end())
        term = lowerAscii(it->second);

    const bool filtered = product || !statuses.empty() || !term.empty();
    if (!filtered)
        return listPage(all, orders, query, "orders");

    std::vector<int64_t> ids;
    auto accept = [&](int64_t id) {
        const Record& o = orders.at(id);
        if (!statuses.empty() && !statuses.count(o.status))
            return false;
        return term.empty() || orderMatchesSearch(id, o, term);
    };
    if (product && *product > 0) {
        // The product index keeps a single product's orders cheap in a big shop.
        auto it = ordersByProduct.find(*product);
        if (it != ordersByProduct.end())
            for (int64_t id : it->second)
                if (accept(id))
                    ids.push_back(id);
        std::sort(ids.begin(), ids.end(), ListingOrder{&orders});
    } else {
        for (int64_t id : all)
            if (accept(id))
                ids.push_back(id);
    }
    return listPage(ids, orders, query, "orders");
}

namespace {

// WordPress accepts these spellings for a boolean argument.
std::optional<bool> asBoolean(const Json& v) {
    if (v.is_boolean())
        return v.get<bool>();
    if (v.is_number_integer() && (v.get<int64_t>() == 0 || v.get<int64_t>() == 1))
        return v.get<int64_t>() == 1;
    if (v.is_string()) {
        const std::string s = v.get<std::string>();
        if (s == "true" || s == "1")
            return true;
        if (s == "false" || s == "0")
            return false;
    }
    return std::nullopt;
}

std::optional<int64_t> asInteger(const Json& v) {
    if (v.is_number_integer())
        return v.get<int64_t>();
    if (v.is_number_float() && v.get<double>() == static_cast<double>(static_cast<int64_t>(v.get<double>())))
        return static_cast<int64_t>(v.get<double>());
    if (v.is_string())
        return parseInteger(v.get<std::string>());
    return std::nullopt;
}

std::optional<HttpReply> parseBody(const HttpRequest& req, Json& body) {
    body = Json::object();
    if (req.body.empty())
        return std::nullopt;
    const std::string* ct = req.header("Content-Type");
    if (ct && lowerAscii(*ct).find("application/json") == std::string::npos)
        return std::nullopt;
    try {
        Json parsed = Json::parse(req.body);
        if (parsed.is_object())
            body = std::move(parsed);
    } catch (const Json::parse_error& e) {
        return errorReply(400, "rest_invalid_json", "Invalid JSON body passed.",
                          Json{{"json_error_code", 4}, {"json_error_message", "Syntax error"}});
    }
    return std::nullopt;
}

std::optional<HttpReply> takeString(const Json& body, const char* key, Json& target) {
    auto it = body.find(key);
    if (it == body.end())
        return std::nullopt;
    if (!it->is_string())
        return invalidParam(key, std::string(key) + " is not of type string.");
    target[key] = *it;
    return std::nullopt;
}

std::optional<HttpReply> takeBoolean(const Json& body, const char* key, Json& target) {
    auto it = body.find(key);
    if (it == body.end())
        return std::nullopt;
    auto b = asBoolean(*it);
    if (!b)
        return invalidParam(key, std::string(key) + " is not of type boolean.");
    target[key] = *b;
    return std::nullopt;
}

std::optional<HttpReply> takeInteger(const Json& body, const char* key, Json& target, bool nullable) {
    auto it = body.find(key);
    if (it == body.end())
        return std::nullopt;
    if (it->is_null() && nullable) {
        target[key] = nullptr;
        return std::nullopt;
    }
    auto n = asInteger(*it);
    if (!n)
        return invalidParam(key, std::string(key) + " is not of type integer.");
    target[key] = *n;
    return std::nullopt;
}

std::optional<HttpReply> takeIntegerList(const Json& body, const char* key, Json& target) {
    auto it = body.find(key);
    if (it == body.end())
        return std::nullopt;
    if (!it->is_array())
        return invalidParam(key, std::string(key) + " is not of type array.");
    Json list = Json::array();
    for (const auto& v : *it) {
        auto n = asInteger(v);
        if (!n)
            return invalidParam(key, std::string(key) + "[" + std::to_string(list.size()) +
                                         "] is not of type integer.");
        list.push_back(*n);
    }
    target[key] = list;
    return std::nullopt;
}

std::optional<HttpReply> takeEnum(const Json& body, const char* key, Json& target,
                                  std::initializer_list<const char*> values) {
    auto it = body.find(key);
    if (it == body.end())
        return std::nullopt;
    std::string list;
    for (const char* v : values)
        list += (list.empty() ? "" : ", ") + std::string(v);
    if (!it->is_string() || std::none_of(values.begin(), values.end(),
                                         [&](const char* v) { return it->get<std::string>() == v; }))
        return invalidParam(key, std::string(key) + " is not one of " + list + ".");
    target[key] = *it;
    return std::nullopt;
}

// WooCommerce writes coupon amounts with two decimals.
std::optional<std::string> decimal2(const std::string& text) {
    if (text.empty())
        return std::string("0.00");
    // Always the C locale: a Qt program running the shop in-process takes its locale from the
    // environment, and under a decimal comma "5.00" would not read.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    char* end = nullptr;
    const double v = strtod_l(text.c_str(), &end, cLocale);
    if (end != text.c_str() + text.size() || !std::isfinite(v) || std::fabs(v) > 1e15)
        return std::nullopt;
    const int64_t cents = static_cast<int64_t>(v * 100.0 + (v < 0 ? -0.5 : 0.5));
    return detail::money(cents);
}

} // namespace

HttpReply TestShop::Impl::writeProduct(const HttpRequest& req, std::optional<int64_t> id) {
    Json body;
    if (auto bad = parseBody(req, body))
        return *bad;
    std::lock_guard lock(dataMutex);
    Json product;
    if (id) {
        auto it = products.find(*id);
        if (it == products.end())
            return errorReply(400, "woocommerce_rest_product_invalid_id", "Invalid ID.");
        product = it->second.json;
    } else {
        if (auto bodyId = body.find("id");
            bodyId != body.end() && !(bodyId->is_number() && bodyId->get<double>() == 0))
            return errorReply(400, "woocommerce_rest_product_exists", "Cannot create existing product.");
        product = detail::newProduct(0, body.value("name", ""), now(), siteUrl());
    }
    Json changes = Json::object();
    for (const char* key : {"name", "slug", "description", "short_description", "sku", "regular_price",
                            "sale_price", "purchase_note"})
        if (auto bad = takeString(body, key, changes))
            return *bad;
    for (const char* key :
         {"virtual", "downloadable", "manage_stock", "featured", "reviews_allowed", "sold_individually"})
        if (auto bad = takeBoolean(body, key, changes))
            return *bad;
    if (auto bad = takeInteger(body, "stock_quantity", changes, true))
        return *bad;
    if (auto bad = takeEnum(body, "status", changes, {"draft", "pending", "private", "publish", "future"}))
        return *bad;
    if (auto bad = takeEnum(body, "type", changes, {"simple", "grouped", "external", "variable"}))
        return *bad;
    if (auto bad = takeEnum(body, "stock_status", changes, {"instock", "outofstock", "onbackorder"}))
        return *bad;

    std::optional<Json> images;
    if (auto it = body.find("images"); it != body.end()) {
        if (!it->is_array())
            return invalidParam("images", "images is not of type array.");
        images = Json::array();
        for (const auto& img : *it) {
            if (!img.is_object())
                return invalidParam("images",
                                    "images[" + std::to_string(images->size()) + "] is not of type object.");
            const std::string date = now();
            Json entry;
            if (img.contains("id") && asInteger(img["id"]).value_or(0) > 0) {
                const int64_t mediaId = *asInteger(img["id"]);
                auto m = media.find(mediaId);
                if (m == media.end()) {
                    // Images of seeded and generated products are attachments of the shop as well.
                    std::optional<Json> known;
                    for (const auto& [pid, rec] : products) {
                        auto imgs = rec.json.find("images");
                        if (imgs == rec.json.end() || !imgs->is_array())
                            continue;
                        for (const auto& existing : *imgs)
                            if (existing.is_object() && existing.contains("id") && existing["id"] == mediaId)
                                known = existing;
                        if (known)
                            break;
                    }
                    if (!known)
                        return errorReply(400, "woocommerce_product_invalid_image_id",
                                          "#" + std::to_string(mediaId) + " is an invalid image ID.");
                    if (img.contains("alt") && img["alt"].is_string())
                        (*known)["alt"] = img["alt"];
                    images->push_back(*known);
                    continue;
                }
                entry = {{"id", mediaId},
                         {"date_created", m->second.json["date"]},
                         {"date_created_gmt", m->second.json["date_gmt"]},
                         {"date_modified", m->second.json["modified"]},
                         {"date_modified_gmt", m->second.json["modified_gmt"]},
                         {"src", m->second.json["source_url"]},
                         {"name", m->second.json["title"]["rendered"]},
                         {"alt", img.value("alt", "")}};
            } else if (img.contains("src") && img["src"].is_string()) {
                const std::string src = img["src"].get<std::string>();
                std::string name = src.substr(src.rfind('/') + 1);
                name = name.substr(0, name.rfind('.'));
                entry = {{"id", nextId++},
                         {"date_created", date},
                         {"date_created_gmt", date},
                         {"date_modified", date},
                         {"date_modified_gmt", date},
                         {"src", src},
                         {"name", img.value("name", name)},
                         {"alt", img.value("alt", "")}};
            } else {
                continue;
            }
            images->push_back(entry);
        }
    }

    if (!id)
        product["id"] = nextId++;
    for (auto& [k, v] : changes.items())
        product[k] = v;
    if (images)
        product["images"] = *images;
    if (changes.contains("name") && !body.contains("slug")) {
        product["slug"] = detail::slugify(product["name"].get<std::string>());
        product["permalink"] = siteUrl() + "/product/" + product["slug"].get<std::string>() + "/";
    }
    if (!id) {
        const std::string self =
            siteUrl() + "/wp-json/wc/v3/products/" + std::to_string(product["id"].get<int64_t>());
        product["_links"]["self"][0]["href"] = self;
    }
    product["date_modified"] = now();
    product["date_modified_gmt"] = product["date_modified"];
    detail::settleProduct(product);

    const int64_t pid = product["id"].get<int64_t>();
    Record& rec = products[pid];
    rec.json = std::move(product);
    rec.refresh();
    productsDirty = true;
    return jsonReply(id ? 200 : 201, rec.dumped);
}

namespace {

// How WooCommerce clears coupon fields: it skips every member sent as null, so a field is
// cleared by an empty expiry date (read back as null), a usage limit of 0 (read back as null) or
// an empty spend limit (read back as "0.00"). An expiry date is read back as the date-time of
// that day's start.
void dropNullMembers(Json& body) {
    for (auto it = body.begin(); it != body.end();)
        it = it->is_null() ? body.erase(it) : std::next(it);
}

void settleCouponClearing(Json& changes) {
    if (auto it = changes.find("date_expires"); it != changes.end() && it->is_string()) {
        const std::string date = it->get<std::string>();
        if (date.empty())
            *it = nullptr;
        else if (date.size() == 10)
            *it = date + "T00:00:00";
    }
    for (const char* key : {"usage_limit", "usage_limit_per_user", "limit_usage_to_x_items"})
        if (auto it = changes.find(key); it != changes.end() && *it == 0)
            *it = nullptr;
}

} // namespace

HttpReply TestShop::Impl::writeCoupon(const HttpRequest& req, std::optional<int64_t> id) {
    Json body;
    if (auto bad = parseBody(req, body))
        return *bad;
    if (body.is_object())
        dropNullMembers(body);
    std::lock_guard lock(dataMutex);
    Json coupon;
    if (id) {
        auto it = coupons.find(*id);
        if (it == coupons.end())
            return errorReply(400, "woocommerce_rest_shop_coupon_invalid_id", "Invalid ID.");
        coupon = it->second.json;
    } else {
        if (auto bodyId = body.find("id");
            bodyId != body.end() && !(bodyId->is_number() && bodyId->get<double>() == 0))
            return errorReply(400, "woocommerce_rest_shop_coupon_exists",
                              "Cannot create existing shop_coupon.");
        if (!body.contains("code"))
            return errorReply(400, "rest_missing_callback_param", "Missing parameter(s): code",
                              Json{{"params", {"code"}}});
        coupon = detail::newCoupon(0, "", now());
    }
    Json changes = Json::object();
    for (const char* key : {"code", "amount", "description", "minimum_amount", "maximum_amount"})
        if (auto bad = takeString(body, key, changes))
            return *bad;
    for (const char* key : {"individual_use", "free_shipping", "exclude_sale_items"})
        if (auto bad = takeBoolean(body, key, changes))
            return *bad;
    for (const char* key : {"usage_limit", "usage_limit_per_user", "limit_usage_to_x_items"})
        if (auto bad = takeInteger(body, key, changes, true))
            return *bad;
    for (const char* key :
         {"product_ids", "excluded_product_ids", "product_categories", "excluded_product_categories"})
        if (auto bad = takeIntegerList(body, key, changes))
            return *bad;
    if (auto bad = takeEnum(body, "discount_type", changes, {"percent", "fixed_cart", "fixed_product"}))
        return *bad;
    if (auto it = body.find("email_restrictions"); it != body.end()) {
        if (!it->is_array() ||
            std::any_of(it->begin(), it->end(), [](const Json& v) { return !v.is_string(); }))
            return invalidParam("email_restrictions", "email_restrictions is not of type array of strings.");
        changes["email_restrictions"] = *it;
    }
    if (auto it = body.find("date_expires"); it != body.end()) {
        if (!it->is_null() && !it->is_string())
            return invalidParam("date_expires", "date_expires is not of type string,null.");
        changes["date_expires"] = *it;
    }
    for (const char* key : {"amount", "minimum_amount", "maximum_amount"}) {
        if (!changes.contains(key))
            continue;
        auto formatted = decimal2(changes[key].get<std::string>());
        if (!formatted)
            return invalidParam(key, std::string(key) + " is not a valid amount.");
        changes[key] = *formatted;
    }
    if (changes.contains("code")) {
        const std::string code = lowerAscii(changes["code"].get<std::string>());
        if (code.empty())
            return errorReply(400, "woocommerce_rest_empty_coupon_code", "The coupon code cannot be empty.");
        for (const auto& [otherId, rec] : coupons)
            if ((!id || otherId != *id) && lowerAscii(rec.json.value("code", "")) == code)
                return errorReply(400, "woocommerce_rest_coupon_code_already_exists",
                                  "The coupon code already exists");
        changes["code"] = code;
    }
    settleCouponClearing(changes);
    if (!id)
        coupon["id"] = nextId++;
    for (auto& [k, v] : changes.items())
        coupon[k] = v;
    if (changes.contains("date_expires"))
        coupon["date_expires_gmt"] = coupon["date_expires"];
    coupon["date_modified"] = now();
    coupon["date_modified_gmt"] = coupon["date_modified"];
    const std::string self =
        siteUrl() + "/wp-json/wc/v3/coupons/" + std::to_string(coupon["id"].get<int64_t>());
    coupon["_links"] = {{"self", Json::array({Json{{"href", self}}})},
                        {"collection", Json::array({Json{{"href", siteUrl() + "/wp-json/wc/v3/coupons"}}})}};

    Record& rec = coupons[coupon["id"].get<int64_t>()];
    rec.json = std::move(coupon);
    rec.refresh();
    couponsDirty = true;
    return jsonReply(id ? 200 : 201, rec.dumped);
}

HttpReply TestShop::Impl::deleteCoupon(int64_t id, const std::map<std::string, std::string>& query) {
    bool force = false;
    if (auto it = query.find("force"); it != query.end()) {
        auto b = asBoolean(Json(it->second));
        if (!b)
            return invalidParam("force", "force is not of type boolean.");
        force = *b;
    }
    std::lock_guard lock(dataMutex);
    auto it = coupons.find(id);
    if (it == coupons.end())
        return errorReply(404, "woocommerce_rest_shop_coupon_invalid_id", "Invalid ID.");
    if (!force)
        return errorReply(501, "woocommerce_rest_trash_not_supported",
                          "The coupon does not support trashing.");
    std::string previous = it->second.dumped;
    coupons.erase(it);
    couponsDirty = true;
    return jsonReply(200, previous);
}

namespace {

std::optional<std::string> filenameFrom(const std::string& disposition) {
    const std::string lower = lowerAscii(disposition);
    size_t pos = lower.find("filename=");
    if (pos == std::string::npos)
        return std::nullopt;
    std::string value = disposition.substr(pos + 9);
    if (!value.empty() && value[0] == '"') {
        size_t end = value.find('"', 1);
        value = value.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    } else {
        value = value.substr(0, value.find(';'));
    }
    // Only the last path component names the file, as WordPress sanitises it.
    value = value.substr(value.find_last_of("/\\") == std::string::npos ? 0 : value.find_last_of("/\\") + 1);
    if (value.empty())
        return std::nullopt;
    return value;
}

} // namespace

HttpReply TestShop::Impl::uploadMedia(const HttpRequest& req) {
    const std::string* auth = req.header("Authorization");
    if (!auth || auth->size() < 6 || !iequals(std::string_view(*auth).substr(0, 6), "Basic "))
        return errorReply(401, "rest_cannot_create",
                          "Sorry, you are not allowed to create posts as this user.");
    const auto decoded = base64Decode(std::string_view(*auth).substr(6));
    const size_t colon = decoded ? decoded->find(':') : std::string::npos;
    if (colon == std::string::npos)
        return errorReply(401, "rest_cannot_create",
                          "Sorry, you are not allowed to create posts as this user.");
    const std::string user = decoded->substr(0, colon);
    std::string password = decoded->substr(colon + 1);
    {
        std::lock_guard lock(dataMutex);
        const bool consumer =
            !consumerKey.empty() && sameSecret(user, consumerKey) && sameSecret(password, consumerSecret);
        if (!consumer) {
            if (wpUser.empty() || user != wpUser)
                return errorReply(401, "invalid_username",
                                  "Unknown username. Check again or try your email address.");
            // Application passwords are shown in groups of four; WordPress ignores the blanks.
            std::erase(password, ' ');
            std::string expected = wpAppPassword;
            std::erase(expected, ' ');
            if (!sameSecret(password, expected))
                return errorReply(401, "incorrect_password",
                                  "The provided password is an invalid application password.");
        }
    }
    if (req.body.empty())
        return errorReply(400, "rest_upload_no_data", "No data supplied.");
    const std::string* ct = req.header("Content-Type");
    if (!ct || ct->empty())
        return errorReply(400, "rest_upload_no_content_type", "No Content-Type supplied.");
    const std::string* cd = req.header("Content-Disposition");
    if (!cd)
        return errorReply(400, "rest_upload_no_content_disposition", "No Content-Disposition supplied.");
    const auto filename = filenameFrom(*cd);
    if (!filename)
        return errorReply(400, "rest_upload_invalid_disposition",
                          "Invalid Content-Disposition supplied. Content-Disposition needs to be formatted "
                          "as `attachment; filename=\"image.png\"` or similar.");

    std::lock_guard lock(dataMutex);
    const int64_t id = nextId++;
    const std::string date = now();
    const std::string stem = filename->substr(0, filename->rfind('.'));
    std::string ext = filename->rfind('.') == std::string::npos ? "" : filename->substr(filename->rfind('.'));
    std::string stored = detail::slugify(stem) + lowerAscii(ext);
    std::string path = "/wp-content/uploads/" + date.substr(0, 4) + "/" + date.substr(5, 2) + "/" + stored;
    for (int n = 1; mediaByPath.count(path); ++n)
        path = "/wp-content/uploads/" + date.substr(0, 4) + "/" + date.substr(5, 2) + "/" +
               detail::slugify(stem) + "-" + std::to_string(n) + lowerAscii(ext);
    const std::string mime = ct->substr(0, ct->find(';'));
    const std::string url = siteUrl() + path;

    Json m;
    m["id"] = id;
    m["date"] = date;
    m["date_gmt"] = date;
    m["guid"] = {{"rendered", url}, {"raw", url}};
    m["modified"] = date;
    m["modified_gmt"] = date;
    m["slug"] = detail::slugify(stem);
    m["status"] = "inherit";
    m["type"] = "attachment";
    m["link"] = siteUrl() + "/" + detail::slugify(stem) + "/";
    m["title"] = {{"raw", stem}, {"rendered", stem}};
    m["author"] = 1;
    m["featured_media"] = 0;
    m["comment_status"] = "open";
    m["ping_status"] = "closed";
    m["template"] = "";
    m["meta"] = Json::array();
    m["permalink_template"] = siteUrl() + "/?attachment_id=" + std::to_string(id);
    m["generated_slug"] = detail::slugify(stem);
    m["description"] = {{"raw", ""}, {"rendered", ""}};
    m["caption"] = {{"raw", ""}, {"rendered", ""}};
    m["alt_text"] = "";
    m["media_type"] = mime.rfind("image/", 0) == 0 ? "image" : "file";
    m["mime_type"] = mime;
    m["media_details"] = {{"filesize", req.body.size()}, {"sizes", Json::object()}};
    m["post"] = nullptr;
    m["source_url"] = url;
    m["missing_image_sizes"] = Json::array();
    m["_links"] = {
        {"self", Json::array({Json{{"href", siteUrl() + "/wp-json/wp/v2/media/" + std::to_string(id)}}})},
        {"collection", Json::array({Json{{"href", siteUrl() + "/wp-json/wp/v2/media"}}})}};
    media[id] = {m, req.body, mime};
    mediaByPath[path] = id;

    HttpReply r = jsonReply(201, m.dump());
    r.headers.emplace_back("Location", siteUrl() + "/wp-json/wp/v2/media/" + std::to_string(id));
    return r;
}

HttpReply TestShop::Impl::serveUpload(const std::string& path) {
    HttpReply r;
    {
        std::lock_guard lock(dataMutex);
        if (auto it = mediaByPath.find(path); it != mediaByPath.end()) {
            const Media& m = media.at(it->second);
            r.headers = {{"Content-Type", m.mimeType}};
            r.body = m.bytes;
            return r;
        }
    }
    // Generated products point at images that were never uploaded: a placeholder stands in.
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".png") == 0) {
        uint32_t colour = 0;
        for (char c : path)
            colour = colour * 31 + static_cast<unsigned char>(c);
        r.headers = {{"Content-Type", "image/png"}};
        r.body = detail::makePng(64, 64, colour & 0xFFFFFF);
        return r;
    }
    r.status = 404;
    r.headers = {{"Content-Type", "text/html; charset=UTF-8"}};
    r.body = "<!DOCTYPE html><html><body><h1>Not Found</h1></body></html>";
    return r;
}

// ---- TestShop ----

TestShop::TestShop() : d(std::make_unique<Impl>()) {
    auto [ck, cs] = credentialsForSeed(0);
    d->consumerKey = ck;
    d->consumerSecret = cs;
}

TestShop::~TestShop() {
    stop();
}

bool TestShop::start(uint16_t port) {
    if (!d->server.start(port))
        return false;
    d->port = d->server.port();
    return true;
}

void TestShop::stop() {
    releaseAll();
    d->server.stop();
}

uint16_t TestShop::port() const {
    return d->port.load();
}
std::string TestShop::baseUrl() const {
    return "http://127.0.0.1:" + std::to_string(d->port.load());
}

void TestShop::setCredentials(std::string consumerKey, std::string consumerSecret) {
    std::lock_guard lock(d->dataMutex);
    d->consumerKey = std::move(consumerKey);
    d->consumerSecret = std::move(consumerSecret);
}

void TestShop::setWordPressUser(std::string user, std::string applicationPassword) {
    std::lock_guard lock(d->dataMutex);
    d->wpUser = std::move(user);
    d->wpAppPassword = std::move(applicationPassword);
}

std::string TestShop::consumerKey() const {
    std::lock_guard lock(d->dataMutex);
    return d->consumerKey;
}

std::string TestShop::consumerSecret() const {
    std::lock_guard lock(d->dataMutex);
    return d->consumerSecret;
}

std::pair<std::string, std::string> TestShop::credentialsForSeed(uint64_t seed) {
    detail::Random rnd(seed * 0x2545F4914F6CDD1Dull + 0x1234567);
    static const char digits[] = "0123456789abcdef";
    std::string ck = "ck_", cs = "cs_";
    for (int i = 0; i < 40; ++i)
        ck += digits[rnd.below(16)];
    for (int i = 0; i < 40; ++i)
        cs += digits[rnd.below(16)];
    return {ck, cs};
}

int64_t TestShop::addProduct(Json product) {
    std::lock_guard lock(d->dataMutex);
    const int64_t id = d->takeId(product);
    if (!product.contains("id"))
        product["id"] = id;
    Record& rec = d->products[id];
    rec.json = std::move(product);
    rec.refresh();
    d->productsDirty = true;
    return id;
}

int64_t TestShop::addOrder(Json order) {
    // The text and digest are made outside the lock: the generator adds orders from many threads.
    // An order whose "id" is missing gets the next free one; one whose "id" is there but not an
    // integer is kept as it is (tests hand out such orders) under the next free number.
    const bool hasIntegerId = order.contains("id") && order["id"].is_number_integer();
    const int64_t givenId = hasIntegerId ? order["id"].get<int64_t>() : 0;
    const bool needsId = !order.contains("id");
    Record prepared;
    const std::vector<int64_t> productIds = productIdsOf(order);
    if (!needsId) {
        prepared.json = std::move(order);
        prepared.refresh();
        prepared.keepDigestOnly();
    }
    std::lock_guard lock(d->dataMutex);
    int64_t id;
    if (hasIntegerId) {
        id = givenId;
        d->nextId = std::max(d->nextId, id + 1);
    } else {
        id = d->nextId++;
    }
    if (needsId) {
        order["id"] = id;
        prepared.json = std::move(order);
        prepared.refresh();
        prepared.keepDigestOnly();
    }
    if (d->orders.count(id))
        d->unindexOrder(id);
    for (int64_t p : productIds)
        d->ordersByProduct[p].insert(id);
    Record& rec = d->orders[id];
    rec = std::move(prepared);
    d->ordersDirty = true;
    return id;
}

int64_t TestShop::addCoupon(Json coupon) {
    std::lock_guard lock(d->dataMutex);
    const int64_t id = d->takeId(coupon);
    if (!coupon.contains("id"))
        coupon["id"] = id;
    Record& rec = d->coupons[id];
    rec.json = std::move(coupon);
    rec.refresh();
    d->couponsDirty = true;
    return id;
}

void TestShop::generate(int products, int orders, uint64_t seed) {
    int64_t firstId;
    std::string site;
    {
        std::lock_guard lock(d->dataMutex);
        firstId = d->nextId;
        site = d->siteUrl();
    }
    detail::Generated g = detail::generateShop(products, orders, seed, firstId, site,
                                               [this](Json&& o) { addOrder(std::move(o)); });
    for (auto& p : g.products)
        addProduct(std::move(p));
    for (auto& c : g.coupons)
        addCoupon(std::move(c));
}

void TestShop::clearData() {
    std::lock_guard lock(d->dataMutex);
    d->products.clear();
    d->orders.clear();
    d->coupons.clear();
    d->media.clear();
    d->mediaByPath.clear();
    d->ordersByProduct.clear();
    d->productsDirty = d->ordersDirty = d->couponsDirty = true;
}

namespace {

Json listOf(std::map<int64_t, Record>& records, const std::vector<int64_t>& order) {
    Json out = Json::array();
    for (int64_t id : order)
        out.push_back(records.at(id).value());
    return out;
}

} // namespace

Json TestShop::products() const {
    std::lock_guard lock(d->dataMutex);
    return listOf(d->products, d->sorted(d->products, d->productOrder, d->productsDirty));
}

Json TestShop::orders() const {
    std::lock_guard lock(d->dataMutex);
    return listOf(d->orders, d->sorted(d->orders, d->orderOrder, d->ordersDirty));
}

Json TestShop::coupons() const {
    std::lock_guard lock(d->dataMutex);
    return listOf(d->coupons, d->sorted(d->coupons, d->couponOrder, d->couponsDirty));
}

Json TestShop::media() const {
    std::lock_guard lock(d->dataMutex);
    Json out = Json::array();
    for (const auto& [id, m] : d->media)
        out.push_back(m.json);
    return out;
}

std::vector<RecordedRequest> TestShop::requests() const {
    std::lock_guard lock(d->logMutex);
    return d->log;
}

void TestShop::clearRequests() {
    std::lock_guard lock(d->logMutex);
    d->log.clear();
}

void TestShop::setRequestLogEnabled(bool enabled) {
    std::lock_guard lock(d->logMutex);
    d->logEnabled = enabled;
}

void TestShop::addFault(Route route, Fault fault, bool persistent) {
    std::lock_guard lock(d->faultMutex);
    d->faults.push_back({std::move(route), std::move(fault), persistent});
}

void TestShop::clearFaults() {
    std::lock_guard lock(d->faultMutex);
    d->faults.clear();
}

HoldHandle TestShop::hold(Route route) {
    auto state = std::make_shared<HoldHandle::State>();
    state->route = std::move(route);
    std::lock_guard lock(d->faultMutex);
    d->holds.push_back(state);
    return HoldHandle(state);
}

void TestShop::releaseAll() {
    std::vector<std::shared_ptr<HoldHandle::State>> pending;
    {
        std::lock_guard lock(d->faultMutex);
        pending.swap(d->holds);
    }
    for (auto& h : pending) {
        {
            std::lock_guard hl(h->mutex);
            h->released = true;
        }
        h->cv.notify_all();
    }
}

void TestShop::setLatency(std::chrono::milliseconds latency) {
    d->latencyMs = latency.count();
}

void TestShop::setFixedNow(std::string dateTime) {
    std::lock_guard lock(d->dataMutex);
    d->fixedNow = std::move(dateTime);
}

} // namespace xq::testshop
