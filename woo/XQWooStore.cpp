#include "XQWooStore.h"

#include "XQMain.h"
#include "XQQueue.h"
#include "XQText.h"
#include "XQWooCoding.h"

#include <QThread>
#include <algorithm>
#include <functional>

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
    return "none";
}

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
    auto decoded = statusFromRawValue(json.get<std::string>());
    if (!decoded)
        throw nlohmann::json::other_error::create(501, "unknown status \"" + json.get<std::string>() + "\"",
                                                  &json);
    status = *decoded;
}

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
        return it->template get<T>();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void requireObject(const nlohmann::json& json) {
    if (!json.is_object())
        throw nlohmann::json::type_error::create(
            302, std::string("type must be object, but is ") + json.type_name(), &json);
}

} // namespace

void from_json(const nlohmann::json& json, XQWooAsyncOrderList& orderList) {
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
        if (QThread::currentThread() == s->thread())
            delete s;
        else
            s->deleteLater();
    });
}

std::shared_ptr<XQWooStore> XQWooStore::create(XQWoo woo) {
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

std::shared_ptr<XQWooStore> XQWooStore::decode(const nlohmann::json& json) {
    requireObject(json);
    auto woo = lenient<XQWoo>(json, "woo");
    auto store = adopt(new XQWooStore(woo ? std::move(*woo) : XQWoo::placeholder()));
    // Each value on its own: one that does not decode takes its default and spares the others.
    store->m_productList =
        lenient<std::vector<XQWooProduct>>(json, "productList").value_or(std::vector<XQWooProduct>{});
    store->m_orderList =
        lenient<std::vector<AsyncOrderList>>(json, "orderList").value_or(std::vector<AsyncOrderList>{});
    store->m_allEmails =
        lenient<std::vector<std::string>>(json, "allEmails").value_or(std::vector<std::string>{});
    return store;
}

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

void from_json(const nlohmann::json& json, std::shared_ptr<XQWooStore>& store) {
    store = XQWooStore::decode(json);
}

// ---- Fields -----------------------------------------------------------------------------------

void XQWooStore::notifyChange() {
    // Queued even on the main thread: subscribers hear of a change only after the whole step
    // that made it, and never from inside a setter.
    std::weak_ptr<XQWooStore> weak = weak_from_this();
    XMain::execute([weak] {
        if (auto store = weak.lock())
            emit store->objectWillChange();
    });
}

XQWoo XQWooStore::woo() const {
    std::lock_guard lock(m_guard);
    return m_woo;
}

void XQWooStore::setWoo(XQWoo woo) {
    std::lock_guard lock(m_guard);
    m_woo = std::move(woo);
}

void XQWooStore::setStatus(Status status) {
    m_status = status;
}

void XQWooStore::setProductList(std::vector<XQWooProduct> productList) {
    {
        std::lock_guard lock(m_guard);
        m_productList = std::move(productList);
    }
    notifyChange();
}

std::vector<XQWooProduct> XQWooStore::productListCopy() const {
    std::lock_guard lock(m_guard);
    return m_productList;
}

void XQWooStore::setOrderList(std::vector<AsyncOrderList> orderList) {
    m_orderList = std::move(orderList);
    notifyChange();
}

void XQWooStore::setSelectedProductId(std::optional<int64_t> productId) {
    m_selectedProductId = productId;
    notifyChange();
}

void XQWooStore::setAllEmails(std::vector<std::string> emails) {
    m_allEmails = std::move(emails);
    notifyChange();
}

void XQWooStore::editProductList(const std::function<bool(std::vector<XQWooProduct>&)>& edit) {
    bool changed = false;
    {
        std::lock_guard lock(m_guard);
        changed = edit(m_productList);
    }
    if (changed)
        notifyChange();
}

void XQWooStore::setOrderList(int64_t productId, Status status, std::vector<XQWooOrder> list) {
    // Two steps, two announcements: the product's entries go, then its new entry joins at the end.
    std::erase_if(m_orderList,
                  [productId](const AsyncOrderList& entry) { return entry.productId == productId; });
    notifyChange();
    m_orderList.push_back(AsyncOrderList{productId, status, std::move(list)});
    notifyChange();
}

// ---- Downloads --------------------------------------------------------------------------------

void XQWooStore::setLastFailureReason(std::optional<std::string> reason) {
    // Not announced: a failure leaves everything a view shows as it was, and its subscribers hear
    // exactly the announcements they heard before the reason was kept.
    m_lastFailureReason = std::move(reason);
}

void XQWooStore::downloadProducts() {
    auto self = shared_from_this();
    Queue::execute(Queue::Priority::normal, [self] {
        auto pages = self->woo().productPages();
        if (!pages.records) {
            XMain::execute([self, reason = pages.lastAnswer.reason] { self->setLastFailureReason(reason); });
            return;
        }
        XMain::execute([self, list = std::move(*pages.records)]() mutable {
            self->setProductList(std::move(list));
            self->setStatus(Status::done);
            self->setLastFailureReason(std::nullopt);
        });
    });
}

void XQWooStore::startOrderDownload(int64_t productId) {
    auto self = shared_from_this();
    Queue::execute(Queue::Priority::normal, [self, productId] {
        // The old orders stay visible, marked as downloading, while the fresh ones load.
        XMain::execute([self, productId] {
            auto& entries = self->m_orderList;
            auto entry = std::find_if(entries.begin(), entries.end(), [productId](const AsyncOrderList& e) {
                return e.productId == productId;
            });
            if (entry != entries.end())
                self->setOrderList(productId, Status::downloading, entry->list);
        });
        auto pages = self->woo().orderPages(productId);
        if (!pages.records) {
            XMain::execute([self, reason = pages.lastAnswer.reason] { self->setLastFailureReason(reason); });
            return;
        }
        XMain::execute([self, productId, list = std::move(*pages.records)]() mutable {
            self->setOrderList(productId, Status::done, std::move(list));
            self->setLastFailureReason(std::nullopt);
        });
    });
}

void XQWooStore::downloadOrders(int64_t productId) {
    startOrderDownload(productId);
}

void XQWooStore::downloadOrdersForSelectedProduct() {
    if (m_selectedProductId)
        startOrderDownload(*m_selectedProductId);
}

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

int64_t XQWooStore::orderCount(int64_t productId, const std::vector<XQWooOrder>& orders) {
    int64_t units = 0;
    for (const auto& order : orders) {
        if (order.status && *order.status == "refunded")
            continue;
        if (!order.line_items)
            continue;
        for (const auto& item : *order.line_items)
            if (item.product_id && *item.product_id == productId)
                units += item.quantity.value_or(0);
    }
    return units;
}

void XQWooStore::bgCollectAllEmails() {
    std::weak_ptr<XQWooStore> weak = weak_from_this();
    Queue::execute(Queue::Priority::normal, [weak] {
        std::vector<std::string> collected;
        {
            auto self = weak.lock();
            if (!self)
                return;
            for (const auto& product : self->productListCopy()) {
                auto orders = self->woo().orderList(product.id);
                if (!orders)
                    continue;
                std::vector<std::string> emails;
                for (const auto& order : *orders)
                    if (auto email = order.email()) // lower-cased, from the billing contact
                        emails.push_back(std::move(*email));
                for (auto& email : xq::removingDuplicates(emails))
                    collected.push_back(std::move(email));
            }
        }
        XMain::execute([weak, emails = xq::removingDuplicates(collected)]() mutable {
            if (auto self = weak.lock())
                self->setAllEmails(std::move(emails));
        });
    });
}

// ---- Product create and update ----------------------------------------------------------------

std::optional<int64_t> XQWooStore::uploadImage(const std::optional<std::string>& imageData,
                                               const std::optional<std::string>& imageFilename) const {
    if (!imageData || !imageFilename)
        return std::nullopt;
    return woo().uploadMedia(*imageData, *imageFilename, "image/jpeg");
}

bool XQWooStore::createProduct(const XQWooProductDraft& draft, const std::optional<std::string>& imageData,
                               const std::optional<std::string>& imageFilename, std::string* failureReason) {
    XQWooProductDraft sent = draft;
    if (auto uploaded = uploadImage(imageData, imageFilename))
        sent.imageId = uploaded;
    auto reply = woo().createProductReply(sent);
    if (!reply.value) {
        if (failureReason)
            *failureReason = reply.answer.reason;
        return false;
    }
    auto& product = reply.value;
    std::weak_ptr<XQWooStore> weak = weak_from_this();
    XMain::execute([weak, product = std::move(*product)]() mutable {
        if (auto self = weak.lock())
            self->editProductList([&product](std::vector<XQWooProduct>& list) {
                list.push_back(std::move(product));
                return true;
            });
    });
    return true;
}

bool XQWooStore::updateProduct(int64_t id, const XQWooProductDraft& draft,
                               const std::optional<std::string>& imageData,
                               const std::optional<std::string>& imageFilename, std::string* failureReason) {
    XQWooProductDraft sent = draft;
    if (auto uploaded = uploadImage(imageData, imageFilename))
        sent.imageId = uploaded;
    auto reply = woo().updateProductReply(id, sent);
    if (!reply.value) {
        if (failureReason)
            *failureReason = reply.answer.reason;
        return false;
    }
    auto& product = reply.value;
    std::weak_ptr<XQWooStore> weak = weak_from_this();
    XMain::execute([weak, id, product = std::move(*product)]() mutable {
        if (auto self = weak.lock())
            self->editProductList([id, &product](std::vector<XQWooProduct>& list) {
                auto entry = std::find_if(list.begin(), list.end(),
                                          [id](const XQWooProduct& p) { return p.id == id; });
                if (entry == list.end())
                    return false;
                *entry = std::move(product);
                return true;
            });
    });
    return true;
}
