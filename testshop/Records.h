#pragma once

// Record shapes of a WooCommerce shop and the deterministic data generator (internal).

#include "TestShop.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace xq::testshop::detail {

// splitmix64: the same sequence on every platform, unlike the standard distributions.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t next();
    // Uniform in [0, n).
    uint64_t below(uint64_t n) { return n == 0 ? 0 : next() % n; }
    // Uniform in [0, 1).
    double unit() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
    bool chance(double p) { return unit() < p; }

private:
    uint64_t state_;
};

// "YYYY-MM-DDTHH:MM:SS" for seconds since 1970 (UTC), without the C library's time zone rules.
std::string formatDateTime(int64_t secondsSinceEpoch);
std::string nowDateTime();
// Cents as a money text: 1250 -> "12.50", -500 -> "-5.00".
std::string money(int64_t cents);
std::string slugify(const std::string& text);
std::string lowerAscii(std::string text);

Json newProduct(int64_t id, const std::string& name, const std::string& date, const std::string& siteUrl);
// Derived product fields (price, on_sale, stock, price_html) after a change of the editable ones.
void settleProduct(Json& product);
Json newCoupon(int64_t id, const std::string& code, const std::string& date);

struct Generated {
    std::vector<Json> products;
    std::vector<Json> coupons;
};
// Orders are handed to onOrder one by one as they are made, from several threads at once and in
// no fixed order: a big shop never holds all the order trees at once.
Generated generateShop(int products, int orders, uint64_t seed, int64_t firstId, const std::string& siteUrl,
                       const std::function<void(Json&&)>& onOrder);

// A small opaque PNG of the given size and colour.
std::string makePng(int width, int height, uint32_t rgb);

} // namespace xq::testshop::detail
