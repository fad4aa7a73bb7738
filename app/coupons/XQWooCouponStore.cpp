#include "XQWooCouponStore.h"

#include "XQBase64.h"
#include "XQMain.h"
#include "XQQueue.h"
#include "XQSaveable.h"

#include <QPointer>
#include <QUrl>
#include <QUrlQuery>
#include <iostream>
#include <utility>

namespace {

// Texts a user sees after "<operation>: " when no answer came.
constexpr const char* kUnsupportedUrl = "unsupported URL";
constexpr const char* kNoConnection = "Could not connect to the server.";
constexpr const char* kUnusableCredential = "The shop's consumer key is empty or cannot be sent.";
constexpr const char* kInsecureCredential = "The shop's key is sent only over a secure (https) connection.";
constexpr const char* kEncodingFailed =
    "The data couldn\u2019t be written because it isn\u2019t in the correct format.";

constexpr const char* kCreate = "Create Coupon";
constexpr const char* kUpdate = "Update Coupon";
constexpr const char* kDelete = "Delete Coupon";

// The address with one more path component and/or its query replaced.
std::string derivedUrl(const std::string& base, const std::optional<std::string>& pathComponent,
                       const std::optional<QUrlQuery>& query) {
    QUrl url(QString::fromStdString(base), QUrl::StrictMode);
    if (!url.isValid())
        return base;
    if (pathComponent) {
        QString path = url.path(QUrl::FullyEncoded);
        if (!path.endsWith(QLatin1Char('/')))
            path += QLatin1Char('/');
        url.setPath(path + QString::fromStdString(*pathComponent), QUrl::StrictMode);
    }
    if (query)
        url.setQuery(*query);
    return url.toString(QUrl::FullyEncoded).toStdString();
}

// What came of one request, before the operation gives it its texts.
struct Answer {
    enum class Kind { Ok, SendError, InvalidResponse, ServerError };
    Kind kind = Kind::SendError;
    long status = 0;
    std::string body;
    std::string description; // SendError: the user's text
    std::string diagnostic;  // SendError: the printed detail
};

// Why a request is not sent at all, told before it reaches the network layer (which refuses
// the same requests, but without saying why).
struct Refusal {
    std::string description; // the user's text
    std::string diagnostic;  // the printed detail
};

// Uses Qt's URL parser: main thread only.
std::optional<Refusal> refusalOf(const xq::XQNet::Request& request) {
    if (!xq::XQNet::isAcceptedUrl(request.url))
        return Refusal{kUnsupportedUrl,
                       request.method + " refused: the address is not an http or https URL with a host"};
    if (request.user && !request.user->fieldValue())
        return Refusal{kUnusableCredential,
                       request.method +
                           " refused: the consumer key is empty or holds ':' or a control character"};
    const QUrl url(QString::fromStdString(request.url));
    if (request.user && url.scheme() == QLatin1String("http") && !xq::XQNet::isLoopbackUrl(request.url)) {
        // Basic authentication over plain http would hand the shop's key to anyone on the way.
        return Refusal{kInsecureCredential, request.method + " refused: credentials over plain http to " +
                                                url.host().toStdString()};
    }
    return std::nullopt;
}

// Sends one request (worker thread) and sorts its answer.
Answer perform(const XQWooCouponStore::Transport& transport, const xq::XQNet::Request& request,
               const std::optional<Refusal>& refusal) {
    Answer answer;
    if (refusal) {
        answer.description = refusal->description;
        answer.diagnostic = refusal->diagnostic;
        return answer;
    }
    const std::optional<xq::XQNet::Response> response = transport(request);
    if (!response || response->status == 0) {
        answer.description = kNoConnection;
        answer.diagnostic =
            request.method + " failed: no HTTP answer (connection refused, closed or timed out)";
        return answer;
    }
    answer.status = response->status;
    if (response->status < 100 || response->status > 999) {
        answer.kind = Answer::Kind::InvalidResponse;
        return answer;
    }
    if (!response->ok()) {
        answer.kind = Answer::Kind::ServerError;
        return answer;
    }
    answer.kind = Answer::Kind::Ok;
    answer.body = response->body;
    return answer;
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
    std::optional<std::string> diagnostic; // printed when set
    bool capped = false;                   // the list stopped at the page cap
};

XQWooCouponStore::XQWooCouponStore(const XQWoo& woo, QObject* parent)
    : XQWooCouponStore(woo, Transport(&xq::XQNet::perform), parent) {}

XQWooCouponStore::XQWooCouponStore(const XQWoo& woo, Transport transport, QObject* parent)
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

void XQWooCouponStore::setLastError(std::optional<std::string> value) {
    emit objectWillChange();
    m_lastError = std::move(value);
}

void XQWooCouponStore::update() {
    QMetaObject::invokeMethod(
        this, [this] { emit objectWillChange(); }, Qt::QueuedConnection);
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

// ---- addresses --------------------------------------------------------------------------------

std::optional<std::string> XQWooCouponStore::baseURL() const {
    if (!m_woo || m_woo->serverUrl.empty())
        return std::nullopt;
    std::string text = m_woo->serverUrl;
    if (text.back() != '/')
        text += '/';
    text += "wp-json/wc/v3/coupons";
    if (!QUrl(QString::fromStdString(text), QUrl::StrictMode).isValid())
        return std::nullopt;
    return text;
}

std::string XQWooCouponStore::authHeader() const {
    if (!m_woo)
        return {};
    return "Basic " + xq::base64Encode(m_woo->user.user + ":" + m_woo->user.hidden);
}

xq::XQNet::Request XQWooCouponStore::makeRequest(std::string method, std::string url) const {
    xq::XQNet::Request request;
    request.method = std::move(method);
    request.url = std::move(url);
    request.requestTimeout = requestTimeoutSeconds;
    if (m_woo)
        request.user = xq::XQNet::User{m_woo->user.user, m_woo->user.hidden};
    return request;
}

void XQWooCouponStore::completeLater(Completion done, bool value) {
    if (!done)
        return;
    QMetaObject::invokeMethod(
        this, [done = std::move(done), value] { done(value); }, Qt::QueuedConnection);
}

// ---- download ---------------------------------------------------------------------------------

void XQWooCouponStore::download(std::function<void()> done) {
    const std::optional<std::string> base = baseURL();
    if (!base) {
        if (done)
            QMetaObject::invokeMethod(this, std::move(done), Qt::QueuedConnection);
        return;
    }
    // A newer download supersedes every older one still running: an older list may predate a
    // create, update or delete that the newer one already sees.
    const uint64_t generation = ++m_downloadGeneration;
    setIsDownloading(true);
    setLastError(std::nullopt);

    // The endpoint sends 10 coupons a page unless asked for more: read page after page until a
    // short one. The addresses are made here because Qt's URL classes stay on this thread.
    std::vector<std::string> pageUrls;
    for (int page = 1; page <= maxPages; ++page) {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("page"), QString::number(page));
        query.addQueryItem(QStringLiteral("per_page"), QString::number(pageSize));
        pageUrls.push_back(derivedUrl(*base, std::nullopt, query));
    }
    xq::XQNet::Request request = makeRequest("GET", pageUrls.front());
    const std::optional<Refusal> refusal = refusalOf(request);
    QPointer<XQWooCouponStore> self(this);
    xq::Queue::execute(false, [self, transport = m_transport, request, pageUrls = std::move(pageUrls),
                               refusal, generation, done = std::move(done)]() mutable {
        Outcome outcome;
        std::vector<XQWooCoupon> all;
        for (size_t page = 1; page <= pageUrls.size(); ++page) {
            request.url = pageUrls[page - 1];
            const Answer answer = perform(transport, request, refusal);
            if (answer.kind == Answer::Kind::SendError) {
                outcome.errorText = answer.description;
                outcome.diagnostic = answer.diagnostic;
                break;
            }
            if (answer.kind == Answer::Kind::InvalidResponse) {
                outcome.errorText = "Invalid response";
                break;
            }
            if (answer.kind == Answer::Kind::ServerError) {
                outcome.errorText = "Server error " + std::to_string(answer.status);
                break;
            }
            try {
                std::vector<XQWooCoupon> coupons = decodeCouponList(std::string_view(answer.body));
                const size_t count = coupons.size();
                all.insert(all.end(), std::make_move_iterator(coupons.begin()),
                           std::make_move_iterator(coupons.end()));
                if (count < size_t(pageSize)) {
                    outcome.list = std::move(all);
                    break;
                }
                if (page == pageUrls.size()) {
                    outcome.list = std::move(all);
                    outcome.capped = true;
                    break;
                }
            } catch (const XQWooCouponDecodeError& error) {
                outcome.errorText = error.userText();
                outcome.diagnostic = "page " + std::to_string(page) + ": " + error.what();
                break;
            }
        }
        onMainThread(self, [generation, outcome = std::move(outcome),
                            done = std::move(done)](XQWooCouponStore& store) mutable {
            store.applyDownload(generation, std::move(outcome), done);
        });
    });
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
            setLastError("Download: " + outcome.errorText);
            if (outcome.diagnostic)
                std::cout << "XQWooCouponStore: Download error: " << *outcome.diagnostic << std::endl;
        }
        setIsDownloading(false);
    }
    if (done)
        done();
}

// ---- create, update, delete -------------------------------------------------------------------

void XQWooCouponStore::createCoupon(const XQWooCoupon& coupon, Completion done) {
    const std::optional<std::string> base = baseURL();
    if (!base)
        return completeLater(std::move(done), false);
    xq::XQNet::Request request = makeRequest("POST", *base);
    try {
        request.body = coupon.toJson().dump();
    } catch (const nlohmann::json::exception&) {
        setLastError(std::string(kCreate) + ": " + kEncodingFailed);
        return completeLater(std::move(done), false);
    }
    request.headers.emplace_back("Content-Type", "application/json");
    send(kCreate, std::move(request), std::move(done));
}

void XQWooCouponStore::updateCoupon(const XQWooCoupon& coupon, Completion done) {
    const std::optional<std::string> base = baseURL();
    if (!base)
        return completeLater(std::move(done), false);
    xq::XQNet::Request request =
        makeRequest("PUT", derivedUrl(*base, std::to_string(coupon.id), std::nullopt));
    try {
        request.body = coupon.updateJson().dump();
    } catch (const nlohmann::json::exception&) {
        setLastError(std::string(kUpdate) + ": " + kEncodingFailed);
        return completeLater(std::move(done), false);
    }
    request.headers.emplace_back("Content-Type", "application/json");
    send(kUpdate, std::move(request), std::move(done));
}

void XQWooCouponStore::deleteCoupon(int64_t id, Completion done) {
    const std::optional<std::string> base = baseURL();
    if (!base)
        return completeLater(std::move(done), false);
    // WooCommerce only moves a coupon to the bin without force=true; the list would keep it.
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("force"), QStringLiteral("true"));
    send(kDelete, makeRequest("DELETE", derivedUrl(*base, std::to_string(id), query)), std::move(done));
}

void XQWooCouponStore::send(std::string opName, xq::XQNet::Request request, Completion done) {
    const std::optional<Refusal> refusal = refusalOf(request);
    QPointer<XQWooCouponStore> self(this);
    xq::Queue::execute(false, [self, opName = std::move(opName), transport = m_transport,
                               request = std::move(request), refusal, done = std::move(done)]() mutable {
        Answer answer = perform(transport, request, refusal);
        onMainThread(self, [opName = std::move(opName), answer = std::move(answer),
                            done = std::move(done)](XQWooCouponStore& store) mutable {
            const std::string& name = opName;
            switch (answer.kind) {
            case Answer::Kind::Ok:
                store.setLastError(std::nullopt);
                store.download([done = std::move(done)] {
                    if (done)
                        done(true);
                });
                return;
            case Answer::Kind::SendError:
                store.setLastError(name + ": " + answer.description);
                break;
            case Answer::Kind::InvalidResponse:
                store.setLastError(name + ": Invalid response");
                break;
            case Answer::Kind::ServerError:
                store.setLastError(name + ": Server error " + std::to_string(answer.status));
                break;
            }
            if (done)
                done(false);
        });
    });
}
