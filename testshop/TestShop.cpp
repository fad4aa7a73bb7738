// The test shop itself: starting and stopping, its credentials, and the data a test puts in
// or reads back. The routes live in Shop*.cpp, one source per resource (see ShopInternals.h).

#include "ShopInternals.h"

#include <algorithm>

namespace xq::testshop {

using namespace internal;

// Every shop starts with the key pair of seed 0, so a test can use it without setting one. No lock
// is needed, as nothing else can reach the object yet.
TestShop::TestShop() : d(std::make_unique<Impl>()) {
    auto [ck, cs] = credentialsForSeed(0);
    d->consumerKey = ck;
    d->consumerSecret = cs;
}

TestShop::~TestShop() {
    stop();
}

// The port is read back from the server because a request for port 0 is answered with a free one.
// When starting fails, the stored port stays unchanged.
bool TestShop::start(uint16_t port) {
    if (!d->server.start(port))
        return false;
    d->port = d->server.port();
    return true;
}

// Lets held requests go first, so none is still waiting for its release when the server is told to
// stop.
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

// Returns a copy made under the lock, since setCredentials() may run at the same time.
std::string TestShop::consumerKey() const {
    std::lock_guard lock(d->dataMutex);
    return d->consumerKey;
}

std::string TestShop::consumerSecret() const {
    std::lock_guard lock(d->dataMutex);
    return d->consumerSecret;
}

std::pair<std::string, std::string> TestShop::credentialsForSeed(uint64_t seed) {
    // The unsigned arithmetic wraps around for large seeds, which is well defined. Both keys come
    // from this one sequence, so changing the order or length of the loops below changes the pair
    // for every seed.
    detail::Random rnd(seed * 0x2545F4914F6CDD1Dull + 0x1234567);
    static const char digits[] = "0123456789abcdef";
    std::string ck = "ck_", cs = "cs_";
    for (int i = 0; i < 40; ++i)
        ck += digits[rnd.below(16)];
    for (int i = 0; i < 40; ++i)
        cs += digits[rnd.below(16)];
    return {ck, cs};
}

// Only a missing "id" is written into the record; one that is present stays as given, even when it
// is not a number. A product stored under an id already in use replaces the old one.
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
    // Read before the order is moved into prepared, which would leave nothing to read.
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
        // Keeps later automatic ids clear of given ones: with nextId at 10, a given id of 50 moves
        // it to 51, while 5 leaves it at 10.
        d->nextId = std::max(d->nextId, id + 1);
    } else {
        id = d->nextId++;
    }
    // The text contains the id, which is only known under the lock, so this case has to be
    // prepared here. The order has not been moved yet, because the block above skipped it.
    if (needsId) {
        order["id"] = id;
        prepared.json = std::move(order);
        prepared.refresh();
        prepared.keepDigestOnly();
    }
    // An order that replaces another must first leave the index, or products that only the old one
    // contained would still point to this id. This is done while the old record is still in
    // orders.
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

// Takes the lock only to read the first id and the site address. It must be free again before
// generateShop() runs, because addOrder(), addProduct() and addCoupon() each take it themselves.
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

// The id counter is not reset, so records added later do not reuse the numbers drawn before. The
// flags must be set, or the cached orders would still name ids that are gone and at() would throw
// in the next listing.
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

// Expects an order built from the same map. It reads through value() and not json, because
// addOrder() stores its records after keepDigestOnly().
Json listOf(std::map<int64_t, Record>& records, const std::vector<int64_t>& order) {
    Json out = Json::array();
    for (int64_t id : order)
        out.push_back(records.at(id).value());
    return out;
}

} // namespace

// Although const, this may rebuild the cached order, since constness does not extend to what d
// points to. The lock therefore covers the sorting as well as the copying.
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
    // Media has no listing order of its own, so the records come out as the container holds them.
    for (const auto& [id, m] : d->media)
        out.push_back(m.json);
    return out;
}

// Records already stored keep their dates.
void TestShop::setFixedNow(std::string dateTime) {
    std::lock_guard lock(d->dataMutex);
    d->fixedNow = std::move(dateTime);
}

} // namespace xq::testshop
