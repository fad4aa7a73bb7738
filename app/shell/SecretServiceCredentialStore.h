#pragma once

#include "XQQueuedCredentialStore.h"

#include <chrono>
#include <string>

namespace xq {

// The desktop's Secret Service (GNOME Keyring, KWallet) through libsecret's synchronous calls,
// which writeLater makes off the caller's thread.
// Items use the schema "org.xqwootest.Credential" with the attributes "shop-id" and "kind".
class SecretServiceCredentialStore final : public XQQueuedCredentialStore {
public:
    // `collection` is a collection alias or path for new items; empty means the user's default
    // collection.
    explicit SecretServiceCredentialStore(std::string collection = {});

    const std::string& collection() const { return m_collection; }

    // The collection that XQ_SECRET_COLLECTION asks for: "session" (the in-memory collection a
    // private test keyring has) when it says so, else empty (the default collection).
    static std::string collectionFromEnvironment();

    // Whether a session bus is reachable at all; without one libsecret would try to start one.
    static bool sessionBusConfigured();

    // One call to the Secret Service that touches no item; gives up after `timeout`, because
    // libsecret blocks while a bus without a running service tries to activate one.
    static bool probe(std::chrono::milliseconds timeout);

private:
    std::string m_collection;
};

} // namespace xq
