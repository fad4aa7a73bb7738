#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace xq {

// Where the secret halves of a shop's credential pairs live, so that they never reach a saved
// file. Keyed by shop id and kind of secret. The record store's PostgreSQL password lives here
// too, keyed by ledraCredentialKey() in place of a shop id.
class XQCredentialStore {
public:
    enum class Kind { ConsumerSecret, WordPressPassword, RecordStorePassword };

    virtual ~XQCredentialStore() = default;

    // The kept secret, nothing when there is none or the store cannot be read.
    virtual std::optional<std::string> secret(const std::string& shopId, Kind kind) = 0;
    // Keeps the value, replacing an earlier one; false when it could not be kept.
    virtual bool setSecret(const std::string& shopId, Kind kind, const std::string& value) = 0;
    // True when no such secret remains afterwards (also when there was none).
    virtual bool removeSecret(const std::string& shopId, Kind kind) = 0;
    // Whether the secrets outlive the process. A store that forgets them at exit must not be
    // the reason a saved file loses the secrets it still carries.
    virtual bool persistent() const = 0;

    // Keeps `value` (removes the secret when there is none) without making the caller wait for a
    // slow store. The writes handed over for one shop reach the store in the order given. This
    // one writes at once, as a store in memory answers at once; a refused write is told in one
    // line on standard output (the secret lives in memory only then).
    virtual void writeLater(const std::string& shopId, Kind kind, std::optional<std::string> value);
    // Waits at most `timeout` until every write handed to writeLater has reached the store; true
    // when none is left.
    virtual bool waitForWrites(std::chrono::milliseconds timeout);
};

// Text form of a kind, as stored in the "kind" attribute.
const char* credentialKindName(XQCredentialStore::Kind kind);

// Secrets kept in memory only: for the run when no Secret Service answers, and for tests.
class MemoryCredentialStore final : public XQCredentialStore {
public:
    std::optional<std::string> secret(const std::string& shopId, Kind kind) override;
    bool setSecret(const std::string& shopId, Kind kind, const std::string& value) override;
    bool removeSecret(const std::string& shopId, Kind kind) override;
    bool persistent() const override { return false; }

private:
    std::mutex m_mutex;
    std::map<std::pair<std::string, Kind>, std::string> m_secrets;
};

// The calls of a credential store that may block (a keyring behind D-Bus), one by one and with no
// order of their own. Called from any thread.
class XQCredentialCalls {
public:
    using Kind = XQCredentialStore::Kind;
    virtual ~XQCredentialCalls() = default;
    virtual std::optional<std::string> lookup(const std::string& shopId, Kind kind) = 0;
    virtual bool store(const std::string& shopId, Kind kind, const std::string& value) = 0;
    virtual bool clear(const std::string& shopId, Kind kind) = 0;
};

// A credential store over calls that may block. writeLater hands the write to the framework pool
// (xq::Queue); the writes run one at a time in the order given, and a write not yet started gives
// way to a newer one for the same secret. A direct call (secret, setSecret, removeSecret) first
// waits for the writes handed over for its shop, so a read sees what was written.
class XQQueuedCredentialStore : public XQCredentialStore {
public:
    XQQueuedCredentialStore(std::shared_ptr<XQCredentialCalls> calls, bool persistent);
    // Waits for the writes still pending, at most `exitWait`.
    ~XQQueuedCredentialStore() override;

    std::optional<std::string> secret(const std::string& shopId, Kind kind) override;
    bool setSecret(const std::string& shopId, Kind kind, const std::string& value) override;
    bool removeSecret(const std::string& shopId, Kind kind) override;
    bool persistent() const override { return m_persistent; }
    void writeLater(const std::string& shopId, Kind kind, std::optional<std::string> value) override;
    bool waitForWrites(std::chrono::milliseconds timeout) override;

    static constexpr std::chrono::milliseconds exitWait{10000};

private:
    // Shared with the pool's task, which may outlive the store when the service hangs.
    struct Pending;

    void waitForShop(const std::string& shopId);

    std::shared_ptr<Pending> m_pending;
    bool m_persistent;
};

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

// Picks the Secret Service when it answers a probe within `probeTimeout`, else a run-only
// memory store, saying so in one line on standard output.
std::unique_ptr<XQCredentialStore>
makeCredentialStore(std::chrono::milliseconds probeTimeout = std::chrono::milliseconds(3000));

namespace detail {
// Runs `probe` on a thread of its own and waits at most `timeout` for its answer; calls `cancel`
// (from this thread) when the time is up and leaves the probe to finish on its own.
bool probeWithin(std::function<bool()> probe, std::function<void()> cancel,
                 std::chrono::milliseconds timeout);
} // namespace detail

} // namespace xq
