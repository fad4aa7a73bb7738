#include "XQWooCouponStore.h"

#include "XQBase64.h"
#include "XQMain.h"
#include "XQQueue.h"
#include "XQSaveable.h"
#include "XQText.h"
#include "XQWooPaging.h"

#include <QPointer>
#include <QUrl>
#include <iostream>
#include <utility>

namespace {

constexpr const char* kCreate = "Create Coupon";
constexpr const char* kUpdate = "Update Coupon";
constexpr const char* kDelete = "Delete Coupon";
constexpr const char* kEndpoint = "/wp-json/wc/v3/coupons";

// A request to the coupons endpoint (or below it). The shop's address gets one slash before
// the path unless it ends with one.
XQWooRequest couponRequest(XQWooRequest request) {
    request.join = XQWooRequest::Join::oneSlash;
    request.timeoutSeconds = XQWooCouponStore::requestTimeoutSeconds;
    return request;
}

std::string itemPath(int64_t id) {
    return std::string(kEndpoint) + "/" + std::to_string(id);
}

// The text after "<operation>: " for an answer that is not a success. A refusal with the shop's
// own words says them after the status: "Server error 400: Invalid parameter(s): amount".
std::string failureText(const XQWooAnswer& answer) {
    if (answer.kind != XQWooAnswerKind::httpStatus)
        return answer.reason;
    if (!answer.hasHttpStatus())
        return "Invalid response";
    std::string text = "Server error " + std::to_string(answer.status);
    if (answer.message)
        text += ": " + *answer.message;
    return text;
}

// Sends a create, update or delete. The shop answers a create or an update with the coupon it
// saved; a 2xx answer with any other body (a login page, an empty page of a cache, a plug-in's
// message) is no sign of a save, and reads as undecodable.
void startChange(const XQWooRequest& request, const XQWoo& woo, const XQWooTransport& transport,
                 std::function<void(XQWooAnswer)> done) {
    const auto priority = xq::woo::priorityFor(woo);
    if (request.method == "DELETE") {
        request.start(woo, std::move(done), transport, priority);
        return;
    }
    request.startFetch<XQWooCoupon>(
        woo, [done = std::move(done)](XQWooReply<XQWooCoupon> reply) { done(std::move(reply.answer)); },
        transport, {}, priority);
}

// The text after "<operation>: " for a change that failed. A change answered with a redirect is
// not sent on (the door never follows one for a write): the door's reason says where it pointed
// and that nothing was saved.
std::string changeFailureText(const XQWooAnswer& answer) {
    if (answer.kind == XQWooAnswerKind::httpStatus && answer.status >= 300 && answer.status <= 399)
        return answer.reason;
    return answer.kind == XQWooAnswerKind::undecodable ? "Invalid response" : failureText(answer);
}

// Runs `work` on the main thread later, unless the store is gone by then.
void onMainThread(QPointer<XQWooCouponStore> store, std::function<void(XQWooCouponStore&)> work) {
    xq::XMain::execute([store, work = std::move(work)] {
        if (store)
            work(*store);
    });
}

} // namespace

// The outcome of one download, handed from the worker to the main thread.
struct XQWooCouponStore::Outcome {
    std::optional<std::vector<XQWooCoupon>> list;
    std::string errorText;                 // after "Download: "
    std::string reason;                    // the door's reason
    std::optional<std::string> diagnostic; // printed when set
    bool capped = false;                   // the list stopped at the page cap
};

XQWooCouponStore::XQWooCouponStore(const XQWoo& woo, QObject* parent)
    : XQWooCouponStore(woo, XQWooTransport(), parent) {}

XQWooCouponStore::XQWooCouponStore(const XQWoo& woo, XQWooTransport transport, QObject* parent)
    : QObject(parent), m_transport(std::move(transport)) {
    m_woo = woo;
    m_configurationName = woo.id;
    const xq::SaveableKey key{appName, subSettings, m_configurationName};
    if (auto stored = xq::loadSaveable(key)) {
        if (auto list = couponListFromPersisted(*stored))
            setCouponList(std::move(*list));
        else
            xq::moveSaveableAside(key); // kept for a look, not overwritten by the next save
    }
    std::cout << "XQWooCouponStore initialized for " << woo.title << std::endl;
    download();
}

XQWooCouponStore::~XQWooCouponStore() = default;

// ---- state ------------------------------------------------------------------------------------

void XQWooCouponStore::setCouponList(std::vector<XQWooCoupon> list) {
    emit objectWillChange();
    m_couponList = std::move(list);
    save();
    update();
}

void XQWooCouponStore::setIsDownloading(bool value) {
    emit objectWillChange();
    m_isDownloading = value;
}

void XQWooCouponStore::setLastError(std::optional<std::string> value, std::optional<std::string> reason) {
    emit objectWillChange();
    m_lastError = std::move(value);
    m_lastFailureReason = m_lastError ? std::move(reason) : std::nullopt;
    emit lastErrorChanged();
}

void XQWooCouponStore::update() {
    QMetaObject::invokeMethod(
        this, [this] { emit objectWillChange(); }, Qt::QueuedConnection);
}

void XQWooCouponStore::announce(void (XQWooCouponStore::*transition)()) {
    QMetaObject::invokeMethod(
        this, [this, transition] { emit(this->*transition)(); }, Qt::QueuedConnection);
}

nlohmann::ordered_json XQWooCouponStore::persistedForm() const {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const XQWooCoupon& coupon : m_couponList)
        list.push_back(coupon.toJson());
    nlohmann::ordered_json form = nlohmann::ordered_json::object();
    form["couponList"] = std::move(list);
    return form;
}

std::optional<std::vector<XQWooCoupon>>
XQWooCouponStore::couponListFromPersisted(const nlohmann::json& form) {
    if (!form.is_object() || !form.contains("couponList"))
        return std::nullopt;
    try {
        return decodeCouponList(form.at("couponList"));
    } catch (const XQWooCouponDecodeError&) {
        return std::nullopt;
    }
}

void XQWooCouponStore::save() const {
    if (m_cacheDiscarded)
        return;
    try {
        if (!xq::saveSaveable({appName, subSettings, m_configurationName}, nlohmann::json(persistedForm())))
            std::cout << "XQWooCouponStore: could not save the coupons of " << m_configurationName
                      << std::endl;
    } catch (const nlohmann::json::exception& error) {
        // Only a text that is not UTF-8 can fail here; such a list is not worth keeping.
        std::cout << "XQWooCouponStore: could not save the coupons of " << m_configurationName << ": "
                  << error.what() << std::endl;
    }
}

void XQWooCouponStore::discardCache() {
    m_cacheDiscarded = true;
    removeCache(m_configurationName);
}

void XQWooCouponStore::removeCache(const std::string& shopId) {
    xq::deleteSaveable({appName, subSettings, shopId});
}

// ---- addresses --------------------------------------------------------------------------------

std::optional<std::string> XQWooCouponStore::baseURL() const {
    if (!m_woo || !m_woo->hasAddress())
        return std::nullopt;
    std::string text = couponRequest(XQWooRequest::get(kEndpoint)).url(*m_woo);
    if (!QUrl(QString::fromStdString(text), QUrl::StrictMode).isValid())
        return std::nullopt;
    return text;
}

std::string XQWooCouponStore::authHeader() const {
    if (!m_woo)
        return {};
    return "Basic " + xq::base64Encode(m_woo->user.user + ":" + m_woo->user.hidden);
}

void XQWooCouponStore::completeLater(Completion done, bool value) {
    if (!done)
        return;
    QMetaObject::invokeMethod(
        this, [done = std::move(done), value] { done(value); }, Qt::QueuedConnection);
}

// ---- download ---------------------------------------------------------------------------------

void XQWooCouponStore::download(std::function<void()> done) {
    if (!baseURL()) {
        if (done)
            QMetaObject::invokeMethod(this, std::move(done), Qt::QueuedConnection);
        return;
    }
    // A newer download supersedes every older one still running: an older list may predate a
    // create, update or delete that the newer one already sees.
    const uint64_t generation = ++m_downloadGeneration;
    setIsDownloading(true);
    setLastError(std::nullopt);
    announce(&XQWooCouponStore::downloadStarted);

    QPointer<XQWooCouponStore> self(this);
    const XQWoo woo = *m_woo;
    // The endpoint sends 10 coupons a page unless asked for more: read page after page until a
    // short one, each read on the pool as it comes. A page of more than the pageSize asked for is
    // refused unread.
    xqWooStartReadingPages<XQWooCoupon>(
        [woo, transport = m_transport, priority = xq::woo::priorityFor(woo)](int64_t page,
                                                                             XQWooPageDone give) {
            xqWooStartPage(
                couponRequest(XQWooRequest::get(
                    kEndpoint, {{"page", std::to_string(page)}, {"per_page", std::to_string(pageSize)}})),
                woo, std::move(give), transport, priority);
        },
        XQWooPaging{pageSize, maxPages, true},
        [self, generation, done = std::move(done)](XQWooPages<XQWooCoupon> pages) mutable {
            Outcome outcome;
            outcome.list = std::move(pages.records);
            outcome.capped = pages.capped;
            if (!outcome.list) {
                const XQWooAnswer& answer = pages.lastAnswer;
                outcome.errorText = failureText(answer);
                outcome.reason = answer.reason;
                if (answer.kind == XQWooAnswerKind::undecodable)
                    outcome.diagnostic =
                        "page " + std::to_string(pages.failedPage) + ": " + xq::boundedForLog(answer.detail);
                else if (answer.kind != XQWooAnswerKind::httpStatus)
                    outcome.diagnostic = xq::boundedForLog(answer.detail);
            }
            onMainThread(self, [generation, outcome = std::move(outcome),
                                done = std::move(done)](XQWooCouponStore& store) mutable {
                store.applyDownload(generation, std::move(outcome), done);
            });
        },
        [](const nlohmann::json& element) { return XQWooCoupon::fromJson(element); });
}

void XQWooCouponStore::applyDownload(uint64_t generation, Outcome outcome,
                                     const std::function<void()>& done) {
    if (generation == m_downloadGeneration) {
        if (outcome.list) {
            if (outcome.capped)
                std::cout << "XQWooCouponStore: read only the first " << maxPages << " pages of coupons"
                          << std::endl;
            setCouponList(std::move(*outcome.list));
        } else {
            setLastError("Download: " + outcome.errorText, outcome.reason);
            if (outcome.diagnostic)
                std::cout << "XQWooCouponStore: Download error: " << *outcome.diagnostic << std::endl;
        }
        setIsDownloading(false);
        if (outcome.list) {
            announce(&XQWooCouponStore::downloadEnded);
        } else {
            const QString reason =
                QString::fromStdString(outcome.reason.empty() ? m_lastError.value_or("") : outcome.reason);
            QMetaObject::invokeMethod(
                this, [this, reason] { emit downloadFailed(reason); }, Qt::QueuedConnection);
        }
    }
    if (done)
        done();
}

// ---- create, update, delete -------------------------------------------------------------------

bool XQWooCouponStore::refuseWithoutAddress(const std::string& opName, Completion& done) {
    if (baseURL())
        return false;
    // Nothing can be sent: say why, and where the address goes, as a refusal would.
    std::string reason;
    if (!m_woo || !m_woo->hasAddress())
        reason = std::string(XQWoo::noAddressTitle) + " " + XQWoo::noAddressHelp;
    else
        reason = "This store's address (" + m_woo->serverUrl +
                 ") is not a valid URL. Correct its Server URL with the Settings button of its row in the "
                 "sidebar.";
    setLastError(opName + ": " + reason, reason);
    completeLater(std::move(done), false);
    return true;
}

void XQWooCouponStore::createCoupon(const XQWooCoupon& coupon, Completion done) {
    if (refuseWithoutAddress(kCreate, done))
        return;
    send(kCreate, couponRequest(XQWooRequest::json("POST", kEndpoint, coupon.toJson())), std::move(done));
}

void XQWooCouponStore::updateCoupon(const XQWooCoupon& coupon, Completion done) {
    if (refuseWithoutAddress(kUpdate, done))
        return;
    // The update body names the fields the form emptied, so that the shop clears them.
    send(kUpdate, couponRequest(XQWooRequest::json("PUT", itemPath(coupon.id), coupon.updateJson())),
         std::move(done));
}

void XQWooCouponStore::deleteCoupon(int64_t id, Completion done) {
    if (refuseWithoutAddress(kDelete, done))
        return;
    // WooCommerce only moves a coupon to the bin without force=true; the list would keep it.
    XQWooRequest request = couponRequest(XQWooRequest::get(itemPath(id), {{"force", "true"}}));
    request.method = "DELETE";
    send(kDelete, std::move(request), std::move(done));
}

void XQWooCouponStore::send(std::string opName, XQWooRequest request, Completion done) {
    QPointer<XQWooCouponStore> self(this);
    startChange(request, *m_woo, m_transport,
                [self, opName = std::move(opName), done = std::move(done)](XQWooAnswer answer) mutable {
                    onMainThread(self, [opName = std::move(opName), answer = std::move(answer),
                                        done = std::move(done)](XQWooCouponStore& store) mutable {
                        if (answer.isDecoded()) {
                            store.setLastError(std::nullopt);
                            store.download([done = std::move(done)] {
                                if (done)
                                    done(true);
                            });
                            return;
                        }
                        store.setLastError(opName + ": " + changeFailureText(answer), answer.reason);
                        if (done)
                            done(false);
                    });
                });
}
