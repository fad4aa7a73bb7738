/*
 * Makes up the contents of a pretend web shop from a seed: products, orders, coupons and small PNG
 * images. generateShop() builds the products first, then customers and sorted order dates, then
 * the orders on up to eight threads that read those finished lists, and the coupons last.
 * newProduct() and newCoupon() supply a record full of defaults which the generator partly
 * overwrites, and settleProduct() then derives the dependent fields, so it has to run after
 * prices, stock and the virtual flag are set. Amounts are kept as whole cents and become text
 * through money(). Products and coupons are returned, while orders leave one by one through
 * onOrder.
 */
#include "Records.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <thread>

namespace xq::testshop::detail {

// The state merely steps by a fixed odd constant, wrapping at 64 bits, and the shifts and
// multiplications mix a copy of it. Altering a constant or a shift alters what a given seed
// produces.
uint64_t Random::next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

namespace {

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civilFromDays(int64_t z, int& y, unsigned& m, unsigned& d) {
    // Moves day zero to 1 March of year 0, so that a year starts in March and the leap day comes
    // last. For z = 0 this gives 719468, era 4, day 135080 of the era, year 369 of the era and day
    // 306 of that year, which works out as 1 January 1970.
    z += 719468;
    // An era is 400 years or 146097 days. Division truncates toward zero, so negative values are
    // shifted first to round down, which keeps the day of the era from going negative.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days before dividing by 365: one per four years, none per century, one
    // per 400 years.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months are counted from March as 0, and five of them in a row span 153 days, which gives the
    // month without a table. Day 306 gives 1532 / 153 = 10, which is January.
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the March-based year before, so they need one more.
    y = static_cast<int>(yy + (m <= 2));
}

constexpr int64_t kDay = 86400;

// Entries in these tables are picked by random index, so reordering, adding or removing one
// changes the shop that a seed gives.
const std::array<const char*, 24> kAdjectives = {
    "Classic", "Deluxe", "Compact", "Eco",    "Vintage", "Smart",  "Ultra",  "Pocket",
    "Royal",   "Urban",  "Nordic",  "Golden", "Silent",  "Rapid",  "Cosy",   "Bold",
    "Tiny",    "Grand",  "Lunar",   "Solar",  "Crystal", "Velvet", "Rustic", "Modern"};
// generateShop() looks for "E-Book", "Licence", "Font" and "Preset" in the name to decide what is
// virtual, so renaming those nouns changes the kind of product too.
const std::array<const char*, 24> kNouns = {
    "Mug",    "Lamp",        "Backpack",  "Notebook",     "Candle",    "Scarf",      "Teapot",  "Poster",
    "Wallet", "Chair",       "Clock",     "Headphones",   "Plant Pot", "Keyboard",   "Blanket", "Bottle",
    "E-Book", "Licence Key", "Font Pack", "Photo Preset", "Tote Bag",  "Sketchbook", "Puzzle",  "Umbrella"};
const std::array<const char*, 20> kFirstNames = {
    "Mario",  "Anna",  "Luca",  "Giulia", "Marco", "Sara",  "Paolo", "Elena", "Jonas", "Lena",
    "Pierre", "Chloé", "James", "Emily",  "Sofía", "Mateo", "Björn", "Åsa",   "Zoë",   "Noah"};
const std::array<const char*, 20> kLastNames = {
    "Rossi", "Bianchi", "Verdi",  "Esposito", "Romano", "Ricci",     "Müller",  "Schmidt", "Dubois", "Martin",
    "Smith", "Jones",   "García", "López",    "Öberg",  "Lindqvist", "O'Brien", "De Luca", "Costa",  "Greco"};
// Cities, countries and postcodes are read with one shared index, so the three tables must keep
// the same length and order.
const std::array<const char*, 10> kCities = {"Roma",  "Milano", "Torino", "Napoli",    "Berlin",
                                             "Paris", "London", "Madrid", "Stockholm", "Zürich"};
const std::array<const char*, 10> kCountries = {"IT", "IT", "IT", "IT", "DE", "FR", "GB", "ES", "SE", "CH"};
const std::array<const char*, 10> kPostcodes = {"00100", "20121",    "10121", "80100",  "10115",
                                                "75001", "SW1A 1AA", "28001", "111 22", "8001"};
const std::array<const char*, 6> kDomains = {"example.com",  "example.org",  "example.net",
                                             "mail.example", "shop.example", "posta.example"};
// Each pair holds the method's id and its title. Two ids have a meaning further down: "cod" orders
// get no payment date, and paid "stripe" orders get a transaction id.
const std::array<std::pair<const char*, const char*>, 4> kPayments = {{{"stripe", "Credit Card (Stripe)"},
                                                                       {"paypal", "PayPal"},
                                                                       {"bacs", "Direct bank transfer"},
                                                                       {"cod", "Cash on delivery"}}};

// Makes 40 draws even when the caller keeps just a few digits, so cutting the result differently
// does not shift later random values, while changing the loop count does.
std::string hex40(Random& rnd) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < 40; ++i)
        s += digits[rnd.below(16)];
    return s;
}

} // namespace

std::string formatDateTime(int64_t t) {
    // Rounds down for times before 1970 as well: t = -1 gives day -1 and second 86399, hence
    // 1969-12-31T23:59:59. Plain division would give day 0 and a negative time of day.
    int64_t days = t >= 0 ? t / kDay : (t - kDay + 1) / kDay;
    int64_t secs = t - days * kDay;
    int y;
    unsigned m, d;
    civilFromDays(days, y, m, d);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d", y, m, d, static_cast<int>(secs / 3600),
                  static_cast<int>(secs / 60 % 60), static_cast<int>(secs % 60));
    return buf;
}

std::string nowDateTime() {
    using namespace std::chrono;
    return formatDateTime(duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
}

// The sign is written apart from the digits because whole units alone can lose it: -5 cents has 0
// whole units and must come out as "-0.05".
std::string money(int64_t cents) {
    const bool negative = cents < 0;
    const uint64_t a = negative ? static_cast<uint64_t>(-cents) : static_cast<uint64_t>(cents);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%s%llu.%02llu", negative ? "-" : "",
                  static_cast<unsigned long long>(a / 100), static_cast<unsigned long long>(a % 100));
    return buf;
}

// Touches just A to Z and ignores the locale, so the bytes of accented UTF-8 letters pass through
// unchanged.
std::string lowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Runs of other characters become one hyphen, with none at either end: "Plant Pot 25" gives
// "plant-pot-25" and "O'Brien" gives "o-brien". Accented letters count as other characters, so
// "Björn" gives "bj-rn" and "Åsa" gives "sa". Text with no ASCII letter or digit falls back to
// "product", so a slug is never empty.
std::string slugify(const std::string& text) {
    std::string out;
    for (unsigned char c : lowerAscii(text)) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            out += static_cast<char>(c);
        } else if (!out.empty() && out.back() != '-') {
            out += '-';
        }
    }
    while (!out.empty() && out.back() == '-')
        out.pop_back();
    return out.empty() ? "product" : out;
}

// Sets all the fields of a product, in the order in which they are to appear. The price fields are
// still empty here, so callers fill in what they need and then call settleProduct().
Json newProduct(int64_t id, const std::string& name, const std::string& date, const std::string& siteUrl) {
    const std::string slug = slugify(name);
    Json p = Json::object();
    // 69 members follow, so 72 is enough to build the object without growing it. Raise the number
    // when fields are added.
    p.get_ref<Json::object_t&>().reserve(72);
    p["id"] = id;
    p["name"] = name;
    p["slug"] = slug;
    p["permalink"] = siteUrl + "/product/" + slug + "/";
    // The local and the GMT dates are the same text, so the shop acts as if its clock ran on UTC.
    p["date_created"] = date;
    p["date_created_gmt"] = date;
    p["date_modified"] = date;
    p["date_modified_gmt"] = date;
    p["type"] = "simple";
    p["status"] = "publish";
    p["featured"] = false;
    p["catalog_visibility"] = "visible";
    p["description"] = "";
    p["short_description"] = "";
    p["sku"] = "";
    // Prices are strings, and an empty one means that no price is set, which differs from "0.00".
    p["price"] = "";
    p["regular_price"] = "";
    p["sale_price"] = "";
    p["date_on_sale_from"] = nullptr;
    p["date_on_sale_from_gmt"] = nullptr;
    p["date_on_sale_to"] = nullptr;
    p["date_on_sale_to_gmt"] = nullptr;
    p["on_sale"] = false;
    p["purchasable"] = false;
    p["total_sales"] = 0;
    p["virtual"] = false;
    p["downloadable"] = false;
    p["downloads"] = Json::array();
    p["download_limit"] = -1;
    p["download_expiry"] = -1;
    p["external_url"] = "";
    p["button_text"] = "";
    p["tax_status"] = "taxable";
    p["tax_class"] = "";
    p["manage_stock"] = false;
    p["stock_quantity"] = nullptr;
    p["backorders"] = "no";
    p["backorders_allowed"] = false;
    p["backordered"] = false;
    p["low_stock_amount"] = nullptr;
    p["sold_individually"] = false;
    p["weight"] = "";
    p["dimensions"] = {{"length", ""}, {"width", ""}, {"height", ""}};
    p["shipping_required"] = true;
    p["shipping_taxable"] = true;
    p["shipping_class"] = "";
    p["shipping_class_id"] = 0;
    p["reviews_allowed"] = true;
    p["average_rating"] = "0.00";
    p["rating_count"] = 0;
    p["upsell_ids"] = Json::array();
    p["cross_sell_ids"] = Json::array();
    p["parent_id"] = 0;
    p["purchase_note"] = "";
    p["categories"] = Json::array({Json{{"id", 15}, {"name", "Uncategorized"}, {"slug", "uncategorized"}}});
    p["tags"] = Json::array();
    p["images"] = Json::array();
    p["attributes"] = Json::array();
    p["default_attributes"] = Json::array();
    p["variations"] = Json::array();
    p["grouped_products"] = Json::array();
    p["menu_order"] = 0;
    p["price_html"] = "";
    p["related_ids"] = Json::array();
    p["meta_data"] = Json::array();
    p["stock_status"] = "instock";
    p["has_options"] = false;
    p["post_password"] = "";
    p["_links"] = {
        {"self", Json::array({Json{{"href", siteUrl + "/wp-json/wc/v3/products/" + std::to_string(id)}}})},
        {"collection", Json::array({Json{{"href", siteUrl + "/wp-json/wc/v3/products"}}})}};
    return p;
}

// Recomputes the fields that follow from others, and can be run again after any change. It reads
// the regular and sale price, the virtual flag and the stock settings, and overwrites whatever
// stood in the derived fields.
void settleProduct(Json& p) {
    const std::string regular = p.value("regular_price", "");
    const std::string sale = p.value("sale_price", "");
    // A sale price that is not empty wins without being compared with the regular one: "19.99"
    // with a sale price of "15.99" gives a price of "15.99".
    p["price"] = sale.empty() ? regular : sale;
    p["on_sale"] = !sale.empty();
    // Follows from the line that sets the price, so it must stay after it.
    p["purchasable"] = !p["price"].get<std::string>().empty();
    const bool virtualProduct = p.value("virtual", false);
    p["shipping_required"] = !virtualProduct;
    p["shipping_taxable"] = !virtualProduct;
    // Without stock management the quantity is cleared and stock_status stays as it was. With it,
    // a whole number decides the status, so 0 gives "outofstock", while a null quantity leaves the
    // status alone.
    if (!p.value("manage_stock", false)) {
        p["stock_quantity"] = nullptr;
    } else if (p["stock_quantity"].is_number_integer()) {
        p["stock_status"] = p["stock_quantity"].get<int64_t>() > 0 ? "instock" : "outofstock";
    }
    const std::string price = p["price"].get<std::string>();
    p["price_html"] =
        price.empty()
            ? ""
            : "<span class=\"woocommerce-Price-amount amount\"><bdi>" + price +
                  "&nbsp;<span class=\"woocommerce-Price-currencySymbol\">&euro;</span></bdi></span>";
}

// The value starts as null and turns into an object with the first assignment. Limits and expiry
// start as null, while the amounts are text with two decimals.
Json newCoupon(int64_t id, const std::string& code, const std::string& date) {
    Json c;
    c["id"] = id;
    c["code"] = code;
    c["amount"] = "0.00";
    c["status"] = "publish";
    c["date_created"] = date;
    c["date_created_gmt"] = date;
    c["date_modified"] = date;
    c["date_modified_gmt"] = date;
    c["discount_type"] = "fixed_cart";
    c["description"] = "";
    c["date_expires"] = nullptr;
    c["date_expires_gmt"] = nullptr;
    c["usage_count"] = 0;
    c["individual_use"] = false;
    c["product_ids"] = Json::array();
    c["excluded_product_ids"] = Json::array();
    c["usage_limit"] = nullptr;
    c["usage_limit_per_user"] = nullptr;
    c["limit_usage_to_x_items"] = nullptr;
    c["free_shipping"] = false;
    c["product_categories"] = Json::array();
    c["excluded_product_categories"] = Json::array();
    c["exclude_sale_items"] = false;
    c["minimum_amount"] = "0.00";
    c["maximum_amount"] = "0.00";
    c["email_restrictions"] = Json::array();
    c["used_by"] = Json::array();
    c["meta_data"] = Json::array();
    return c;
}

// Ids are handed out from firstId in a fixed sequence: a product id and an image id for each
// product, one id for each order, one possible refund id for each order, then the coupons. The
// sequence of draws from rnd is part of the result, so a draw added in the middle changes what
// comes after it. With no products no orders are made, but coupons still are.
Generated generateShop(int productCount, int orderCount, uint64_t seed, int64_t firstId,
                       const std::string& siteUrl, const std::function<void(Json&&)>& onOrder) {
    Generated g;
    Random rnd(seed ^ 0x5851F42D4C957F2Dull);
    int64_t nextId = firstId;

    // Products: created one every few days from the start of 2023.
    const int64_t productEpoch = 1672564800; // 2023-01-01T09:20:00
    struct ProductInfo {
        int64_t id;
        std::string name;
        int64_t priceCents;
        bool isVirtual;
        int64_t imageId;
        std::string imageSrc;
    };
    std::vector<ProductInfo> infos;
    for (int i = 0; i < productCount; ++i) {
        const int64_t id = nextId++;
        std::string name =
            std::string(kAdjectives[rnd.below(kAdjectives.size())]) + " " + kNouns[rnd.below(kNouns.size())];
        // There are just 24 x 24 = 576 plain names, so the 25th product (i = 24) and later ones
        // carry their number, which keeps those names and their slugs distinct.
        if (i >= 24)
            name += " " + std::to_string(i + 1);
        // Each product has its own half-day slot and a random second within it, so creation dates
        // rise with i. Product 0 falls in the twelve hours after the epoch, product 1 in the next
        // twelve.
        const int64_t created = productEpoch + i * (kDay / 2) + static_cast<int64_t>(rnd.below(kDay / 2));
        Json p = newProduct(id, name, formatDateTime(created), siteUrl);
        // Gives prices from 1.99 to 101.49 in steps of 0.50.
        const int64_t cents = 199 + static_cast<int64_t>(rnd.below(200)) * 50;
        const bool isVirtual =
            name.find("E-Book") != std::string::npos || name.find("Licence") != std::string::npos ||
            name.find("Font") != std::string::npos || name.find("Preset") != std::string::npos;
        p["sku"] = "XQ-" + std::to_string(1000 + i);
        p["regular_price"] = money(cents);
        // One product in ten or so is sold at 80 per cent, rounded down to a cent: 199 becomes
        // 159.
        const bool onSale = rnd.chance(0.1);
        if (onSale)
            p["sale_price"] = money(cents * 8 / 10);
        p["virtual"] = isVirtual;
        p["downloadable"] = isVirtual;
        p["description"] = "<p>The " + name + " is made to last.</p>";
        p["short_description"] = "<p>" + name + ".</p>";
        if (rnd.chance(0.5)) {
            p["manage_stock"] = true;
            // Zero is a possible draw, which settleProduct() then turns into "outofstock".
            p["stock_quantity"] = static_cast<int64_t>(rnd.below(120));
        }
        // Marks products 3, 10, 17 and so on as drafts. They still go into infos, so orders can
        // contain them.
        if (i % 7 == 3)
            p["status"] = "draft";
        // The id is taken even for a product that gets no image. Product ids therefore stay at
        // firstId + 2 * i, which the SKU in the order lines relies on.
        const int64_t imageId = nextId++;
        const std::string file = slugify(name) + ".png";
        const std::string src = siteUrl + "/wp-content/uploads/2024/01/" + file;
        // Products 4, 9, 14 and so on go without an image, and every third product's alt text is
        // left empty.
        if (i % 5 != 4) {
            p["images"] = Json::array({Json{{"id", imageId},
                                            {"date_created", p["date_created"]},
                                            {"date_created_gmt", p["date_created"]},
                                            {"date_modified", p["date_created"]},
                                            {"date_modified_gmt", p["date_created"]},
                                            {"src", src},
                                            {"name", slugify(name)},
                                            {"alt", i % 3 == 0 ? "" : name}}});
        }
        // Has to follow the price, stock and virtual settings above and precede the move into the
        // result.
        settleProduct(p);
        // Keeps what a buyer really pays, in cents, so that orders need not parse the product's
        // price text.
        infos.push_back({id, name, onSale ? cents * 8 / 10 : cents, isVirtual, imageId, src});
        g.products.push_back(std::move(p));
    }

    // Customers: fewer than orders so that many buy again.
    struct Customer {
        std::string first, last, email, phone, city, country, postcode, address;
        int64_t id;
    };
    std::vector<Customer> customers;
    // At least one customer, because makeOrder() subtracts one from the list's size to clamp its
    // pick.
    const int customerCount = std::max(1, orderCount / 3);
    for (int i = 0; i < customerCount; ++i) {
        Customer c;
        // One draw serves city, country and postcode, so the three belong together.
        const size_t place = rnd.below(kCities.size());
        c.first = kFirstNames[rnd.below(kFirstNames.size())];
        c.last = kLastNames[rnd.below(kLastNames.size())];
        // The running number keeps addresses distinct even when names repeat: Anna De Luca as the
        // first customer gets "anna.de-luca1".
        std::string local = slugify(c.first) + "." + slugify(c.last) + std::to_string(i + 1);
        // Some shoppers type their address with capitals; the shop keeps it as typed.
        if (i % 9 == 4)
            local[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(local[0])));
        c.email = local + "@" + kDomains[rnd.below(kDomains.size())];
        c.phone =
            "+39 3" + std::to_string(10 + rnd.below(90)) + " " + std::to_string(1000000 + rnd.below(9000000));
        c.city = kCities[place];
        c.country = kCountries[place];
        c.postcode = kPostcodes[place];
        c.address = "Via " + std::string(kLastNames[rnd.below(kLastNames.size())]) + " " +
                    std::to_string(1 + rnd.below(120));
        // Zero stands for a guest; the others get i + 2, so customer 1 has id 3 and no two
        // registered customers share one.
        c.id = i % 4 == 0 ? 0 : i + 2; // a quarter check out as guests
        customers.push_back(std::move(c));
    }

    // Order dates from 2024 onwards, ascending with the id as in a real shop.
    const int64_t orderEpoch = 1704067200; // 2024-01-01T00:00:00
    // The dates spread over 900 days, so the last possible one is just before 2026-06-19.
    const int64_t span = 900 * kDay;
    // The clamp matters: a negative count cast to size_t would ask for an enormous vector.
    std::vector<int64_t> times(static_cast<size_t>(std::max(0, orderCount)));
    for (auto& t : times)
        t = orderEpoch + static_cast<int64_t>(rnd.below(static_cast<uint64_t>(span)));
    // Order i takes times[i] and id firstOrderId + i, so sorting here is what makes the dates rise
    // with the ids.
    std::sort(times.begin(), times.end());

    // Needs at least one product. The generator is a parameter so that each order passes its own
    // instead of sharing the outer one between threads.
    auto pickProduct = [&](Random& rnd) -> const ProductInfo& {
        // Skewed: the first product is the best seller, then a long tail.
        if (rnd.chance(0.25))
            return infos[0];
        const double u = rnd.unit();
        // Cubing a number below one pulls it toward zero: with 100 products, u = 0.5 gives index
        // 12, so half of these draws land in the first eighth. The clamp below guards against
        // rounding up to the list's size.
        size_t idx = static_cast<size_t>(static_cast<double>(infos.size()) * u * u * u);
        return infos[std::min(idx, infos.size() - 1)];
    };

    // Each order draws from its own generator and owns a block of item and metadata ids, so the
    // orders can be made in parallel and still come out the same for a seed.
    const int64_t firstOrderId = nextId;
    nextId += orderCount;
    // One refund id is set aside for each order, used or not. Order i can then take firstRefundId
    // + i without a counter shared between threads.
    const int64_t firstRefundId = nextId;
    nextId += orderCount;
    // Drawn once before the threads start, so the coupon draws at the end do not depend on how the
    // orders were run.
    const uint64_t orderSeed = rnd.next();
    // Runs on several threads at once, so it may just read the lists it captures; whatever it
    // changes must be its own local.
    auto makeOrder = [&](int i) {
        Random rnd(orderSeed ^ (static_cast<uint64_t>(i) * 0xD1B54A32D192ED03ull));
        // Blocks of 16 start at 1, 17, 33 and so on. An order takes at most 8 item ids (three
        // lines, a coupon, shipping and three serials) and at most 9 metadata ids (two for each of
        // three lines, three of its own). Check these sums before adding more, or neighbouring
        // orders will share ids.
        int64_t nextItemId = 1 + static_cast<int64_t>(i) * 16;
        int64_t nextMetaId = 1000000 + static_cast<int64_t>(i) * 16;
        const int64_t id = firstOrderId + i;
        // The product of two random fractions leans toward zero, so early customers buy most
        // often: 0.5 and 0.5 with 100 customers picks number 25.
        const Customer& cu = customers[std::min<size_t>(
            customers.size() - 1,
            static_cast<size_t>(static_cast<double>(customers.size()) * rnd.unit() * rnd.unit()))];
        const std::string created = formatDateTime(times[static_cast<size_t>(i)]);
        // Splits 100 values into 70 completed, 15 processing, 8 refunded and 7 cancelled.
        const uint64_t roll = rnd.below(100);
        const std::string status = roll < 70   ? "completed"
                                   : roll < 85 ? "processing"
                                   : roll < 93 ? "refunded"
                                               : "cancelled";
        const auto& pay = kPayments[rnd.below(kPayments.size())];

        Json lines = Json::array();
        int64_t subtotal = 0;
        // Four orders in five have one line, the rest draw two or three. A product drawn twice is
        // skipped, so an order can end up with fewer lines, but the first draw is kept and no
        // order is empty.
        const int lineCount = rnd.chance(0.8) ? 1 : 2 + static_cast<int>(rnd.below(2));
        std::vector<int64_t> used;
        for (int l = 0; l < lineCount; ++l) {
            const ProductInfo& pi = pickProduct(rnd);
            if (std::find(used.begin(), used.end(), pi.id) != used.end())
                continue;
            used.push_back(pi.id);
            const int64_t qty = rnd.chance(0.85) ? 1 : 2 + static_cast<int64_t>(rnd.below(4));
            const int64_t lineTotal = pi.priceCents * qty;
            subtotal += lineTotal;
            Json meta = Json::array();
            if (pi.isVirtual) {
                meta.push_back({{"id", nextMetaId++},
                                {"key", "_download_count"},
                                {"value", 0},
                                {"display_key", "Downloads"},
                                {"display_value", 0}});
            } else if (rnd.chance(0.3)) {
                // The stored value is the lower-case form, while the display value keeps the
                // capital.
                const std::string colour = rnd.chance(0.5) ? "Blue" : "Sand";
                meta.push_back({{"id", nextMetaId++},
                                {"key", "pa_colour"},
                                {"value", lowerAscii(colour)},
                                {"display_key", "Colour"},
                                {"display_value", colour}});
            }
            if (rnd.chance(0.05)) {
                // Here the metadata value is an object rather than a string, under both the raw
                // and the display key.
                Json gift = {{"to", cu.first}, {"message", "Auguri!"}, {"wrap", true}};
                meta.push_back({{"id", nextMetaId++},
                                {"key", "_gift"},
                                {"value", gift},
                                {"display_key", "Gift"},
                                {"display_value", gift}});
            }
            // The SKU is worked out from the id: product ids are two apart, so half the distance
            // from firstId is the product's index. Product 3 has firstId + 6 and gets XQ-1003, the
            // same text as in its own record.
            lines.push_back({{"id", nextItemId++},
                             {"name", pi.name},
                             {"product_id", pi.id},
                             {"variation_id", 0},
                             {"quantity", qty},
                             {"tax_class", ""},
                             {"subtotal", money(lineTotal)},
                             {"subtotal_tax", "0.00"},
                             {"total", money(lineTotal)},
                             {"total_tax", "0.00"},
                             {"taxes", Json::array()},
                             {"meta_data", std::move(meta)},
                             {"sku", "XQ-" + std::to_string(1000 + (pi.id - firstId) / 2)},
                             {"price", static_cast<double>(pi.priceCents) / 100.0},
                             {"image", {{"id", pi.imageId}, {"src", pi.imageSrc}}},
                             {"parent_name", nullptr}});
        }

        Json couponLines = Json::array();
        int64_t discount = 0;
        // The chance is drawn before the subtotal is tested, so the same number of draws is used
        // whether or not the order exceeds 10.00.
        if (rnd.chance(0.12) && subtotal > 1000) {
            discount = subtotal / 10;
            couponLines.push_back({{"id", nextItemId++},
                                   {"code", rnd.chance(0.5) ? "welcome10" : "summer10"},
                                   {"discount", money(discount)},
                                   {"discount_tax", "0.00"},
                                   {"meta_data", Json::array()}});
            // Spread the discount over the lines as WooCommerce does, keeping the cents exact.
            int64_t left = discount;
            // Each line gives up a tenth rounded down and the last takes what is left. For lines
            // of 1049 and 1999 the discount is 304: the first gives 104, the last 200, and the
            // totals become 9.45 and 17.99.
            for (size_t l = 0; l < lines.size(); ++l) {
                int64_t lineCents = 0;
                const std::string t = lines[l]["subtotal"].get<std::string>();
                // Reads cents back from text, "19.99" as 19 * 100 + 99. This relies on money()
                // writing exactly two decimals and on the amount not being negative.
                lineCents =
                    std::stoll(t.substr(0, t.find('.'))) * 100 + std::stoll(t.substr(t.find('.') + 1));
                const int64_t share = l + 1 == lines.size() ? left : lineCents / 10;
                left -= share;
                lines[l]["total"] = money(lineCents - share);
            }
        }
        const int64_t shipping = used.empty() ? 0 : (rnd.chance(0.6) ? 490 : 0);
        // The line totals have already absorbed the discount, so they add up to this figure once
        // shipping is included.
        const int64_t total = subtotal - discount + shipping;

        Json billing = {{"first_name", cu.first},
                        {"last_name", cu.last},
                        {"company", i % 11 == 0 ? "Bottega Srl" : ""},
                        {"address_1", cu.address},
                        {"address_2", i % 6 == 0 ? "Scala B" : ""},
                        {"city", cu.city},
                        {"state", ""},
                        {"postcode", cu.postcode},
                        {"country", cu.country},
                        {"email", cu.email},
                        {"phone", cu.phone}};
        // The trailing underscore sets the address apart from shipping, the charge in cents.
        Json shipping_ = {
            {"first_name", cu.first}, {"last_name", cu.last}, {"company", ""}, {"address_1", cu.address},
            {"address_2", ""},        {"city", cu.city},      {"state", ""},   {"postcode", cu.postcode},
            {"country", cu.country},  {"phone", ""}};

        Json meta = Json::array();
        meta.push_back({{"id", nextMetaId++},
                        {"key", "_wc_order_attribution_source_type"},
                        {"value", rnd.chance(0.5) ? "typein" : "organic"}});
        meta.push_back({{"id", nextMetaId++}, {"key", "is_vat_exempt"}, {"value", "no"}});
        // Each order gets one of six extra entries, whose values differ in JSON type: integer,
        // fraction, boolean, nested object, mixed array and null.
        const uint64_t kind = rnd.below(6);
        if (kind == 0)
            meta.push_back({{"id", nextMetaId++},
                            {"key", "_loyalty_points"},
                            {"value", static_cast<int64_t>(total / 100)}});
        if (kind == 1)
            meta.push_back({{"id", nextMetaId++}, {"key", "_exchange_rate"}, {"value", 1.0825}});
        if (kind == 2)
            meta.push_back({{"id", nextMetaId++}, {"key", "_newsletter"}, {"value", rnd.chance(0.5)}});
        if (kind == 3)
            meta.push_back({{"id", nextMetaId++},
                            {"key", "_delivery"},
                            {"value", {{"slot", "morning"}, {"days", {1, 3, 5}}, {"note", nullptr}}}});
        // A braced list becomes an object just when all its elements are pairs led by a string, so
        // these three plain values make an array.
        if (kind == 4)
            meta.push_back({{"id", nextMetaId++}, {"key", "_tags"}, {"value", {"gift", "repeat", 7}}});
        if (kind == 5)
            meta.push_back({{"id", nextMetaId++}, {"key", "_survey"}, {"value", nullptr}});

        Json refunds = Json::array();
        // A refunded order gives back its whole total as a negative amount. The other branch is a
        // partial refund of 5.00, which leaves the order completed; it asks for a total above 500
        // cents, so the refund stays below the total.
        if (status == "refunded") {
            refunds.push_back(
                {{"id", firstRefundId + i}, {"reason", "Customer request"}, {"total", money(-total)}});
        } else if (status == "completed" && total > 500 && rnd.chance(0.04)) {
            refunds.push_back({{"id", firstRefundId + i},
                               {"reason", ""},
                               {"total", money(-std::min<int64_t>(500, total))}});
        }

        // Cash on delivery counts as unpaid here even once completed. Wrapping the literal in
        // std::string compares the text, not two pointers.
        const bool paid = status != "cancelled" && pay.first != std::string("cod");
        const std::string paidAt = paid ? formatDateTime(times[static_cast<size_t>(i)] + 60) : std::string();
        // Refunded orders keep a completion date too, two days after creation. For the other
        // states the text is empty and becomes null in the record.
        const std::string doneAt = status == "completed" || status == "refunded"
                                       ? formatDateTime(times[static_cast<size_t>(i)] + 2 * kDay)
                                       : std::string();

        Json o = Json::object();
        // Growing an ordered object moves its members by copy (the keys are const), so make room
        // for all members first.
        o.get_ref<Json::object_t&>().reserve(64);
        o["id"] = id;
        o["parent_id"] = 0;
        o["status"] = status;
        o["currency"] = "EUR";
        o["version"] = "8.5.2";
        o["prices_include_tax"] = false;
        o["date_created"] = created;
        // The last change is the completion when there was one, otherwise the creation.
        o["date_modified"] = doneAt.empty() ? created : doneAt;
        o["discount_total"] = money(discount);
        o["discount_tax"] = "0.00";
        o["shipping_total"] = money(shipping);
        o["shipping_tax"] = "0.00";
        o["cart_tax"] = "0.00";
        o["total"] = money(total);
        o["total_tax"] = "0.00";
        o["customer_id"] = cu.id;
        o["order_key"] = "wc_order_" + hex40(rnd).substr(0, 13);
        o["billing"] = std::move(billing);
        o["shipping"] = std::move(shipping_);
        o["payment_method"] = pay.first;
        o["payment_method_title"] = pay.second;
        // The digits are drawn just for paid stripe orders, so the number of draws differs between
        // orders. That does not disturb other orders, since each has its own generator.
        o["transaction_id"] =
            paid && pay.first == std::string("stripe") ? "ch_" + hex40(rnd).substr(0, 24) : "";
        o["customer_ip_address"] = "192.0.2." + std::to_string(1 + rnd.below(254));
        o["customer_user_agent"] = "Mozilla/5.0 (X11; Linux x86_64) Gecko/20100101 Firefox/121.0";
        o["created_via"] = "checkout";
        o["customer_note"] = rnd.chance(0.1) ? "Please leave it with the neighbour." : "";
        o["date_completed"] = doneAt.empty() ? Json(nullptr) : Json(doneAt);
        o["date_paid"] = paidAt.empty() ? Json(nullptr) : Json(paidAt);
        o["cart_hash"] = hex40(rnd).substr(0, 32);
        o["number"] = std::to_string(id);
        o["meta_data"] = std::move(meta);
        // The lines move into the order here, so later code has to read them from o.
        o["line_items"] = std::move(lines);
        o["tax_lines"] = Json::array();
        // Free shipping gives an empty list, not a line of 0.00.
        o["shipping_lines"] = shipping > 0 ? Json::array({Json{{"id", nextItemId++},
                                                               {"method_title", "Flat rate"},
                                                               {"method_id", "flat_rate"},
                                                               {"instance_id", "1"},
                                                               {"total", money(shipping)},
                                                               {"total_tax", "0.00"},
                                                               {"taxes", Json::array()},
                                                               {"meta_data", Json::array()}}})
                                           : Json::array();
        o["fee_lines"] = Json::array();
        o["coupon_lines"] = std::move(couponLines);
        o["refunds"] = std::move(refunds);
        // Reads order_key back from the object, so it has to come after that member is set.
        o["payment_url"] = siteUrl + "/checkout/order-pay/" + std::to_string(id) +
                           "/?pay_for_order=true&key=" + o["order_key"].get<std::string>();
        o["is_editable"] = false;
        o["needs_payment"] = false;
        o["needs_processing"] = status == "processing";
        o["date_created_gmt"] = created;
        // Copies a member while adding another. The room reserved above keeps the insertion from
        // moving the member being read.
        o["date_modified_gmt"] = o["date_modified"];
        o["date_completed_gmt"] = o["date_completed"];
        o["date_paid_gmt"] = o["date_paid"];
        o["currency_symbol"] = "€";
        // Other orders lack this member altogether, so a reader cannot count on it being there.
        if (status == "completed" && rnd.chance(0.15)) {
            Json serials = Json::array();
            // One serial for each line, whatever its quantity, tied to the line through
            // order_item_id.
            for (const auto& line : o["line_items"]) {
                Json extra = Json::object();
                if (rnd.chance(0.5))
                    extra["licensee"] = cu.first + " " + cu.last;
                serials.push_back(
                    {{"id", nextItemId++},
                     {"product_id", line["product_id"]},
                     {"order_item_id", line["id"]},
                     {"serial_key", "XQ-" + hex40(rnd).substr(0, 4) + "-" + hex40(rnd).substr(0, 4) + "-" +
                                        hex40(rnd).substr(0, 4)},
                     {"expire_date",
                      formatDateTime(times[static_cast<size_t>(i)] + 365 * kDay).substr(0, 10)},
                     {"activation_limit", std::to_string(1 + rnd.below(5))},
                     {"activation_count", std::to_string(rnd.below(2))},
                     {"status", "active"},
                     {"extra", extra}});
            }
            o["xq_serial_numbers"] = std::move(serials);
        }
        o["_links"] = {
            {"self", Json::array({Json{{"href", siteUrl + "/wp-json/wc/v3/orders/" + std::to_string(id)}}})},
            {"collection", Json::array({Json{{"href", siteUrl + "/wp-json/wc/v3/orders"}}})}};
        // Called from the worker threads, possibly several at once and in no fixed order of ids,
        // so the receiver must do its own locking and any sorting it needs.
        onOrder(std::move(o));
    };
    // pickProduct() takes infos[0] without a test, so an empty product list must not get past this
    // point.
    if (!infos.empty() && orderCount > 0) {
        // hardware_concurrency() may return 0 when the number is unknown; the clamp turns that
        // into one worker and caps the rest at eight.
        const int workers = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
        std::vector<std::thread> threads;
        for (int w = 0; w < workers; ++w)
            threads.emplace_back([&, w] {
                // Each worker steps by the number of workers, so with four of them worker 1 makes
                // orders 1, 5, 9 and so on, and no order is made twice or needs a shared counter.
                for (int i = w; i < orderCount; i += workers)
                    makeOrder(i);
            });
        // The threads hold references to locals of this function, so they must end before it goes
        // on to return.
        for (auto& t : threads)
            t.join();
    }

    // A handful of coupons.
    const int couponCount = std::min(50, 3 + productCount / 100);
    for (int i = 0; i < couponCount; ++i) {
        const int64_t id = nextId++;
        // The first two codes are the ones that makeOrder() writes into coupon lines, so change
        // them in both places.
        const std::string code = i == 0 ? "welcome10" : i == 1 ? "summer10" : "promo" + std::to_string(i + 1);
        Json c = newCoupon(id, code, formatDateTime(productEpoch + 30 * kDay * (i + 1)));
        const bool percent = i % 2 == 0;
        // Even coupons are ten per cent, odd ones a fixed sum that grows with i: 6.00 for coupon
        // 1, 8.00 for coupon 3.
        c["amount"] = percent ? "10.00" : money(500 + 100 * i);
        c["discount_type"] = percent ? "percent" : "fixed_cart";
        c["description"] = percent ? "Ten per cent off" : "";
        c["usage_count"] = static_cast<int64_t>(rnd.below(40));
        if (i % 3 == 1)
            c["usage_limit"] = 100;
        if (i % 4 == 2) {
            // This lies 800 days after the order epoch, on 2026-03-11, so it falls inside the span
            // of the order dates.
            c["date_expires"] = formatDateTime(orderEpoch + 800 * kDay);
            c["date_expires_gmt"] = c["date_expires"];
        }
        // Ties the coupon to the first product, which is also the best seller in the orders.
        if (i % 5 == 3 && !infos.empty())
            c["product_ids"] = Json::array({infos[0].id});
        if (i % 6 == 5)
            c["email_restrictions"] = Json::array({"*@example.com"});
        c["minimum_amount"] = i % 2 ? "20.00" : "0.00";
        g.coupons.push_back(std::move(c));
    }
    return g;
}

namespace {

// The start offset lets chunk() checksum the tail of the image it is building without copying it
// out.
uint32_t crc32(const std::string& data, size_t from) {
    static uint32_t table[256];
    // The initialiser of a static local runs once even when several threads arrive together, so
    // the table is full before it is read.
    static bool ready = [] {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
        return true;
    }();
    (void)ready;
    // Starting from all ones and inverting at the end are both part of the CRC that PNG
    // prescribes; dropping either makes readers reject the chunk.
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = from; i < data.size(); ++i)
        c = table[(c ^ static_cast<unsigned char>(data[i])) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Most significant byte first, as both PNG and the zlib checksum want it: 0x01020304 is written as
// 1, 2, 3, 4.
void put32(std::string& s, uint32_t v) {
    s += static_cast<char>(v >> 24);
    s += static_cast<char>(v >> 16);
    s += static_cast<char>(v >> 8);
    s += static_cast<char>(v);
}

// The length counts the data alone, while the checksum covers type and data, which is why start is
// taken after the length is written. The type must be four characters long.
void chunk(std::string& png, const char* type, const std::string& data) {
    put32(png, static_cast<uint32_t>(data.size()));
    const size_t start = png.size();
    png += type;
    png += data;
    put32(png, crc32(png, start));
}

} // namespace

// Takes the colour as 0xRRGGBB and expects a positive width and height, which it writes into the
// header without a check.
std::string makePng(int width, int height, uint32_t rgb) {
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    put32(ihdr, static_cast<uint32_t>(width));
    put32(ihdr, static_cast<uint32_t>(height));
    // The explicit length is needed because the text contains zero bytes, at the first of which a
    // plain C string would end.
    ihdr += std::string("\x08\x02\x00\x00\x00", 5); // 8 bits, RGB, no interlace
    chunk(png, "IHDR", ihdr);

    std::string raw;
    for (int y = 0; y < height; ++y) {
        // Each row opens with a filter byte, 0 for none, so a row takes 1 + 3 * width bytes: 7 for
        // a width of 2.
        raw += '\0';
        for (int x = 0; x < width; ++x) {
            // A dark frame one pixel wide; an image at most two pixels wide or high consists of
            // nothing else.
            const bool border = x == 0 || y == 0 || x == width - 1 || y == height - 1;
            const uint32_t c = border ? 0x202020 : rgb;
            raw += static_cast<char>(c >> 16);
            raw += static_cast<char>(c >> 8);
            raw += static_cast<char>(c);
        }
    }
    // zlib stream of stored (uncompressed) deflate blocks: no compressor needed for a tiny image.
    std::string z = "\x78\x01";
    size_t pos = 0;
    // The test comes at the end so that even empty data gets its one final block.
    do {
        // The length field of a stored block has 16 bits, so longer data is split: 70000 bytes
        // become blocks of 65535 and 4465.
        const size_t n = std::min<size_t>(65535, raw.size() - pos);
        const bool last = pos + n == raw.size();
        // The lowest bit marks the final block and the zero bits above it mean stored. Stored data
        // is made of whole bytes, so the next header begins on a byte boundary.
        z += static_cast<char>(last ? 1 : 0);
        z += static_cast<char>(n & 0xFF);
        z += static_cast<char>(n >> 8);
        // The length is followed by its complement, which decoders compare with it, low byte first
        // in both: a length of 7 gives 07 00 F8 FF.
        z += static_cast<char>(~n & 0xFF);
        z += static_cast<char>((~n >> 8) & 0xFF);
        z.append(raw, pos, n);
        pos += n;
    } while (pos < raw.size());
    // Adler-32 over the pixel rows themselves, not over the block headers: a sums the bytes, b
    // sums the values of a, both modulo 65521. A single zero byte gives a = 1 and b = 1, stored as
    // 0x00010001.
    uint32_t a = 1, b = 0;
    for (unsigned char ch : raw) {
        a = (a + ch) % 65521;
        b = (b + a) % 65521;
    }
    put32(z, (b << 16) | a);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", "");
    return png;
}

} // namespace xq::testshop::detail
