#pragma once

// An in-process stand-in for a WooCommerce shop (REST API v3) with the WordPress media endpoint,
// for tests and demos. It serves products, orders and coupons from memory on 127.0.0.1, checks
// Basic authentication, records every request as it arrived, and can be told to misbehave on a
// route (error answers, broken bodies, dropped connections, stalls, answers held until released).
//
// Listing order: products, orders and coupons are listed like WooCommerce's default (orderby=date,
// order=desc), newest "date_created" first; equal dates list the higher id first.
// Records added with addProduct/addOrder/addCoupon are served exactly as given (only a missing
// "id" is filled in), so tests can hand out odd data; records made by the shop itself (POST,
// generate()) have the full shape of a real shop's records.

#include <chrono>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace xq::testshop {

using Json = nlohmann::ordered_json;

struct RecordedRequest {
    std::string method;
    std::string target;                                       // path and query exactly as sent
    std::vector<std::pair<std::string, std::string>> headers; // in the order received
    std::string body;

    // Value of the first header of that name (case-insensitive), or "" when absent.
    std::string header(std::string_view name) const;
    bool hasHeader(std::string_view name) const;
};

// Which requests a fault or hold applies to: a method ("" for any), a path prefix or a regular
// expression that must match the whole path, and optionally a regular expression searched for in
// the query. The path is the request target without its query, with repeated slashes merged
// ("//wp-json/x" is "/wp-json/x"); the query is the raw text from the "?" on, so "[?&]page=3"
// finds the parameter wherever it stands.
//   Route::prefix("GET", "/wp-json/wc/v3/orders").withQuery("[?&]page=3(&|$)")
struct Route {
    std::string method;
    std::string pathPrefix;
    std::string pathRegex;
    std::string queryRegex;

    static Route prefix(std::string method, std::string prefix) {
        return {std::move(method), std::move(prefix), {}, {}};
    }
    static Route regex(std::string method, std::string regex) {
        return {std::move(method), {}, std::move(regex), {}};
    }
    Route withQuery(std::string regex) const {
        Route r = *this;
        r.queryRegex = std::move(regex);
        return r;
    }
    bool matches(const std::string& method, const std::string& path, const std::string& query = {}) const;
};

struct Fault {
    enum class Kind {
        Respond,         // answer with status and body (which may be empty)
        CloseConnection, // read the request, then close the socket without any answer
        ResetConnection, // read the request, then reset the connection (RST)
        Stall,           // send the real answer's head, wait, then send its body
        Trickle,         // a 200 head, then the body one byte at a time, one each `interval`
        RecordPage,      // a 200 page of `count` copies of `record`, numbered by the page asked for
    };
    Kind kind = Kind::Respond;
    int status = 200;
    std::string body;
    std::string contentType = "application/json; charset=UTF-8";
    std::chrono::milliseconds stall{0};
    std::chrono::milliseconds interval{0};
    // RecordPage: the record repeated and how many times.
    Json record;
    int64_t count = 0;
    // Header lines sent besides Content-Type (a Content-Encoding for a body given compressed).
    std::vector<std::pair<std::string, std::string>> headers;

    // Respond and RecordPage: the body begins with a UTF-8 byte-order mark (EF BB BF), as a shop
    // whose site has a PHP file saved with one sends every answer.
    bool byteOrderMark = false;

    Fault withHeader(std::string name, std::string value) const {
        Fault f = *this;
        f.headers.emplace_back(std::move(name), std::move(value));
        return f;
    }
    Fault withByteOrderMark() const {
        Fault f = *this;
        f.byteOrderMark = true;
        return f;
    }

    static Fault respond(int status, std::string body = {},
                         std::string contentType = "application/json; charset=UTF-8");
    // A WooCommerce-style error body {"code","message","data":{"status"}} with that status.
    static Fault error(int status, std::string code, std::string message);
    static Fault malformedJson();        // 200 with a truncated JSON text
    static Fault jsonNull();             // 200 with the body null
    static Fault objectInsteadOfArray(); // 200 with a JSON object where a list belongs
    // A redirect (301, 302, 303, 307, 308) to `location`, as sent (absolute or relative), without
    // a body. Persistent on a route whose location leads back to it, it is a redirect loop.
    static Fault redirect(int status, std::string location);
    static Fault closeConnection();
    static Fault resetConnection();
    static Fault stallAfterHead(std::chrono::milliseconds delay);
    // A shop that answers 200 and then sends a long JSON body one byte every `interval` (blanks
    // before "[]", so whatever arrived is never a whole answer), until the client goes away or
    // the shop stops. The request itself is not carried out: the shop's records stay as they
    // were. The client's idle time-out never fires; only a limit on the whole transfer ends it.
    static Fault trickle(std::chrono::milliseconds interval);
    // A 200 page of `count` copies of `record`, whatever per_page asked for, each with its own
    // "id": page p (the query's page, 1 without one) holds ids (p-1)*count+1 to p*count, in
    // that order. Persistent, it is a shop whose pages never end; with a count above the
    // per_page asked for (or above 100), a page larger than any shop sends. The text is made for
    // each request, so half a million records cost the shop nothing between requests.
    static Fault recordPage(Json record, int64_t count);
    // The smallest record a list's decoder takes: {"id":N,"name":"","images":[]} for "products",
    // {"id":N} for "orders", {"id":N,"code":""} for "coupons" (the id filled in by recordPage).
    static Json minimalRecord(const std::string& resource);
};

class TestShop;

// One held request: the first request matching the route that arrives after hold() (and is not
// taken by an earlier hold) waits on the server until release(). Releasing before the request
// arrives lets it through at once. The handle releases on destruction.
class HoldHandle {
public:
    HoldHandle() = default;
    HoldHandle(HoldHandle&&) noexcept = default;
    HoldHandle& operator=(HoldHandle&& other) noexcept;
    ~HoldHandle();

    // Waits until the request is held; false on time-out.
    bool waitUntilHeld(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    bool isHeld() const;
    void release();

    struct State;

private:
    friend class TestShop;
    explicit HoldHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

class TestShop {
public:
    TestShop();
    ~TestShop();
    TestShop(const TestShop&) = delete;
    TestShop& operator=(const TestShop&) = delete;

    // Serves on 127.0.0.1; port 0 picks a free port. False when the port cannot be bound.
    bool start(uint16_t port = 0);
    void stop();
    uint16_t port() const;
    std::string baseUrl() const; // "http://127.0.0.1:<port>"

    // Credentials. The consumer pair opens every route; the WordPress user and application
    // password open the media route too.
    void setCredentials(std::string consumerKey, std::string consumerSecret);
    void setWordPressUser(std::string user, std::string applicationPassword);
    std::string consumerKey() const;
    std::string consumerSecret() const;
    // WooCommerce-looking keys ("ck_" / "cs_" and 40 hex digits) derived from a seed.
    static std::pair<std::string, std::string> credentialsForSeed(uint64_t seed);

    // Seeding. Each returns the record's id (a missing "id" gets the next free one).
    int64_t addProduct(Json product);
    int64_t addOrder(Json order);
    int64_t addCoupon(Json coupon);
    // Fills the shop with generated products, orders (spread over the products with a strong
    // skew: the first generated product sells most) and a few coupons. The same arguments give
    // the same records, byte for byte.
    void generate(int products, int orders, uint64_t seed);
    void clearData();

    Json products() const; // in listing order
    Json orders() const;   // in listing order
    Json coupons() const;  // in listing order
    Json media() const;

    // Request log.
    std::vector<RecordedRequest> requests() const;
    void clearRequests();
    void setRequestLogEnabled(bool enabled);

    // Faults. A one-shot fault applies to the next matching request only; a persistent one to all
    // until clearFaults(). Earlier faults take precedence.
    void addFault(Route route, Fault fault, bool persistent = false);
    void clearFaults();
    HoldHandle hold(Route route);
    void releaseAll();

    // Delay added before every answer.
    void setLatency(std::chrono::milliseconds latency);

    // The time stamp written into records the shop creates or changes. Defaults to the clock.
    void setFixedNow(std::string dateTime);

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

} // namespace xq::testshop
