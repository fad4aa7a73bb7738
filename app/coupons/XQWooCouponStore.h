#pragma once

#include "XQWoo.h"
#include "XQWooCoupon.h"
#include "XQWooRequest.h"

#include <QObject>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The coupons of one shop: downloaded from the shop's WooCommerce coupons endpoint, kept as a
// list, cached between runs per shop, and created, updated and deleted on the shop. Failures
// are reported as a text in lastError(); nothing is thrown to callers. A shop's refusal reads
// "<Operation>: Server error <status>", followed by ": " and the shop's own message when its
// answer is a WooCommerce error that has one ("Create Coupon: Server error 400: Invalid
// parameter(s): amount"), made fit to show by the REST door (XQWooAnswer::message).
//
// Threads: the store lives on the main thread and every change of its state happens there.
// Each operation sends its HTTP requests on a worker thread and applies the answer on the main
// thread. The operations that report success take a completion callback, which is always called
// later on the main thread (never from inside the call) unless the store is destroyed first.
//
// Announcements: objectWillChange() is emitted before every assignment of couponList,
// isDownloading and lastError; a couponList assignment also saves the cache and emits
// objectWillChange() once more, queued on the main thread, after the change.
// A download also announces its transitions, queued on the main thread in the order they
// happened: downloadStarted() when it starts, then, for the newest download only,
// downloadEnded() or downloadFailed() with the shop's reason (the error text when there is none).
// lastErrorChanged() follows every assignment of lastError, once the new value is in place.
class XQWooCouponStore : public QObject {
    Q_OBJECT

public:
    using Completion = std::function<void(bool)>;

    static constexpr const char* appName = "XQWooTest";
    static constexpr const char* subSettings = "Coupons";
    // Page size of the list requests, and how many pages a download reads at most.
    static constexpr int pageSize = 100;
    static constexpr int maxPages = 100;
    static constexpr int64_t requestTimeoutSeconds = 60;

    // Shows the shop's cached list at once, if there is one, and starts the first download.
    explicit XQWooCouponStore(const XQWoo& woo, QObject* parent = nullptr);
    // The same with another way to the shop than XQNet (tests).
    XQWooCouponStore(const XQWoo& woo, XQWooTransport transport, QObject* parent = nullptr);
    ~XQWooCouponStore() override;

    const std::vector<XQWooCoupon>& couponList() const { return m_couponList; }
    bool isDownloading() const { return m_isDownloading; }
    const std::optional<std::string>& lastError() const { return m_lastError; }
    // The shop's side of the last failure, as the REST door told it ("HTTP 401: Consumer secret
    // is invalid."); set and cleared together with lastError.
    const std::optional<std::string>& lastFailureReason() const { return m_lastFailureReason; }
    const std::string& configurationName() const { return m_configurationName; }
    const std::optional<XQWoo>& woo() const { return m_woo; }

    // Replaces the list, saves the cache and announces (before, and queued afterwards).
    void setCouponList(std::vector<XQWooCoupon> list);

    // The coupons endpoint ("<serverUrl>/wp-json/wc/v3/coupons"); nothing without a server
    // address (empty or blank) or when the text is no URL. A create, update or delete without
    // one fails at once, with lastError saying that the store has no address and where it goes.
    std::optional<std::string> baseURL() const;
    // "Basic " + Base64 of "<consumer key>:<consumer secret>"; empty without a shop record.
    std::string authHeader() const;

    // Downloads every page of the list and replaces couponList with it; on failure the list
    // stays and lastError says why, also for a list past the budgets of XQWooPaging or with a
    // page of more than the pageSize coupons asked for, of which nothing is kept or cached.
    // `done` runs on the main thread when the download ends. When downloads overlap, only the
    // newest one's outcome is applied.
    void download(std::function<void()> done = {});
    // Each reports true when the shop accepted the change and the list was downloaded again. A
    // create or update is accepted only when the shop answers with the coupon: any other body
    // of a 2xx answer fails as "<Operation>: Invalid response".
    void createCoupon(const XQWooCoupon& coupon, Completion done = {});
    void updateCoupon(const XQWooCoupon& coupon, Completion done = {});
    void deleteCoupon(int64_t id, Completion done = {});

    // The persisted form: {"couponList": [...]}, without the shop record or its credentials.
    nlohmann::ordered_json persistedForm() const;
    // The list of a persisted form; nothing when the form does not decode.
    static std::optional<std::vector<XQWooCoupon>> couponListFromPersisted(const nlohmann::json& form);

    // Saves the cache now, under (appName, subSettings, configurationName); nothing once the
    // cache is discarded.
    void save() const;
    // The shop is gone: deletes its saved list, and from now on the store saves nothing (a
    // download still on its way must not bring the list back for a shop that may take the id).
    void discardCache();
    // Deletes the list saved for the shop id, whether or not a store of it exists.
    static void removeCache(const std::string& shopId);

signals:
    void objectWillChange();
    void downloadStarted();
    void downloadEnded();
    void downloadFailed(const QString& reason);
    void lastErrorChanged();

private:
    struct Outcome;

    void setIsDownloading(bool value);
    void setLastError(std::optional<std::string> value, std::optional<std::string> reason = std::nullopt);
    void update();
    // Queues the emission of `transition` on the main thread.
    void announce(void (XQWooCouponStore::*transition)());
    void applyDownload(uint64_t generation, Outcome outcome, const std::function<void()>& done);
    void send(std::string opName, XQWooRequest request, Completion done);
    void completeLater(Completion done, bool value);
    // Without an address that makes a URL nothing can be sent: sets lastError (what the
    // operation could not do, why, and where the address goes), completes `done` with false and
    // answers true.
    bool refuseWithoutAddress(const std::string& opName, Completion& done);

    std::string m_configurationName = "Default";
    std::vector<XQWooCoupon> m_couponList;
    bool m_isDownloading = false;
    std::optional<std::string> m_lastError;
    std::optional<std::string> m_lastFailureReason;
    std::optional<XQWoo> m_woo;
    XQWooTransport m_transport;
    uint64_t m_downloadGeneration = 0;
    bool m_cacheDiscarded = false;
};
