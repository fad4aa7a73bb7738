/*
 * Runs one e-mail search against a shop's orders endpoint and turns the answer into three
 * observable values: the results, a busy flag and an error text. search() marks the manager busy
 * and hands the request off; the callback filters the orders or words the error without touching
 * the manager, then posts an Outcome to the main thread, where apply() stores it. A generation
 * number ties each outcome to the search that began it, so overlapping searches need no
 * cancelling.
 */
#include "XQWOrderSearchManager.h"

#include "XQMain.h"
#include "XQQueue.h"
#include "XQWooPaging.h"

#include <QPointer>
#include <QString>

namespace {

const char* const kOrdersPath = "/wp-json/wc/v3/orders";

QString normalizedAddress(const std::string& email) {
    return QString::fromStdString(email).trimmed().toLower();
}

} // namespace

// Set orders mean success, even with an empty list; unset orders mean failure, and only then is
// errorText read.
struct XQWOrderSearchManager::Outcome {
    std::optional<std::vector<XQWooOrder>> orders;
    std::string errorText;
};

XQWOrderSearchManager::XQWOrderSearchManager(QObject* parent)
    : XQWOrderSearchManager(XQWooTransport(), parent) {}

XQWOrderSearchManager::XQWOrderSearchManager(XQWooTransport transport, QObject* parent)
    : QObject(parent), m_transport(std::move(transport)) {}

XQWooRequest XQWOrderSearchManager::request(const std::string& email) {
    XQWooRequest request = XQWooRequest::get(kOrdersPath, {{"per_page", "100"}, {"search", email}});
    request.join = XQWooRequest::Join::oneSlash;
    request.timeoutSeconds = requestTimeoutSeconds;
    return request;
}

void XQWOrderSearchManager::search(const std::string& email, const XQWoo& woo) {
    XQWooRequest req = request(email);
    // An address that is no http(s) URL with a host is refused before anything changes.
    if (!xq::XQNet::isAcceptedUrl(req.url(woo))) {
        setLastError(std::string("Invalid server URL."));
        return;
    }
    // Raised only after the address check: a refused call leaves a search still under way as the
    // newest, so its outcome is still applied.
    const uint64_t generation = ++m_generation;
    setIsSearching(true);
    setLastError(std::nullopt);
    // Emptied at once, so the previous customer's orders do not stand under the new address while
    // the request runs.
    setSearchResults({});

    // The manager may be destroyed before the answer comes. The callback only passes this pointer
    // along; it is tested on the main thread, where the manager lives.
    QPointer<XQWOrderSearchManager> self(this);
    const auto priority = xq::woo::priorityFor(woo);
    xqWooStartPage(
        req, woo,
        [self, generation, email](XQWooPageAnswer answered) {
            // One page of at most the 100 asked for, read on the pool with a list's checks: a page of
            // more is refused at the order past them, and its orders count against the list budget.
            XQWooPages<XQWooOrder> page = xqWooReadOnePage<XQWooOrder>(std::move(answered));
            Outcome outcome;
            const XQWooAnswer& answer = page.lastAnswer;
            // Tested before the kind, so a page over a limit ends as an error and never as a
            // shortened list.
            if (page.tooManyRecords || page.overBudget)
                outcome.errorText = answer.reason;
            else
                switch (answer.kind) {
                case XQWooAnswerKind::decoded: {
                    // An order without a billing e-mail cannot match and is dropped. When none
                    // matches, the outcome is still a success with an empty list.
                    const QString wanted = normalizedAddress(email);
                    std::vector<XQWooOrder> mine;
                    for (auto& order : *page.records)
                        if (order.billing && order.billing->email &&
                            normalizedAddress(*order.billing->email) == wanted)
                            mine.push_back(std::move(order));
                    outcome.orders = std::move(mine);
                    break;
                }
                case XQWooAnswerKind::httpStatus:
                    // A status of 503 reads "Server error 503."; without a status the text carries
                    // no number.
                    outcome.errorText = answer.hasHttpStatus()
                                            ? "Server error " + std::to_string(answer.status) + "."
                                            : std::string("Server error.");
                    break;
                case XQWooAnswerKind::undecodable:
                    outcome.errorText = answer.hasBody() ? "Failed to parse data: " + answer.reason
                                                         : std::string("No data received from server.");
                    break;
                case XQWooAnswerKind::refused:
                case XQWooAnswerKind::noAnswer:
                    outcome.errorText = answer.reason;
                    break;
                }
            xq::XMain::execute([self, generation, outcome = std::move(outcome)]() mutable {
                if (self)
                    self->apply(generation, std::move(outcome));
            });
        },
        m_transport, priority);
}

void XQWOrderSearchManager::apply(uint64_t generation, Outcome outcome) {
    // An older search's answer would show one customer's orders under another's address.
    if (generation != m_generation)
        return;
    if (outcome.orders) {
        // Stored while isSearching is still true: the other way round, the signal in between would
        // show an idle manager with an empty list, as if nothing had been found.
        setSearchResults(std::move(*outcome.orders));
        setIsSearching(false);
    } else {
        setIsSearching(false);
        setLastError(std::move(outcome.errorText));
    }
}

// Emits even when the new list equals the old one, unlike the two setters below, which stay silent
// on an unchanged value.
void XQWOrderSearchManager::setSearchResults(std::vector<XQWooOrder> list) {
    m_searchResults = std::move(list);
    emit objectWillChange();
}

void XQWOrderSearchManager::setIsSearching(bool value) {
    if (m_isSearching == value)
        return;
    m_isSearching = value;
    emit objectWillChange();
}

void XQWOrderSearchManager::setLastError(std::optional<std::string> value) {
    if (m_lastError == value)
        return;
    m_lastError = std::move(value);
    emit objectWillChange();
}
