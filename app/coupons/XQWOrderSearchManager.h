#pragma once

#include "XQWoo.h"
#include "XQWooOrder.h"
#include "XQWooRequest.h"

#include <QObject>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Finds one customer's orders in one shop by e-mail address: one GET of up to 100 orders from
// the shop's orders endpoint, kept as observable state.
//
// Threads: the manager lives on the main thread and every change of its state happens there;
// the request runs on a worker. When searches overlap, only the newest one's outcome is applied,
// and isSearching stays true until that one has ended.
//
// The shop's search matches parts of several fields, so the answer can hold other customers'
// orders ("rossi@example.com" also finds "giulia.rossi@example.com"): only the orders whose
// billing e-mail equals the typed address, ignoring case and surrounding blanks, are kept.
class XQWOrderSearchManager : public QObject {
    Q_OBJECT

public:
    static constexpr int64_t requestTimeoutSeconds = 60;

    explicit XQWOrderSearchManager(QObject* parent = nullptr);
    // The same with another way to the shop than XQNet (tests).
    explicit XQWOrderSearchManager(XQWooTransport transport, QObject* parent = nullptr);

    const std::vector<XQWooOrder>& searchResults() const { return m_searchResults; }
    bool isSearching() const { return m_isSearching; }
    const std::optional<std::string>& lastError() const { return m_lastError; }

    // Starts a search for `email` (as typed) in the shop `woo`; the outcome arrives later.
    void search(const std::string& email, const XQWoo& woo);

    // The request a search sends (path and encoded query), for the shop and the address.
    static XQWooRequest request(const std::string& email);

signals:
    // Emitted after each change of searchResults, isSearching or lastError.
    void objectWillChange();

private:
    struct Outcome;
    void apply(uint64_t generation, Outcome outcome);
    void setSearchResults(std::vector<XQWooOrder> list);
    void setIsSearching(bool value);
    void setLastError(std::optional<std::string> value);

    XQWooTransport m_transport;
    std::vector<XQWooOrder> m_searchResults;
    bool m_isSearching = false;
    std::optional<std::string> m_lastError;
    uint64_t m_generation = 0;
};
