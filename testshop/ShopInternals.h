#pragma once

// The inside of the test shop, shared by its sources: the shop's state (TestShop::Impl), the
// stored record, and the request parsing and reply helpers. One source per resource:
//   ShopParsing.cpp   query, Base64, secrets, integers, replies, request body fields
//   ShopRouting.cpp   the routes, the consumer check, list paging and Link headers
//   ShopProducts.cpp  products
//   ShopOrders.cpp    orders (listing, filters, search)
//   ShopCoupons.cpp   coupons
//   ShopMedia.cpp     media upload and the uploads folder
//   ShopFaults.cpp    the request log, scripted faults, holds and latency
//   TestShop.cpp      starting, credentials, and the data a test puts in or reads back
// A new route is dispatched in route() or wooRoute() (ShopRouting.cpp) to a handler declared
// on Impl below and defined in its resource's source.

#include "HttpServer.h"
#include "Records.h"
#include "TestShop.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace xq::testshop {

namespace internal {

using detail::lowerAscii;

bool iequals(std::string_view a, std::string_view b);
// Merges runs of slashes, as the front server of a typical WordPress does, so "//wp-json/x" is
// routed like "/wp-json/x".
std::string normalisePath(std::string_view target);
int hexValue(char c);
// Query decoding as PHP does it: '+' is a blank, %XX a byte.
std::string urlDecode(std::string_view s);
// Later values win over earlier ones of the same name, as in PHP.
std::map<std::string, std::string> parseQuery(std::string_view target);
std::optional<std::string> base64Decode(std::string_view in);
// Compares secrets in time independent of where they differ.
bool sameSecret(const std::string& a, const std::string& b);
// A whole decimal integer, optionally signed (what WordPress accepts for an integer argument).
std::optional<int64_t> parseInteger(const std::string& s);
// An amount text as WooCommerce writes it back, with two decimals ("7.5" gives "7.50", an empty
// text "0.00"); nothing for a text that is no C-locale decimal (a decimal comma among them) or
// whose magnitude passes 1e15.
std::optional<std::string> moneyText(const std::string& text);
HttpReply jsonReply(int status, std::string body);
HttpReply errorReply(int status, const std::string& code, const std::string& message,
                     Json extraData = Json::object());
HttpReply invalidParam(const std::string& name, const std::string& why);
std::string stringAt(const Json& object, const char* key);
// WordPress accepts these spellings for a boolean argument.
std::optional<bool> asBoolean(const Json& v);
std::optional<int64_t> asInteger(const Json& v);
std::optional<HttpReply> parseBody(const HttpRequest& req, Json& body);
std::optional<HttpReply> takeString(const Json& body, const char* key, Json& target);
std::optional<HttpReply> takeBoolean(const Json& body, const char* key, Json& target);
std::optional<HttpReply> takeInteger(const Json& body, const char* key, Json& target, bool nullable);
std::optional<HttpReply> takeIntegerList(const Json& body, const char* key, Json& target);
std::optional<HttpReply> takeEnum(const Json& body, const char* key, Json& target,
                                  std::initializer_list<const char*> values);

// The product ids (and variation ids) of an order's line items.
std::vector<int64_t> productIdsOf(const Json& order);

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

} // namespace internal

struct HoldHandle::State {
    Route route;
    std::mutex mutex;
    std::condition_variable cv;
    bool claimed = false;
    bool held = false;
    bool released = false;
};

struct TestShop::Impl {
    Impl() : server([this](const HttpRequest& r) { return handle(r); }) {}

    HttpReply handle(const HttpRequest& req);
    HttpReply route(const HttpRequest& req, const std::string& path);
    HttpReply wooRoute(const HttpRequest& req, const std::string& rest);
    std::optional<HttpReply> checkConsumer(const HttpRequest& req, const std::string& deniedCode,
                                           const std::string& deniedMessage);
    HttpReply listPage(const std::vector<int64_t>& ids, const std::map<int64_t, internal::Record>& records,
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
    const std::vector<int64_t>& sorted(std::map<int64_t, internal::Record>& records,
                                       std::vector<int64_t>& cache, bool& dirty);

    HttpServer server;
    std::atomic<uint16_t> port{0};

    mutable std::mutex dataMutex;
    std::map<int64_t, internal::Record> products, orders, coupons;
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

} // namespace xq::testshop
