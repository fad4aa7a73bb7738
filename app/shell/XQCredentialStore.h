#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace xq {

class XQCredentialStoreNotifier;

// Where the secret halves of a shop's credential pairs live, so that they never reach a saved
// file. A shop's secret is kept for the shop it was typed for: its id, the kind of secret, and the
// shop's address and consumer key (BoundKey), and every call for a shop's secret names all of
// them. The record store's PostgreSQL password lives here too, bound to no shop, under
// ledraCredentialKey() in place of a shop id: secret(), setSecret() and removeSecret() are for it.
class XQCredentialStore {
public:
    enum class Kind { ConsumerSecret, WordPressPassword, RecordStorePassword };
    // Whether the store is asked: `answering` (a store in memory, or a keyring opened or still
    // being opened); `notOpened` (a keyring that did not answer its probe in time, or whose unlock
    // prompt was cancelled: its secrets were not read, and what is handed over meanwhile is kept in
    // memory for the run; askAgain() tries it once more); `refused` (a keyring that refused a
    // secret: it is asked nothing more in the run, and what is handed over is kept in memory);
    // `none` (no keyring in the run at all, as without a session bus: the secrets live in memory
    // for the run, and none of an earlier run's was read).
    enum class Availability { answering, notOpened, refused, none };

    XQCredentialStore();
    virtual ~XQCredentialStore();

    // ---- A secret bound to no shop: the record store's password ----
    // Asked at once, never queued; a keyring not asked in the run keeps nothing of them for the run.
    // They see every secret under the id and kind, bound to a shop or not: secret() any one of
    // them, removeSecret() all of them.
    // The kept secret, nothing when there is none or the store cannot be read.
    virtual std::optional<std::string> secret(const std::string& shopId, Kind kind) = 0;
    // Keeps the value, replacing an earlier one; false when it could not be kept.
    virtual bool setSecret(const std::string& shopId, Kind kind, const std::string& value) = 0;
    // True when no such secret remains afterwards (also when there was none).
    virtual bool removeSecret(const std::string& shopId, Kind kind) = 0;
    // Whether the secrets outlive the process. A store that forgets them at exit must not be
    // the reason a saved file loses the secrets it still carries. A keyring that refused a secret
    // in this run, or was not opened in it, keeps nothing more: it is then not persistent either.
    virtual bool persistent() const = 0;
    // Whether the value last handed over for the secret outlives the process (a write still
    // queued counts as kept while the store answers; once the keyring refused a secret or was not
    // opened, what is handed over is kept for the run only).
    virtual bool keeps(const std::string& shopId, Kind kind) const;

    // This one is always answering.
    virtual Availability availability() const { return Availability::answering; }
    // A keyring not opened in this run is asked once more, off the caller's thread (its unlock
    // prompt may come up): once it opens, what was handed over for the run meanwhile goes to it,
    // and availability() says `answering`. Does nothing otherwise.
    virtual void askAgain() {}
    // Tells, with a signal queued to each receiver's thread, that availability() changed or that
    // the writes handed over so far have been made (XQCredentialStoreNotifier). A receiver reads
    // the store's state itself after it connects: a change made before it was connected is not
    // told again.
    XQCredentialStoreNotifier* notifier() const { return m_notifier.get(); }

    // Waits at most `timeout` until every write handed to writeBoundLater has reached the store;
    // true when none is left.
    virtual bool waitForWrites(std::chrono::milliseconds timeout);
    // At the quit, before the process ends: waits for the writes still pending as the store's own
    // end would (within the quit's bound), and tells a write left behind in one line on standard
    // output, once. True when none is left. This one has none.
    virtual bool finishWrites();

    // ---- A shop's secrets, bound to the shop they were typed for ----
    // A shop's secret is kept with the shop's address and consumer key (the keyring item's
    // attributes "server-url" and "consumer-key" beside "shop-id" and "kind"), and read only for a
    // record with both: a secret left under an id never reaches another shop that takes the id
    // later.
    struct Binding {
        std::string address;
        std::string consumerKey;
        auto operator<=>(const Binding&) const = default;
    };
    struct BoundKey {
        std::string shopId;
        Kind kind;
        Binding binding;
        auto operator<=>(const BoundKey&) const = default;
    };
    // What a read of a bound secret finds: the secret kept for that shop, else one kept under the
    // id and kind before secrets were bound (`unbound`), which the reader takes once for the shop
    // that holds the id and writes again, bound.
    struct Found {
        std::string value;
        bool unbound = false;
        bool operator==(const Found&) const = default;
    };
    virtual std::optional<Found> boundSecret(const BoundKey& key) = 0;
    // Keeps the value for that shop; a secret kept unbound under the id and kind goes.
    virtual bool setBoundSecret(const BoundKey& key, const std::string& value) = 0;
    // Removes the shop's secret, and one kept unbound under the id and kind; the secrets of other
    // shops under the id stay.
    virtual bool removeBoundSecret(const BoundKey& key) = 0;
    // The secrets asked for, in the order asked; nothing where none is kept.
    using BoundReadAnswer = std::function<void(std::vector<std::optional<Found>> values)>;
    // Reads the secrets without making the caller wait for a slow store, after every write handed
    // to writeBoundLater before. This one answers at once, on the caller's thread, before it
    // returns; a store that reads later answers on its own thread.
    virtual void readBoundLater(std::vector<BoundKey> keys, BoundReadAnswer answer);
    // Told whether the write was made (false: refused, or the keyring not asked in this run), on the
    // thread that made it.
    using WriteDone = std::function<void(bool made)>;
    // Keeps `value` for that shop (removes its secret when there is none) without making the
    // caller wait for a slow store. The writes handed over for one shop reach the store in the
    // order given. This one writes at once, as a store in memory answers at once. A refused write
    // is told in one line on standard output (the secret lives in memory only then).
    virtual void writeBoundLater(const BoundKey& key, std::optional<std::string> value, WriteDone done = {});

protected:
    // Emits the notifier's signal; from any thread, with no lock of the store held.
    static void tell(const std::shared_ptr<XQCredentialStoreNotifier>& notifier);
    std::shared_ptr<XQCredentialStoreNotifier> sharedNotifier() const { return m_notifier; }

private:
    // Shared with the store's pool tasks, which may tell a change after the store is gone.
    std::shared_ptr<XQCredentialStoreNotifier> m_notifier;
};

// Text form of a kind, as stored in the "kind" attribute.
const char* credentialKindName(XQCredentialStore::Kind kind);

// Picks the Secret Service when a session bus is configured, else a run-only memory store, saying
// so in one line on standard output. The Secret Service is probed off the caller's thread, before
// its first call: one that does not answer within `probeTimeout` keeps the secrets for the run
// only (it is not persistent() from then on), and says so in one line on standard output.
std::unique_ptr<XQCredentialStore>
makeCredentialStore(std::chrono::milliseconds probeTimeout = std::chrono::milliseconds(3000));

namespace detail {
// Runs `probe` on a thread of its own and waits at most `timeout` for its answer; calls `cancel`
// (from this thread) when the time is up and leaves the probe to finish on its own. `inTime`, when
// given, tells whether the probe answered (whatever its answer) before the time was up: what it
// wrote before answering may be read then.
bool probeWithin(std::function<bool()> probe, std::function<void()> cancel, std::chrono::milliseconds timeout,
                 bool* inTime = nullptr);
} // namespace detail

} // namespace xq
