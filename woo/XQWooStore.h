#pragma once

#include "XQWoo.h"
#include "XQWooOrder.h"
#include "XQWooProduct.h"

#include <QObject>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// State of a download: nothing asked for, running, or arrived.
enum class XQWooStoreStatus { none, downloading, done };

std::string_view rawValue(XQWooStoreStatus status);
// Exactly "none", "downloading" or "done"; nothing for any other text.
std::optional<XQWooStoreStatus> statusFromRawValue(std::string_view text);
void to_json(nlohmann::ordered_json& json, XQWooStoreStatus status);
// Throws for a text other than the three raw texts.
void from_json(const nlohmann::json& json, XQWooStoreStatus& status);

// The cached orders of one product.
struct XQWooAsyncOrderList {
    std::optional<int64_t> productId;
    XQWooStoreStatus status = XQWooStoreStatus::none;
    std::vector<XQWooOrder> list;
    // Given by the store: changes whenever the content of `list` changes, and only then (a
    // download that brings the same orders again keeps it). Not coded.
    uint64_t revision = 0;
};

// How the collection of the customers' e-mails stands, for a screen to tell: whether one runs, how
// many products' orders it has read of how many, and why the last one failed. Not coded.
struct XQWooEmailCollection {
    bool running = false;
    // The products whose orders the running (or last) collection has read, of `productCount`,
    // the products of the shop when it started.
    int64_t productsRead = 0;
    int64_t productCount = 0;
    // Why the last collection failed, until the next one starts; nothing after one that ended.
    std::optional<std::string> failureReason;
};

// Writes "productId" (when set), "status" and "list". Reading is lenient: a misfit "productId"
// or "list" takes its default, the status is never read (a decoded list is always none); only
// an input that is not an object throws.
void to_json(nlohmann::ordered_json& json, const XQWooAsyncOrderList& orderList);
void from_json(const nlohmann::json& json, XQWooAsyncOrderList& orderList);

// The downloaded state of one shop for the application: its record, its products, the cached
// order lists per product, the selected product and the collected customer e-mails.
//
// Threads: the store lives on the main thread, and every write of its fields happens there;
// the getters are for the main thread too. Downloads wait on the network's own thread (no thread
// of the pool waits for a shop), are read on the pool as their pages come, and hand their results
// to the main thread (XMain::execute). The selected shop's answers go ahead in the pool's line
// (xq::woo::setSelectedShop). Every write of the product list, the
// order lists, the selection or the e-mails is announced by objectWillChange() from a queued call
// on the main thread after the write, never from the setter itself, so a subscriber always sees
// the whole step (for example the product list together with the status done).
//
// Downloads also announce their own transitions, queued the same way and in the order they
// happened: started, ended, or failed with the answer's short reason. Each carries what it is
// about (the products, or the orders of one product), so a view that acts on a transition never
// has to infer it by comparing the state it reads later: a download that starts and ends before
// the view's next redraw still reaches it as two announcements.
//
// Lifetime: made only through create() (or decoded), owned by shared pointers. A running download
// holds the store until it ends; announcements and merges that find it gone are dropped.
class XQWooStore : public QObject, public std::enable_shared_from_this<XQWooStore> {
    Q_OBJECT

public:
    using Status = XQWooStoreStatus;
    using AsyncOrderList = XQWooAsyncOrderList;

    // The store of the shop; its product download starts once it is made. A shop without an
    // address (empty or blank) is asked nothing: its store stays with status none, no products
    // and no failure.
    static std::shared_ptr<XQWooStore> create(XQWoo woo);
    // The store of a shop record made here (fresh id, title "XQWoo", no WordPress pair).
    static std::shared_ptr<XQWooStore> create(const std::string& serverUrl, const std::string& user,
                                              const std::string& password);
    // A store decoded from its coded form; it starts no download. Throws only when the JSON is
    // not an object.
    static std::shared_ptr<XQWooStore> decode(const nlohmann::json& json);

    ~XQWooStore() override;

    // Main thread only, apart from the copies taken by the store's own tasks.
    XQWoo woo() const;
    void setWoo(XQWoo woo);
    Status status() const { return m_status; }
    // A change of the status announces the products' download as started (downloading) or
    // ended (done), and ends the products' failure (productsFailureReason()).
    void setStatus(Status status);
    const std::vector<XQWooProduct>& productList() const { return m_productList; }
    void setProductList(std::vector<XQWooProduct> productList);
    const std::vector<AsyncOrderList>& orderList() const { return m_orderList; }
    // Replaces the whole cache; every product whose status as read by asyncOrderList() changes
    // to downloading or done is announced as a started or ended order download.
    void setOrderList(std::vector<AsyncOrderList> orderList);
    std::optional<int64_t> selectedProductId() const { return m_selectedProductId; }
    void setSelectedProductId(std::optional<int64_t> productId);
    const std::vector<std::string>& allEmails() const { return m_allEmails; }
    void setAllEmails(std::vector<std::string> emails);

    // Each starts a background download and returns at once; failures leave the store as it was.
    // The product download marks the status downloading while it runs; a new try after a failed
    // one clears the failure and is announced as a start although the status stays downloading.
    // When downloads of the
    // same list overlap (the products, one product's orders, the e-mails), the newest one started
    // wins: an older one that ends later changes and announces nothing. Every list has the memory
    // budget of XQWooPaging (the e-mails one budget for all products together) and shares its
    // budget of the lists read at once; a list past either, or with a page of more records than
    // asked for, fails with a reason that says so and leaves the cached one as it was. Without a shop
    // address nothing is asked: the products' status becomes none.
    void downloadProducts();
    void downloadOrders(int64_t productId);
    void downloadOrdersForSelectedProduct();
    // The e-mail collection reads the orders of every product the shop has when it starts, one
    // product after the other, and sets allEmails() once, at its end. It fails at the first
    // product whose orders cannot be read (a list missing a product's customers is no list of
    // the shop's customers): allEmails() then stays as it was. Its course is announced by
    // emailsCollectionStarted(), emailsCollectionProgressed() after each product,
    // emailsCollectionEnded() (after the announcement of the new list) or
    // emailsCollectionFailed(), and read from emailCollection().
    void bgCollectAllEmails();
    const XQWooEmailCollection& emailCollection() const { return m_emailCollection; }

    // The cached entry of the product, answered at once; (nil, none, []) for no product, and
    // (id, downloading, []) without a cached entry, when `forceDownload` also starts a download.
    AsyncOrderList asyncOrderList(std::optional<int64_t> productId, bool forceDownload);
    // The cached entry of the product as the store holds it (no copy); nothing without one. Valid
    // until the store's next change.
    const AsyncOrderList* cachedOrderList(int64_t productId) const;
    std::optional<std::string> name(int64_t productWithId) const;
    // Units of the product over the orders that are not refunded, held at the limits of int64_t.
    static int64_t orderCount(int64_t productId, const std::vector<XQWooOrder>& orders);

    // Told once, on the pool, whether the shop took the draft, and else the product request's
    // short reason.
    using ProductSaved = std::function<void(bool saved, std::string failureReason)>;
    // Return at once. Optionally uploads the image (always as image/jpeg; both the bytes and the
    // file name are needed), sends the draft with the new image's id (else the draft's own
    // imageId, the image it already has) and, on success, queues the merge of the answer into the
    // product list on the main thread before `done` is told. No thread waits for the shop.
    void startCreateProduct(const XQWooProductDraft& draft, std::optional<std::string> imageData,
                            std::optional<std::string> imageFilename, ProductSaved done);
    void startUpdateProduct(int64_t id, const XQWooProductDraft& draft, std::optional<std::string> imageData,
                            std::optional<std::string> imageFilename, ProductSaved done);
    // The same, blocking, for callers that are not tasks of the pool (tests, a command-line
    // tool): true when saved; else the reason goes into `failureReason` when one is given.
    bool createProduct(const XQWooProductDraft& draft, const std::optional<std::string>& imageData,
                       const std::optional<std::string>& imageFilename, std::string* failureReason = nullptr);
    bool updateProduct(int64_t id, const XQWooProductDraft& draft,
                       const std::optional<std::string>& imageData,
                       const std::optional<std::string>& imageFilename, std::string* failureReason = nullptr);

    // Why the last download of the products or of an order list failed (the answer's short
    // reason, fit to show beside the spinner); nothing after a download that succeeded. A
    // failed product download leaves the status downloading. Set without objectWillChange();
    // productsDownloadFailed() and ordersDownloadFailed() carry it.
    const std::optional<std::string>& lastFailureReason() const { return m_lastFailureReason; }
    // Why the last download of the products failed (the same short reason), from the failure's
    // step until the next download of the products starts; nothing while one runs or after one
    // succeeded, and never for an order download. The status stays downloading meanwhile: this
    // tells a download that failed from one that runs. Set without
    // objectWillChange(), like lastFailureReason(); productsDownloadFailed() carries it, and the
    // next try announces productsDownloadStarted().
    const std::optional<std::string>& productsFailureReason() const { return m_productsFailureReason; }

    friend void to_json(nlohmann::ordered_json& json, const XQWooStore& store);

signals:
    void objectWillChange();
    // The products' download: the status became downloading (or a new try began after a failed
    // one), became done, or the download failed (the status stays downloading) for the given
    // reason.
    void productsDownloadStarted();
    void productsDownloadEnded();
    void productsDownloadFailed(const QString& reason);
    // The download of one product's orders: its cached entry is (or reads as) downloading, its
    // entry holds the fresh list with status done, or the download failed for the given reason
    // (the entry stays as it was).
    void ordersDownloadStarted(qint64 productId);
    void ordersDownloadEnded(qint64 productId);
    void ordersDownloadFailed(qint64 productId, const QString& reason);
    // The newest e-mail collection: it started over `productCount` products, read the orders of
    // `productsRead` of them, ended (allEmails() holds its list), or failed for the given reason.
    void emailsCollectionStarted(qint64 productCount);
    void emailsCollectionProgressed(qint64 productsRead, qint64 productCount);
    void emailsCollectionEnded();
    void emailsCollectionFailed(const QString& reason);

private:
    explicit XQWooStore(XQWoo woo);
    static std::shared_ptr<XQWooStore> adopt(XQWooStore* store);

    void notifyChange();
    // Queues `announce` on the main thread after the current step, unless the store is gone.
    void announce(std::function<void(XQWooStore&)> announce);
    void announceOrderStatus(int64_t productId, Status status);
    // Changes the product list in place under the guard; announces when `edit` says it changed.
    void editProductList(const std::function<bool(std::vector<XQWooProduct>&)>& edit);
    void setOrderList(int64_t productId, Status status, std::vector<XQWooOrder> list, uint64_t revision);
    // The revision of a list that replaces `before` (none for a new product): the same when the
    // orders are the same, else a new one.
    uint64_t revisionFor(const AsyncOrderList* before, const std::vector<XQWooOrder>& list);
    void setLastFailureReason(std::optional<std::string> reason);
    void startOrderDownload(int64_t productId);
    void startSaveProduct(std::optional<int64_t> id, const XQWooProductDraft& draft,
                          std::optional<std::string> imageData, std::optional<std::string> imageFilename,
                          ProductSaved done);

    // Guards m_woo and m_productList: the main thread writes them while a worker may copy them.
    mutable std::mutex m_guard;
    XQWoo m_woo;
    Status m_status = Status::downloading;
    std::vector<XQWooProduct> m_productList;
    std::vector<AsyncOrderList> m_orderList;
    std::optional<int64_t> m_selectedProductId;
    std::vector<std::string> m_allEmails;
    std::optional<std::string> m_lastFailureReason;
    std::optional<std::string> m_productsFailureReason;
    uint64_t m_lastRevision = 0;
    // The newest download of each list (main thread only): a download applies its outcome only
    // while its number is still the newest of its list.
    uint64_t m_productsGeneration = 0;
    std::map<int64_t, uint64_t> m_orderGenerations;
    uint64_t m_emailsGeneration = 0;
    XQWooEmailCollection m_emailCollection;
};

// Writes "productList", "orderList", "woo" and "allEmails"; the status and the selection are
// not kept.
void to_json(nlohmann::ordered_json& json, const XQWooStore& store);
void to_json(nlohmann::ordered_json& json, const std::shared_ptr<XQWooStore>& store);
void from_json(const nlohmann::json& json, std::shared_ptr<XQWooStore>& store);
