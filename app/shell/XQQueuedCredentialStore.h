#pragma once

#include "XQCredentialStore.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace xq {

// The calls of a credential store that may block (a keyring behind D-Bus), one by one and with no
// order of their own. Called from any thread.
class XQCredentialCalls {
public:
    using Kind = XQCredentialStore::Kind;
    virtual ~XQCredentialCalls() = default;
    // A secret bound to no shop (XQCredentialStore::secret and the like).
    virtual std::optional<std::string> lookup(const std::string& shopId, Kind kind) = 0;
    virtual bool store(const std::string& shopId, Kind kind, const std::string& value) = 0;
    virtual bool clear(const std::string& shopId, Kind kind) = 0;
    // A shop's secret, bound to its shop (XQCredentialStore::BoundKey).
    using BoundKey = XQCredentialStore::BoundKey;
    virtual std::optional<XQCredentialStore::Found> lookupBound(const BoundKey& key) = 0;
    virtual bool storeBound(const BoundKey& key, const std::string& value) = 0;
    virtual bool clearBound(const BoundKey& key) = 0;
    // Made once, before the run's first call: readies the keyring (unlocks it, which may put up
    // its prompt once for all the calls after). False when it could not be had (no answer in time,
    // the unlock prompt cancelled): the keyring is then asked nothing more until askAgain().
    virtual bool open() { return true; }
    // Asked after a store or a removal failed: true when the keyring was closed to it rather than
    // refusing it (its collection locked, or not made yet, and the prompt that would have opened
    // it dismissed). The keyring then counts as not opened, and is asked again when the user asks.
    virtual bool closedToStores() { return false; }
    // Asked after a lookup found nothing: true when the keyring's collection is locked (locked
    // since it was opened, and the prompt that would have unlocked it for the lookup dismissed),
    // so that the lookup says nothing of what it holds. The keyring then counts as not opened.
    virtual bool closedToLookups() { return false; }
};

// A credential store over calls that may block. writeBoundLater hands the write to the store's own
// serial worker (xq::SerialWorker: one thread, never behind the pool's work, ended at the quit);
// the writes run one at a time in the order given, and a write not yet started gives
// way to a newer one for the same secret. A direct call first waits for the writes handed over
// for its shop, so a read sees what was written.
// A keyring that refuses a secret once is asked nothing more in the run: no second prompt comes
// up. One that could not be opened (no answer in time, its unlock prompt cancelled, at the start
// or at a store) is asked nothing more until askAgain(). Meanwhile what is handed over
// is kept in memory for the run only; a keyring opened by askAgain() takes it then. The notifier
// tells each change of availability(), and each time the writes handed over have been made.
class XQQueuedCredentialStore : public XQCredentialStore {
public:
    XQQueuedCredentialStore(std::shared_ptr<XQCredentialCalls> calls, bool persistent);
    // Waits for the writes still pending, at most `exitWait`, and during the quit no longer than
    // what is left of its bound (xq::QuitDeadline); a write left behind is told in one line on
    // standard output (finishWrites).
    ~XQQueuedCredentialStore() override;

    // Asked of the keyring once the writes handed over for the id are made; nothing is read,
    // kept or removed while it is not asked in the run.
    std::optional<std::string> secret(const std::string& shopId, Kind kind) override;
    bool setSecret(const std::string& shopId, Kind kind, const std::string& value) override;
    bool removeSecret(const std::string& shopId, Kind kind) override;
    // Not while the keyring refused a secret in this run, or is not opened.
    bool persistent() const override;
    bool keeps(const std::string& shopId, Kind kind) const override;
    Availability availability() const override;
    // Queued behind the writes handed over before: the keyring's opening is made again.
    void askAgain() override;
    // Whether the keyring refused a secret in this run.
    bool refused() const;
    bool waitForWrites(std::chrono::milliseconds timeout) override;
    bool finishWrites() override;
    std::optional<Found> boundSecret(const BoundKey& key) override;
    bool setBoundSecret(const BoundKey& key, const std::string& value) override;
    bool removeBoundSecret(const BoundKey& key) override;
    // The reads are made on the worker, in their turn among the writes.
    void readBoundLater(std::vector<BoundKey> keys, BoundReadAnswer answer) override;
    // The write is made on the worker.
    void writeBoundLater(const BoundKey& key, std::optional<std::string> value, WriteDone done = {}) override;

    static constexpr std::chrono::milliseconds exitWait{10000};

private:
    // Shared with the worker's task, which may outlive the store when the service hangs.
    struct Pending;

    void waitForShop(const std::string& shopId);

    std::shared_ptr<Pending> m_pending;
    bool m_persistent;
    bool m_leftTold = false; // the writes left behind were told (finishWrites)
};

} // namespace xq
