/*
 * Keeps a shop's products, orders per product and customer emails in memory, fills them by
 * asynchronous downloads and reports through Qt signals. Each download takes a generation number,
 * and its result is queued to the main thread with XMain::execute(), where it is dropped if a
 * newer number has been given out since. Change notices and the started, ended and failed signals
 * are queued as well, so subscribers run after the step that caused them. The order lists,
 * statuses and counters have no lock and rely on that main-thread queue. A store must be owned by
 * a shared_ptr before a download starts.
 */
#include "XQWooStore.h"

#include "XQMain.h"
#include "XQQueue.h"
#include "XQText.h"
#include "XQWooCoding.h"

#include <QThread>
#include <algorithm>
#include <functional>
#include <future>
#include <tuple>

using xq::Queue;
using xq::XMain;

// ---- Status and order lists -------------------------------------------------------------------

std::string_view rawValue(XQWooStoreStatus status) {
    switch (status) {
    case XQWooStoreStatus::none:
        return "none";
    case XQWooStoreStatus::downloading:
        return "downloading";
    case XQWooStoreStatus::done:
        return "done";
    }
    // Reached only by a value outside the three enumerators, such as one cast from an integer. The
    // switch has no default, so a compiler can warn when an enumerator is added without a text.
    return "none";
}

// Searches through rawValue(), so both directions share one table of texts. A new status must also
// join the list in this loop, or its text will not decode. The match is exact: "Done" gives
// nothing.
std::optional<XQWooStoreStatus> statusFromRawValue(std::string_view text) {
    for (auto status : {XQWooStoreStatus::none, XQWooStoreStatus::downloading, XQWooStoreStatus::done})
        if (rawValue(status) == text)
            return status;
    return std::nullopt;
}

void to_json(nlohmann::ordered_json& json, XQWooStoreStatus status) {
    json = std::string(rawValue(status));
}

void from_json(const nlohmann::json& json, XQWooStoreStatus& status) {
    // A value that is not a string already throws a type_error in get(); the other_error below is
    // for a string that no status has. Either way the caller's status keeps its value.
    auto decoded = statusFromRawValue(json.get<std::string>());
    if (!decoded)
        throw nlohmann::json::other_error::create(501, "unknown status \"" + json.get<std::string>() + "\"",
                                                  &json);
    status = *decoded;
}

// The revision is not written: its numbers come from a counter of the running store and mean
// nothing to another one.
void to_json(nlohmann::ordered_json& json, const XQWooAsyncOrderList& orderList) {
    json = nlohmann::ordered_json::object();
    if (orderList.productId)
        json["productId"] = *orderList.productId;
    json["status"] = orderList.status;
    json["list"] = orderList.list;
}

namespace {

// The value of the key decoded as T, or nothing when it is absent, null or does not decode.
template <class T> std::optional<T> lenient(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    try {
        // The value decodes as a whole: when T is a vector, one element that throws costs the
        // entire vector, not just that element.
        return it->template get<T>();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Needed because find() on a text or an array just reports no match: without this check such a
// value would decode as an object whose keys are all absent.
void requireObject(const nlohmann::json& json) {
    if (!json.is_object())
        throw nlohmann::json::type_error::create(
            302, std::string("type must be object, but is ") + json.type_name(), &json);
}

} // namespace

void from_json(const nlohmann::json& json, XQWooAsyncOrderList& orderList) {
    // Checked before the reset below, so a value of the wrong type throws while the caller's entry
    // is still intact. Only productId and list are read; status and revision take the struct's
    // defaults, whatever status was stored.
    requireObject(json);
    orderList = XQWooAsyncOrderList{};
    orderList.productId = xq::coding::lenientInteger(json, "productId");
    orderList.list = lenient<std::vector<XQWooOrder>>(json, "list").value_or(std::vector<XQWooOrder>{});
}

// ---- Making and ending a store ----------------------------------------------------------------

XQWooStore::XQWooStore(XQWoo woo) : m_woo(std::move(woo)) {}

XQWooStore::~XQWooStore() = default;

std::shared_ptr<XQWooStore> XQWooStore::adopt(XQWooStore* store) {
    // The last owner may be a download ending on a worker thread; a QObject of the main thread
    // must be deleted there, so that it cannot vanish under a queued call that is running.
    return std::shared_ptr<XQWooStore>(store, [](XQWooStore* s) {
        // deleteLater() leaves the deletion to the event loop of the thread the store lives in, so
        // the object may outlast its last shared_ptr for a while. Weak pointers to it have expired
        // by then, so queued calls that lock one skip it.
        if (QThread::currentThread() == s->thread())
            delete s;
        else
            s->deleteLater();
    });
}

std::shared_ptr<XQWooStore> XQWooStore::create(XQWoo woo) {
    // The shared_ptr has to exist before the download starts: downloadProducts() calls
    // shared_from_this(), which throws on an object without an owner. For the same reason the
    // constructor cannot start it.
    auto store = adopt(new XQWooStore(std::move(woo)));
    store->downloadProducts();
    return store;
}

std::shared_ptr<XQWooStore> XQWooStore::create(const std::string& serverUrl, const std::string& user,
                                               const std::string& password) {
    XQWoo woo = XQWoo::placeholder();
    woo.serverUrl = serverUrl;
    woo.user = XQWoo::User{user, password};
    return create(std::move(woo));
}

// Unlike create(), this starts no download: the store comes back with what the JSON held. Only a
// JSON value that is not an object makes it throw.
std::shared_ptr<XQWooStore> XQWooStore::decode(const nlohmann::json& json) {
    requireObject(json);
    auto woo = lenient<XQWoo>(json, "woo");
    auto store = adopt(new XQWooStore(woo ? std::move(*woo) : XQWoo::placeholder()));
    // Each value on its own: one that does not decode takes its default and spares the others.
    store->m_productList =
        lenient<std::vector<XQWooProduct>>(json, "productList").value_or(std::vector<XQWooProduct>{});
    // Assigned directly and not through setOrderList(), so no change is announced and the entries
    // keep the default revision they were decoded with.
    store->m_orderList =
        lenient<std::vector<AsyncOrderList>>(json, "orderList").value_or(std::vector<AsyncOrderList>{});
    store->m_allEmails =
        lenient<std::vector<std::string>>(json, "allEmails").value_or(std::vector<std::string>{});
    return store;
}

// Writes the same four keys that decode() reads. The selected product, the download status, the
// failure reasons and the state of the email collection are not stored and start afresh.
void to_json(nlohmann::ordered_json& json, const XQWooStore& store) {
    json = nlohmann::ordered_json::object();
    json["productList"] = store.m_productList;
    json["orderList"] = store.m_orderList;
    json["woo"] = store.m_woo;
    json["allEmails"] = store.m_allEmails;
}

void to_json(nlohmann::ordered_json& json, const std::shared_ptr<XQWooStore>& store) {
    if (store)
        to_json(json, *store);
    else
        json = nullptr;
}

// decode() throws on anything but an object, null included, and store then keeps the pointer it
// had.
void from_json(const nlohmann::json& json, std::shared_ptr<XQWooStore>& store) {
    store = XQWooStore::decode(json);
}

// ---- Fields -----------------------------------------------------------------------------------

void XQWooStore::notifyChange() {
    // Queued even on the main thread: subscribers hear of a change only after the whole step
    // that made it, and never from inside a setter.
    std::weak_ptr<XQWooStore> weak = weak_from_this();
    // The weak pointer keeps a waiting notice from prolonging the store's life, and a notice for a
    // store that is gone does nothing. Once locked, the strong pointer holds the store until the
    // signal has been delivered to its direct receivers.
    XMain::execute([weak] {
        if (auto store = weak.lock())
            emit store->objectWillChange();
    });
}

// The step is handed the store as an argument instead of capturing this, so it runs only on a
// store that is still alive. Other values it needs must be captured by copy, since the caller has
// returned by the time it runs.
void XQWooStore::announce(std::function<void(XQWooStore&)> announce) {
    // Queued like notifyChange(), so the transitions reach subscribers in the order they
    // happened and after the step that made them.
    std::weak_ptr<XQWooStore> weak = weak_from_this();
    XMain::execute([weak, announce = std::move(announce)] {
        if (auto store = weak.lock())
            announce(*store);
    });
}

// Status none has no signal, so it passes through here silently. This neither reads nor changes
// the order list; callers put the list in its new state themselves.
void XQWooStore::announceOrderStatus(int64_t productId, Status status) {
    if (status == Status::downloading)
        announce([productId](XQWooStore& store) { emit store.ordersDownloadStarted(productId); });
    else if (status == Status::done)
        announce([productId](XQWooStore& store) { emit store.ordersDownloadEnded(productId); });
}

// Returns by value, so nothing refers to m_woo once the lock is released. A download takes one
// such copy and makes its request from that.
XQWoo XQWooStore::woo() const {
    std::lock_guard lock(m_guard);
    return m_woo;
}

void XQWooStore::setWoo(XQWoo woo) {
    std::lock_guard lock(m_guard);
    m_woo = std::move(woo);
}

// Announces transitions only. Setting the status it already has returns at once, which also leaves
// m_productsFailureReason in place; downloadProducts() therefore clears that itself.
void XQWooStore::setStatus(Status status) {
    if (status == m_status)
        return;
    m_status = status;
    // A failure belongs to the state it left the store in.
    m_productsFailureReason.reset();
    if (status == Status::downloading)
        announce([](XQWooStore& store) { emit store.productsDownloadStarted(); });
    else if (status == Status::done)
        announce([](XQWooStore& store) { emit store.productsDownloadEnded(); });
}

void XQWooStore::setProductList(std::vector<XQWooProduct> productList) {
    {
        // The lock ends with this block, so m_guard is no longer held when the change is
        // announced.
        std::lock_guard lock(m_guard);
        m_productList = std::move(productList);
    }
    notifyChange();
}

namespace {

// Declared ahead because sameFields() and sameAs() call each other: comparing two orders compares
// their line items, which in turn compare their meta data.
template <class T> bool sameAs(const std::vector<T>& a, const std::vector<T>& b);
template <class T> bool sameAs(const std::optional<T>& a, const std::optional<T>& b);

// The sameFields() overloads decide whether an order list keeps its revision. A field added to one
// of these structs must be added here too, or a change in that field alone would pass as no
// change.
bool sameFields(const XQWooMetaData& a, const XQWooMetaData& b) {
    return std::tie(a.id, a.key, a.value, a.display_key, a.display_value) ==
           std::tie(b.id, b.key, b.value, b.display_key, b.display_value);
}
// meta_data stays out of the tie and goes through sameAs(), because == on the list would use the
// records' own, looser equality.
bool sameFields(const XQWooLineItem& a, const XQWooLineItem& b) {
    return std::tie(a.id, a.name, a.product_id, a.quantity, a.total) ==
               std::tie(b.id, b.name, b.product_id, b.quantity, b.total) &&
           sameAs(a.meta_data, b.meta_data);
}
bool sameFields(const XQWooSerialNumber& a, const XQWooSerialNumber& b) {
    return std::tie(a.id, a.product_id, a.order_item_id, a.serial_key, a.expire_date, a.activation_limit,
                    a.activation_count, a.status,
                    a.extra) == std::tie(b.id, b.product_id, b.order_item_id, b.serial_key, b.expire_date,
                                         b.activation_limit, b.activation_count, b.status, b.extra);
}
bool sameFields(const XQWooBilling& a, const XQWooBilling& b) {
    return std::tie(a.first_name, a.last_name, a.address_1, a.address_2, a.city, a.postcode, a.email,
                    a.phone) == std::tie(b.first_name, b.last_name, b.address_1, b.address_2, b.city,
                                         b.postcode, b.email, b.phone);
}
bool sameFields(const XQWooBillingAddress& a, const XQWooBillingAddress& b) {
    return std::tie(a.first_name, a.last_name, a.company, a.address_1, a.address_2, a.city, a.state,
                    a.postcode, a.country, a.email,
                    a.phone) == std::tie(b.first_name, b.last_name, b.company, b.address_1, b.address_2,
                                         b.city, b.state, b.postcode, b.country, b.email, b.phone);
}
bool sameFields(const XQWooShippingAddress& a, const XQWooShippingAddress& b) {
    return std::tie(a.first_name, a.last_name, a.company, a.address_1, a.address_2, a.city, a.state,
                    a.postcode, a.country) == std::tie(b.first_name, b.last_name, b.company, b.address_1,
                                                       b.address_2, b.city, b.state, b.postcode, b.country);
}
// The nested records go through sameAs() for the same reason as in line items. new_ and expanded
// are compared as well, so lists that differ only in these flags count as different.
bool sameFields(const XQWooOrder& a, const XQWooOrder& b) {
    return std::tie(a.id, a.date_created, a.total, a.payment_method_title, a.status, a.number, a.currency,
                    a.payment_method, a.transaction_id, a.date_paid, a.customer_note, a.customer_ip_address,
                    a.new_, a.expanded) == std::tie(b.id, b.date_created, b.total, b.payment_method_title,
                                                    b.status, b.number, b.currency, b.payment_method,
                                                    b.transaction_id, b.date_paid, b.customer_note,
                                                    b.customer_ip_address, b.new_, b.expanded) &&
           sameAs(a.billing, b.billing) && sameAs(a.billing_address, b.billing_address) &&
           sameAs(a.shipping_address, b.shipping_address) && sameAs(a.line_items, b.line_items) &&
           sameAs(a.meta_data, b.meta_data) && sameAs(a.xq_serial_numbers, b.xq_serial_numbers);
}

// Byte for byte, field by field (the records' own equality compares texts canonically).
template <class T> bool sameAs(const std::vector<T>& a, const std::vector<T>& b) {
    // With both ends given, lists of different length are unequal and neither is read past its
    // end. Order counts: the same two records swapped make a different list.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const T& x, const T& y) { return sameFields(x, y); });
}
// Absent equals only absent, so a missing list and an empty one are different.
template <class T> bool sameAs(const std::optional<T>& a, const std::optional<T>& b) {
    if (a.has_value() != b.has_value())
        return false;
    if (!a)
        return true;
    // A record has a sameFields() overload and is compared by it; a type without one, such as a
    // vector, falls to sameAs(). The choice is made at compile time, so the branch not taken need
    // not compile for T.
    if constexpr (requires { sameFields(*a, *b); })
        return sameFields(*a, *b);
    else
        return sameAs(*a, *b);
}

// The status asyncOrderList() reads for the product in `list`: its first entry's, or
// downloading without one.
XQWooStoreStatus readStatus(const std::vector<XQWooAsyncOrderList>& list, int64_t productId) {
    // An entry without a product id matches no product here, since an empty optional is unequal to
    // any number.
    for (const auto& entry : list)
        if (entry.productId == productId)
            return entry.status;
    return XQWooStoreStatus::downloading;
}

} // namespace

// Replaces all entries and tells the status of each product that now reads differently. For
// example, if product 7 was done and the new list lacks it, it reads as downloading from now on,
// so ordersDownloadStarted(7) is sent. If product 8 is new and done, it read as downloading
// before, so ordersDownloadEnded(8) is sent.
void XQWooStore::setOrderList(std::vector<AsyncOrderList> orderList) {
    std::vector<int64_t> products;
    for (const auto* list : {&m_orderList, &orderList})
        for (const auto& entry : *list)
            if (entry.productId &&
                std::find(products.begin(), products.end(), *entry.productId) == products.end())
                products.push_back(*entry.productId);
    std::vector<std::pair<int64_t, Status>> changed;
    // Statuses are compared while m_orderList still holds the old entries; after the move below
    // there would be nothing to compare with.
    for (int64_t productId : products) {
        const Status after = readStatus(orderList, productId);
        if (after != readStatus(m_orderList, productId))
            changed.emplace_back(productId, after);
    }
    // The revisions passed in are overwritten: an entry with the same orders as the cached one
    // takes over its revision, and the others get a new number. `before` points into m_orderList,
    // so this too must happen before the list is replaced.
    for (auto& entry : orderList) {
        const AsyncOrderList* before = entry.productId ? cachedOrderList(*entry.productId) : nullptr;
        entry.revision = revisionFor(before, entry.list);
    }
    m_orderList = std::move(orderList);
    notifyChange();
    for (const auto& [productId, status] : changed)
        announceOrderStatus(productId, status);
}

// Only records the choice and announces it. Loading the orders is a separate call,
// downloadOrdersForSelectedProduct().
void XQWooStore::setSelectedProductId(std::optional<int64_t> productId) {
    m_selectedProductId = productId;
    notifyChange();
}

void XQWooStore::setAllEmails(std::vector<std::string> emails) {
    m_allEmails = std::move(emails);
    notifyChange();
}

// The edit runs with m_guard held, so keep it short and away from members that take the same lock,
// such as woo(). It returns whether it changed the list; on false nobody is notified.
void XQWooStore::editProductList(const std::function<bool(std::vector<XQWooProduct>&)>& edit) {
    bool changed = false;
    {
        std::lock_guard lock(m_guard);
        changed = edit(m_productList);
    }
    if (changed)
        notifyChange();
}

// For one product, an equal revision stands for equal orders. The counter is shared by all
// products. For example, with m_lastRevision at 4, a changed list gets 5; if the next download
// brings the same orders, it gets 5 again and the counter stays put.
uint64_t XQWooStore::revisionFor(const AsyncOrderList* before, const std::vector<XQWooOrder>& list) {
    if (before && sameAs(before->list, list))
        return before->revision;
    return ++m_lastRevision;
}

// The caller passes the revision because it has to be found while the old entry still exists; the
// erase below removes what it would be compared with. All entries of the product go, so duplicates
// shrink to one. The status signal is left to the caller too.
void XQWooStore::setOrderList(int64_t productId, Status status, std::vector<XQWooOrder> list,
                              uint64_t revision) {
    // Two steps, two announcements: the product's entries go, then its new entry joins at the end.
    std::erase_if(m_orderList,
                  [productId](const AsyncOrderList& entry) { return entry.productId == productId; });
    notifyChange();
    m_orderList.push_back(AsyncOrderList{productId, status, std::move(list), revision});
    notifyChange();
}

// The pointer leads into m_orderList and holds only until that list next changes; null means no
// entry. With several entries for a product the first one counts, as in readStatus() and
// asyncOrderList().
const XQWooStore::AsyncOrderList* XQWooStore::cachedOrderList(int64_t productId) const {
    for (const auto& entry : m_orderList)
        if (entry.productId == productId)
            return &entry;
    return nullptr;
}

// ---- Downloads --------------------------------------------------------------------------------

void XQWooStore::setLastFailureReason(std::optional<std::string> reason) {
    // Without objectWillChange(): a failure leaves the lists as they were. The download's failed
    // announcement carries the reason to the views that show it.
    m_lastFailureReason = std::move(reason);
}

namespace {

// A shop just added has no address until the user types one: there is nothing to ask it, and a
// request would only fail with a reason that means nothing to the user.
bool hasAddress(const XQWoo& woo) {
    return woo.hasAddress();
}

} // namespace

void XQWooStore::downloadProducts() {
    // Raised even if the missing address ends the call below, so products still on their way from
    // an earlier request are dropped when they arrive.
    const uint64_t generation = ++m_productsGeneration;
    // A new try: the last one's failure is over.
    const bool afterFailure = m_productsFailureReason.has_value();
    m_productsFailureReason.reset();
    if (!hasAddress(woo())) {
        setStatus(Status::none);
        return;
    }
    // A second call while a first download is still running and has not failed takes the else
    // branch. setStatus() then finds the status already downloading and sends no second started
    // signal.
    if (afterFailure && m_status == Status::downloading)
        // The status stayed downloading through the failure: the new try is told all the same.
        announce([](XQWooStore& store) { emit store.productsDownloadStarted(); });
    else
        setStatus(Status::downloading);
    // The callbacks hold a strong pointer, so the store lives at least until the answer has been
    // dealt with. The last reference may thus be let go on another thread, the case adopt()
    // provides for.
    auto self = shared_from_this();
    const XQWoo shop = woo();
    shop.startProductPages(
        [self, generation](XQWooPages<XQWooProduct> pages) {
            if (!pages.records) {
                // The generation is compared inside the queued step and not here, because
                // m_productsGeneration belongs to the main thread and may still move on while the
                // step waits. The product list and the status are left alone on failure.
                XMain::execute([self, generation, reason = pages.lastAnswer.reason] {
                    if (generation != self->m_productsGeneration)
                        return; // a newer download runs and will tell its own outcome
                    self->setLastFailureReason(reason);
                    // Kept apart from m_lastFailureReason, which order downloads also set and
                    // clear. This one lasts until the next product download or change of status,
                    // and tells downloadProducts() that the status downloading no longer means a
                    // running request.
                    self->m_productsFailureReason = reason;
                    self->announce([reason](XQWooStore& store) {
                        emit store.productsDownloadFailed(QString::fromStdString(reason));
                    });
                });
                return;
            }
            XMain::execute([self, generation, list = std::move(*pages.records)]() mutable {
                if (generation != self->m_productsGeneration)
                    return; // an older list than the one a newer download brings
                // The list goes in before the status, so the change notice is queued ahead of
                // productsDownloadEnded and whoever receives either one finds the new products.
                self->setProductList(std::move(list));
                self->setStatus(Status::done);
                self->setLastFailureReason(std::nullopt);
            });
        },
        {}, {}, xq::woo::priorityFor(shop));
}

void XQWooStore::startOrderDownload(int64_t productId) {
    // Numbered on the main thread, in the order the downloads are asked for; only the newest of
    // the product may touch its entry, however the network orders their ends.
    const uint64_t generation = ++m_orderGenerations[productId];
    // The number is already taken at this point, so an older download of the product is retired
    // even though no new one starts.
    if (!hasAddress(woo()))
        return;
    auto self = shared_from_this();
    // Reads m_orderGenerations, so call it only from steps queued to the main thread, as the three
    // uses below do. Each product has its own count: a new download of product 7 does not retire
    // one of product 8.
    auto isNewest = [self, productId, generation] {
        return self->m_orderGenerations[productId] == generation;
    };
    // The old orders stay visible, marked as downloading, while the fresh ones load.
    XMain::execute([self, productId, isNewest] {
        if (!isNewest())
            return;
        auto& entries = self->m_orderList;
        auto entry = std::find_if(entries.begin(), entries.end(),
                                  [productId](const AsyncOrderList& e) { return e.productId == productId; });
        if (entry != entries.end()) {
            // Moved, not copied: the same orders under the same revision.
            std::vector<XQWooOrder> kept = std::move(entry->list);
            // Read before setOrderList(), whose erase invalidates `entry`. The list has been moved
            // out for the same reason.
            const uint64_t revision = entry->revision;
            self->setOrderList(productId, Status::downloading, std::move(kept), revision);
        }
        // Without an entry the product already reads as downloading.
        self->announceOrderStatus(productId, Status::downloading);
    });
    const XQWoo shop = woo();
    shop.startOrderPages(
        productId,
        [self, productId, isNewest](XQWooPages<XQWooOrder> pages) {
            if (!pages.records) {
                // A failure leaves the product's entry as it is, with its old orders and still
                // marked downloading. The failed signal is what tells views that this attempt is
                // over.
                XMain::execute([self, productId, isNewest, reason = pages.lastAnswer.reason] {
                    if (!isNewest())
                        return; // a newer download runs and will tell its own outcome
                    self->setLastFailureReason(reason);
                    self->announce([productId, reason](XQWooStore& store) {
                        emit store.ordersDownloadFailed(productId, QString::fromStdString(reason));
                    });
                });
                return;
            }
            XMain::execute([self, productId, isNewest, list = std::move(*pages.records)]() mutable {
                if (!isNewest())
                    return; // older orders than the ones a newer download brings
                // Has to come before setOrderList(), which removes the cached entry and takes the
                // list. If the download brought the same orders, the revision stays the same
                // although the status changes to done.
                const uint64_t revision = self->revisionFor(self->cachedOrderList(productId), list);
                self->setOrderList(productId, Status::done, std::move(list), revision);
                self->setLastFailureReason(std::nullopt);
                self->announceOrderStatus(productId, Status::done);
            });
        },
        {}, {}, xq::woo::priorityFor(shop));
}

void XQWooStore::downloadOrders(int64_t productId) {
    startOrderDownload(productId);
}

void XQWooStore::downloadOrdersForSelectedProduct() {
    if (m_selectedProductId)
        startOrderDownload(*m_selectedProductId);
}

// Answers at once with a copy of the cached entry, whatever its status; forceDownload counts only
// when there is no entry. The answer is then an empty list marked downloading, and the orders
// arrive later through the signals. To refresh a product that has an entry, call downloadOrders().
XQWooStore::AsyncOrderList XQWooStore::asyncOrderList(std::optional<int64_t> productId, bool forceDownload) {
    if (!productId)
        return AsyncOrderList{std::nullopt, Status::none, {}};
    for (const auto& entry : m_orderList)
        if (entry.productId == productId)
            return entry;
    if (forceDownload)
        startOrderDownload(*productId);
    return AsyncOrderList{productId, Status::downloading, {}};
}

std::optional<std::string> XQWooStore::name(int64_t productWithId) const {
    for (const auto& product : m_productList)
        if (product.id == productWithId)
            return product.name;
    return std::nullopt;
}

// Counts units of the product, not orders. Orders with 2 and 3 units and a refunded one with 4
// contribute 2 and 3; the refunded one is skipped.
int64_t XQWooStore::orderCount(int64_t productId, const std::vector<XQWooOrder>& orders) {
    int64_t units = 0;
    for (const auto& order : orders)
        if (!order.refunded())
            units = xq::addUnits(units, order.units(productId));
    return units;
}

// Reads the orders of one product after the other: step() requests them, read() gathers their
// emails and calls step() again, and after the last product step() hands over the merged list. The
// ids are copied first, so a product list replaced meanwhile does not disturb the walk. A further
// call makes the reports of an earlier collection void.
void XQWooStore::bgCollectAllEmails() {
    const uint64_t generation = ++m_emailsGeneration;
    // The products as they stand now: their number is the collection's measure from its start.
    std::vector<int64_t> productIds;
    productIds.reserve(m_productList.size());
    for (const auto& product : m_productList)
        productIds.push_back(product.id);
    const auto count = int64_t(productIds.size());
    m_emailCollection = XQWooEmailCollection{true, 0, count, std::nullopt};
    announce([count](XQWooStore& store) { emit store.emailsCollectionStarted(count); });

    // Weak, unlike in the downloads above: a collection can span many requests and should not keep
    // the store alive through them all. step() gives up as soon as the store is gone.
    std::weak_ptr<XQWooStore> weak = weak_from_this();
    // Applied on the main thread, and only while the collection is still the newest one.
    const auto report = [weak, generation](std::function<void(XQWooStore&)> step) {
        XMain::execute([weak, generation, step = std::move(step)] {
            if (auto self = weak.lock(); self && generation == self->m_emailsGeneration)
                step(*self);
        });
    };
    // One product's orders after the other, each read on the pool as its pages come; no thread
    // waits for the shop between them.
    struct Collection {
        // The state of one collection, shared by its callbacks. The next request goes out only
        // after the previous answer has been read, so these fields are used by one call at a time
        // and have no lock.
        std::weak_ptr<XQWooStore> store;
        std::function<void(std::function<void(XQWooStore&)>)> report;
        std::vector<int64_t> productIds;
        int64_t count = 0;
        // One budget for every product's orders together: the collection is one list.
        XQWooPaging paging;
        std::size_t next = 0;
        std::vector<std::string> collected;

        // Static and given the shared_ptr itself, so the request's callback can capture it. That
        // capture is what keeps the collection alive while an answer is awaited.
        static void step(const std::shared_ptr<Collection>& collection) {
            auto self = collection->store.lock();
            if (!self)
                return;
            // Also the way out when there are no products: the very first step ends the
            // collection, and an empty list replaces the old emails.
            if (collection->next == collection->productIds.size()) {
                collection->report(
                    [emails = xq::removingDuplicates(collection->collected)](XQWooStore& store) mutable {
                        store.setAllEmails(std::move(emails));
                        store.m_emailCollection.running = false;
                        store.announce([](XQWooStore& s) { emit s.emailsCollectionEnded(); });
                    });
                return;
            }
            const int64_t productId = collection->productIds[collection->next];
            // Read anew for each product, so a shop changed with setWoo() applies from the next
            // request on.
            const XQWoo shop = self->woo();
            shop.startOrderPages(
                productId, [collection](XQWooPages<XQWooOrder> pages) { read(collection, std::move(pages)); },
                {}, collection->paging, xq::woo::priorityFor(shop));
        }

        static void read(const std::shared_ptr<Collection>& collection, XQWooPages<XQWooOrder> pages) {
            if (!pages.records) {
                // A cut collection is no list of the shop's customers: keep the old one.
                collection->report([reason = pages.lastAnswer.reason](XQWooStore& store) {
                    store.m_emailCollection.running = false;
                    store.m_emailCollection.failureReason = reason;
                    store.announce([reason](XQWooStore& s) {
                        emit s.emailsCollectionFailed(QString::fromStdString(reason));
                    });
                });
                return;
            }
            // What this product used is carried into the next request through `paging`. After
            // products with 2000 and 3000 answer bytes, the third request starts with 5000 more in
            // answerBytesBefore than the first did.
            collection->paging.answerBytesBefore += pages.answerBytes;
            collection->paging.recordBytesBefore += pages.recordBytes;
            std::vector<std::string> emails;
            for (const auto& order : *pages.records)
                if (auto email = order.email()) // lower-cased, from the billing contact
                    emails.push_back(std::move(*email));
            // Duplicates within one product go here, which keeps `collected` small. A customer who
            // bought two products still appears twice and is reduced to one entry by the last pass
            // in step().
            for (auto& email : xq::removingDuplicates(emails))
                collection->collected.push_back(std::move(email));
            // `next` moves past the product just read, so it is also the number of products done.
            // After the first of three the signal says 1 of 3, and step() goes on with index 1.
            const auto read = int64_t(++collection->next);
            collection->report([read, count = collection->count](XQWooStore& store) {
                store.m_emailCollection.productsRead = read;
                store.announce(
                    [read, count](XQWooStore& s) { emit s.emailsCollectionProgressed(read, count); });
            });
            step(collection);
        }
    };
    auto collection = std::make_shared<Collection>();
    collection->store = weak;
    collection->report = report;
    collection->productIds = std::move(productIds);
    collection->count = count;
    Collection::step(collection);
}

// ---- Product create and update ----------------------------------------------------------------

void XQWooStore::startSaveProduct(std::optional<int64_t> id, const XQWooProductDraft& draft,
                                  std::optional<std::string> imageData,
                                  std::optional<std::string> imageFilename, ProductSaved done) {
    // Shared by create and update: no id means create. The steps run in order, each started by the
    // answer to the one before: upload the image if there is one, send the draft, queue the merge,
    // call `done`.
    const XQWoo shop = woo();
    const auto priority = xq::woo::priorityFor(shop);
    // A save does not keep the store alive. If the store is gone when the answer comes, only the
    // merge is skipped; `done` is still told.
    std::weak_ptr<XQWooStore> weak = weak_from_this();
    // The answer to the draft: merged into the product list on the main thread, queued before
    // `done` is told.
    auto answered = [weak, id, done = std::move(done)](XQWooReply<XQWooProduct> reply) {
        // `done` may be empty, hence the test before each call. It is called straight from the
        // reply handler and not queued through XMain, so it must not assume it runs on the main
        // thread.
        if (!reply.value) {
            if (done)
                done(false, reply.answer.reason);
            return;
        }
        XMain::execute([weak, id, product = std::move(*reply.value)]() mutable {
            auto self = weak.lock();
            if (!self)
                return;
            // Capturing the product by reference works because editProductList() runs the edit
            // before it returns.
            self->editProductList([id, &product](std::vector<XQWooProduct>& list) {
                if (!id) {
                    list.push_back(std::move(product));
                    return true;
                }
                auto entry = std::find_if(list.begin(), list.end(),
                                          [id](const XQWooProduct& p) { return p.id == *id; });
                // The product may have left the list since the save began, for instance through a
                // fresh download. It is not added back, and no change is announced.
                if (entry == list.end())
                    return false;
                *entry = std::move(product);
                return true;
            });
        });
        if (done)
            done(true, {});
    };
    // Can be called once only: it moves `answered` away when it sends. Both paths below keep to
    // that, one calling it directly and the other from the upload's reply.
    auto sendDraft = [shop, id, priority, answered = std::move(answered)](XQWooProductDraft sent) mutable {
        if (id)
            shop.startUpdateProduct(*id, sent, std::move(answered), {}, priority);
        else
            shop.startCreateProduct(sent, std::move(answered), {}, priority);
    };
    // An image needs both its data and a file name. With just one of them the draft is sent as it
    // stands, without an upload.
    if (!imageData || !imageFilename) {
        sendDraft(draft);
        return;
    }
    // The image first; the draft takes its id when the upload gave one, else keeps its own.
    shop.startUploadMedia(
        std::move(*imageData), *imageFilename, "image/jpeg",
        [draft, sendDraft = std::move(sendDraft)](XQWooReply<int64_t> uploaded) mutable {
            XQWooProductDraft sent = draft;
            if (uploaded.value)
                sent.imageId = uploaded.value;
            sendDraft(std::move(sent));
        },
        {}, priority);
}

void XQWooStore::startCreateProduct(const XQWooProductDraft& draft, std::optional<std::string> imageData,
                                    std::optional<std::string> imageFilename, ProductSaved done) {
    startSaveProduct(std::nullopt, draft, std::move(imageData), std::move(imageFilename), std::move(done));
}

void XQWooStore::startUpdateProduct(int64_t id, const XQWooProductDraft& draft,
                                    std::optional<std::string> imageData,
                                    std::optional<std::string> imageFilename, ProductSaved done) {
    startSaveProduct(id, draft, std::move(imageData), std::move(imageFilename), std::move(done));
}

namespace {

// Waits on the calling thread for a save started with `start`.
bool waitForSave(const std::function<void(XQWooStore::ProductSaved)>& start, std::string* failureReason) {
    // Held by a shared_ptr because ProductSaved is handed on by copy or move like a std::function,
    // whose target must be copyable, and a std::promise is not.
    auto promise = std::make_shared<std::promise<std::pair<bool, std::string>>>();
    auto future = promise->get_future();
    // `done` must be called exactly once: a second set_value() would throw, and dropping it
    // uncalled would make future.get() throw a broken promise. startSaveProduct() calls it once
    // per reply, on success and on failure.
    start([promise](bool ok, std::string reason) { promise->set_value({ok, std::move(reason)}); });
    // Blocks until `done` is called. The merge into the product list is only queued by then, so a
    // caller on the main thread still sees the old list until control returns to its event loop.
    auto [ok, reason] = future.get();
    // Written on failure only, so on success the caller's string keeps its previous content. Null
    // means the caller does not want the reason.
    if (!ok && failureReason)
        *failureReason = std::move(reason);
    return ok;
}

} // namespace

bool XQWooStore::createProduct(const XQWooProductDraft& draft, const std::optional<std::string>& imageData,
                               const std::optional<std::string>& imageFilename, std::string* failureReason) {
    // Capturing by reference works because waitForSave() calls the lambda before it returns. The
    // image data and file name are copied there, since startCreateProduct() takes them by value.
    return waitForSave(
        [&](ProductSaved done) { startCreateProduct(draft, imageData, imageFilename, std::move(done)); },
        failureReason);
}

bool XQWooStore::updateProduct(int64_t id, const XQWooProductDraft& draft,
                               const std::optional<std::string>& imageData,
                               const std::optional<std::string>& imageFilename, std::string* failureReason) {
    // True means that the shop's answer held a product. It does not promise an entry in the
    // product list: an id the list lacks leaves the list unchanged.
    return waitForSave(
        [&](ProductSaved done) { startUpdateProduct(id, draft, imageData, imageFilename, std::move(done)); },
        failureReason);
}
