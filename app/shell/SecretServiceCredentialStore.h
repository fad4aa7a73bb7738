#pragma once

#include "XQQueuedCredentialStore.h"

#include <chrono>
#include <string>

namespace xq {

// The desktop's Secret Service (GNOME Keyring, KWallet) through libsecret's synchronous calls,
// which writeBoundLater makes off the caller's thread.
// Items use the schema "org.xqwootest.Credential" with the attributes "shop-id" and "kind", and for
// a shop's secret "server-url" and "consumer-key", the shop it is bound to.
class SecretServiceCredentialStore final : public XQQueuedCredentialStore {
public:
    // `collection` is a collection alias or path for new items; empty means the user's default
    // collection. With a `probeTimeout`, the service is first probed (on the keyring's worker, before the
    // first call): one that does not answer within it counts as the keyring's refusal, and the
    // secrets are kept for the run only, as one line on standard output says.
    explicit SecretServiceCredentialStore(
        std::string collection = {},
        std::chrono::milliseconds probeTimeout = std::chrono::milliseconds::zero());

    const std::string& collection() const { return m_collection; }

    // The collection that XQ_SECRET_COLLECTION asks for: "session" (the in-memory collection a
    // private test keyring has) when it says so, else empty (the default collection).
    static std::string collectionFromEnvironment();

    // Whether a session bus is reachable at all; without one libsecret would try to start one.
    // The address noSessionBus counts as none.
    static bool sessionBusConfigured();

    // A session bus address that names no bus. Set when there is none, it keeps every D-Bus
    // client of the process (libdbus, GDBus) from launching a bus of its own: D-Bus
    // autolaunch starts a daemon bound to the X display, which outlives the process.
    static constexpr const char* noSessionBus = "disabled:";
    // Sets DBUS_SESSION_BUS_ADDRESS to noSessionBus when no session bus is configured; call it
    // before anything in the process talks to D-Bus.
    static void keepAnyBusFromBeingLaunched();

    // One call to the Secret Service that touches no item; gives up after `timeout`, because
    // libsecret blocks while a bus without a running service tries to activate one. When it fails,
    // `why` (if given) gets the reason: the error the call gave, or that it did not answer in time.
    static bool probe(std::chrono::milliseconds timeout, std::string* why = nullptr);

private:
    std::string m_collection;
};

} // namespace xq
