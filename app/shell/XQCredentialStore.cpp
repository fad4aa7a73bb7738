#include "XQCredentialStore.h"

#include "MemoryCredentialStore.h"
#include "SecretServiceCredentialStore.h"
#include "XQCredentialStoreNotifier.h"
#include "XQHandOff.h"
#include "XQQueuedCredentialStore.h"
#include "XQQuit.h"
#include "XQSecretTable.h"
#include "XQSerialWorker.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <set>
#include <thread>
#include <utility>

namespace xq {

const char* credentialKindName(XQCredentialStore::Kind kind) {
    switch (kind) {
    case XQCredentialStore::Kind::ConsumerSecret:
        return "consumer-secret";
    case XQCredentialStore::Kind::WordPressPassword:
        return "wordpress-password";
    case XQCredentialStore::Kind::RecordStorePassword:
        return "record-store-password";
    }
    return "unknown";
}

namespace {

void reportRefused() {
    std::printf("XQWooStoreManager: the credential store refused a secret; it is kept for this run only\n");
    std::fflush(stdout);
}

} // namespace

XQCredentialStore::XQCredentialStore() : m_notifier(std::make_shared<XQCredentialStoreNotifier>()) {
    // It receives nothing: it may end on the store's thread, after the store.
    m_notifier->moveToThread(nullptr);
}

XQCredentialStore::~XQCredentialStore() = default;

void XQCredentialStore::tell(const std::shared_ptr<XQCredentialStoreNotifier>& notifier) {
    if (!notifier)
        return;
    // Qt queues the signal to each receiver's thread; the sanitizer is told the order its queue
    // gives (the receivers read the store's state under the store's own lock).
    xq::HandOffScope handing;
    emit notifier->changed();
}

bool XQCredentialStore::waitForWrites(std::chrono::milliseconds) {
    return true;
}

bool XQCredentialStore::keeps(const std::string&, Kind) const {
    return persistent();
}

void XQCredentialStore::readBoundLater(std::vector<BoundKey> keys, BoundReadAnswer answer) {
    std::vector<std::optional<Found>> values;
    values.reserve(keys.size());
    for (const auto& key : keys)
        values.push_back(boundSecret(key));
    if (answer)
        answer(std::move(values));
}

void XQCredentialStore::writeBoundLater(const BoundKey& key, std::optional<std::string> value,
                                        WriteDone done) {
    const bool made = value ? setBoundSecret(key, *value) : removeBoundSecret(key);
    if (value && !made)
        reportRefused();
    if (done)
        done(made && persistent());
}

bool XQCredentialStore::finishWrites() {
    return true;
}

namespace {

using Kind = XQCredentialStore::Kind;
using BoundKey = XQCredentialStore::BoundKey;
using Found = XQCredentialStore::Found;

// A write handed to writeBoundLater, or a task that is no write (a read, the keyring's opening),
// made in its turn.
struct Entry {
    BoundKey key;
    std::optional<std::string> value;
    // Who hears whether the write was made.
    XQCredentialStore::WriteDone done;
    std::function<void()> task;
};

// The entries waiting for the keyring's worker, in their order, and the shop of the one under
// way. Not locked: its owner locks.
class WriteQueue {
public:
    // Only the newest value of a secret matters: a write of the same secret (same id, kind and
    // binding) still waiting, with no task (a read, the keyring's opening) behind it, gives way to
    // this one, which goes behind everything handed over before it. Behind a read it stays: the
    // read is made after it, as promised. A write of another shop's secret under the same id and
    // kind between them keeps the order too.
    void hand(Entry write) {
        const auto last = std::find_if(m_waiting.rbegin(), m_waiting.rend(), [&](const Entry& e) {
            return e.task || (e.key.shopId == write.key.shopId && e.key.kind == write.key.kind);
        });
        if (last != m_waiting.rend() && !last->task && last->key == write.key)
            m_waiting.erase(std::next(last).base());
        m_waiting.push_back(std::move(write));
    }
    void queue(std::function<void()> task) { m_waiting.push_back({{}, std::nullopt, {}, std::move(task)}); }
    bool empty() const { return m_waiting.empty(); }
    // The next entry, under way until finished().
    Entry next() {
        Entry entry = std::move(m_waiting.front());
        m_waiting.pop_front();
        m_running = entry.key.shopId;
        return entry;
    }
    void finished() { m_running.reset(); }
    bool holdsShop(const std::string& shopId) const {
        return m_running == shopId || std::any_of(m_waiting.begin(), m_waiting.end(),
                                                  [&](const Entry& e) { return e.key.shopId == shopId; });
    }
    // The secrets the writes still waiting would keep.
    std::vector<BoundKey> waitingValues() const {
        std::vector<BoundKey> keys;
        for (const Entry& e : m_waiting)
            if (!e.task && e.value)
                keys.push_back(e.key);
        return keys;
    }

private:
    std::deque<Entry> m_waiting;
    std::optional<std::string> m_running;
};

// What the run keeps in memory where the keyring did not keep it, and the secrets whose last value
// handed over the keyring does not keep. Not locked: its owner locks.
class RunOnly {
public:
    void keep(const BoundKey& key, const std::string& value) {
        m_values.set(key, value);
        notKept(key);
    }
    void notKept(const BoundKey& key) { m_unkept.insert({key.shopId, key.kind}); }
    // The keyring keeps it: as in the keyring, no value is left unbound under the id and kind.
    void kept(const BoundKey& key) {
        m_unkept.erase({key.shopId, key.kind});
        m_values.erase(key);
    }
    void forget(const BoundKey& key) { m_values.erase(key); }
    bool keeps(const std::string& shopId, Kind kind) const { return m_unkept.count({shopId, kind}) == 0; }
    std::optional<Found> find(const BoundKey& key) const { return m_values.find(key); }
    // What the keyring does not keep, each for the shop it is bound to.
    std::vector<std::pair<BoundKey, std::string>> held() const {
        std::vector<std::pair<BoundKey, std::string>> held;
        for (const auto& [shopId, kind] : m_unkept)
            for (auto& [binding, value] : m_values.under(shopId, kind))
                if (binding)
                    held.emplace_back(BoundKey{shopId, kind, *binding}, std::move(value));
        return held;
    }

private:
    XQSecretTable m_values;
    std::set<std::pair<std::string, Kind>> m_unkept;
};

} // namespace

// What the store shares with its worker's tasks: the queue, the run's memory, and whether the
// keyring is asked.
struct XQQueuedCredentialStore::Pending {
    std::shared_ptr<XQCredentialCalls> calls;
    std::shared_ptr<XQCredentialStoreNotifier> notifier;
    // Guards the queue, `draining` and the run's memory.
    std::mutex mutex;
    std::condition_variable changed;
    WriteQueue queue;
    // Whether the worker works through the queue.
    bool draining = false;
    RunOnly runOnly;
    // The keyring's own thread: its calls never wait behind the pool's work, nor hold it.
    SerialWorker worker;
    // Whether the keyring is asked (XQCredentialStore::Availability). While it is not, what is
    // handed over lives in `runOnly`.
    std::atomic<Availability> availability{Availability::answering};

    // The keyring was readied (XQCredentialCalls::open) for the calls since the last opening.
    std::mutex openMutex;
    bool opened = false;

    // The keyring stopped answering: the secrets whose writes still wait go to the memory of the
    // run, as those handed over from now on. Called with `mutex` held.
    void noteWaitingUnkept() {
        for (const BoundKey& key : queue.waitingValues())
            runOnly.notKept(key);
    }

    // Sets the availability; the first refusal, or the keyring found closed, is told on standard
    // output, and to the notifier's receivers once `mutex` is let go (the caller tells, when this
    // says it changed). Called with `mutex` held.
    bool stopAnswering(Availability now) {
        Availability expected = Availability::answering;
        if (now == Availability::refused) {
            if (availability.exchange(now) == now)
                return false;
            reportRefused();
        } else if (!availability.compare_exchange_strong(expected, now)) {
            return false;
        } else {
            std::printf(
                "Secret Service: the keyring was not opened; shop credentials are kept for this run only\n");
            std::fflush(stdout);
        }
        noteWaitingUnkept();
        return true;
    }

    // Whether the keyring may be called: readied once for the calls since the last opening, and
    // neither refused nor left unopened since.
    bool ready() {
        bool changedNow = false;
        {
            std::lock_guard lock(openMutex);
            if (!opened) {
                opened = true;
                // The calls say themselves why the keyring cannot be had.
                const bool open = calls->open();
                std::lock_guard held(mutex);
                if (availability != Availability::refused) {
                    const Availability now = open ? Availability::answering : Availability::notOpened;
                    changedNow = availability.exchange(now) != now;
                    if (changedNow && !open)
                        noteWaitingUnkept();
                }
            }
        }
        if (changedNow)
            tell(notifier);
        return availability == Availability::answering;
    }

    // The three calls as this run makes them: to the keyring while it answers, else to the memory
    // of the run only. Called without `mutex` held.
    bool store(const BoundKey& key, const std::string& value) {
        const bool asked = ready();
        if (asked && calls->storeBound(key, value)) {
            std::lock_guard lock(mutex);
            runOnly.kept(key);
            return true;
        }
        // What the keyring said by not keeping it: nothing when it was not asked (not opened), that
        // it is closed (locked or not made, its prompt dismissed: not opened from then on, until
        // askAgain()), or a refusal, which counts for the run.
        const std::optional<Availability> now = !asked ? std::nullopt
                                                : calls->closedToStores()
                                                    ? std::optional(Availability::notOpened)
                                                    : std::optional(Availability::refused);
        bool changedNow = false;
        {
            std::lock_guard lock(mutex);
            runOnly.keep(key, value);
            if (now)
                changedNow = stopAnswering(*now);
        }
        if (changedNow)
            tell(notifier);
        return false;
    }

    bool clear(const BoundKey& key) {
        {
            std::lock_guard lock(mutex);
            runOnly.forget(key);
        }
        if (!ready())
            return false;
        if (calls->clearBound(key))
            return true;
        // Closed to it (locked since it was opened, its prompt dismissed): not opened from then on,
        // as at a store, so that no removal handed over later puts the prompt up again.
        if (calls->closedToStores())
            foundClosed();
        return false;
    }

    // The keyring was found closed since it was opened: not opened from then on, told to the
    // notifier's receivers the first time. Called without `mutex` held.
    void foundClosed() {
        bool changedNow = false;
        {
            std::lock_guard lock(mutex);
            changedNow = stopAnswering(Availability::notOpened);
        }
        if (changedNow)
            tell(notifier);
    }

    std::optional<Found> lookup(const BoundKey& key) {
        if (ready()) {
            auto found = calls->lookupBound(key);
            // Nothing found in a keyring locked since it was opened says nothing of what it holds:
            // it counts as not opened, as at a store whose prompt was dismissed.
            if (!found && calls->closedToLookups())
                foundClosed();
            return found;
        }
        std::lock_guard lock(mutex);
        return runOnly.find(key);
    }

    // The keyring not opened in this run is opened once more; once it is, what was handed over for
    // the run meanwhile goes to it. Made in its turn on the keyring's worker.
    void reopen() {
        {
            std::lock_guard lock(openMutex);
            if (availability != Availability::notOpened)
                return;
            opened = false;
        }
        if (!ready()) {
            // Still not opened: the receivers hear that the try is over.
            tell(notifier);
            return;
        }
        std::vector<std::pair<BoundKey, std::string>> held;
        {
            std::lock_guard lock(mutex);
            held = runOnly.held();
        }
        for (const auto& [key, value] : held)
            store(key, value);
    }

    void write(const Entry& entry) {
        const bool kept = entry.value ? store(entry.key, *entry.value) : clear(entry.key);
        if (entry.done)
            entry.done(kept);
    }

    // Runs on the keyring's worker until nothing waits.
    static void drain(const std::shared_ptr<Pending>& self) {
        std::unique_lock lock(self->mutex);
        while (!self->queue.empty()) {
            Entry entry = self->queue.next();
            lock.unlock();
            if (entry.task)
                entry.task();
            else
                self->write(entry);
            lock.lock();
            self->queue.finished();
            self->changed.notify_all();
        }
        self->draining = false;
        self->changed.notify_all();
        lock.unlock();
        // The writes handed over so far are made: what they kept can be asked now.
        tell(self->notifier);
    }

    // Hands the drain to the keyring's worker unless it works through the queue already. Called
    // with `mutex` held.
    static void start(const std::shared_ptr<Pending>& self) {
        if (self->draining)
            return;
        self->draining = true;
        std::weak_ptr<Pending> weak = self;
        self->worker.execute([weak] {
            if (const auto pending = weak.lock())
                drain(pending);
        });
    }

    // Queues a task that is no write, in its turn among the writes. Called with `mutex` held.
    static void queueTask(const std::shared_ptr<Pending>& self, std::function<void()> task) {
        self->queue.queue(std::move(task));
        start(self);
    }

    // Queues a write. Called with `mutex` held.
    static void hand(const std::shared_ptr<Pending>& self, Entry write) {
        // While the keyring is not asked, the value goes to the memory of the run: it is not kept
        // from now on, before its write is made.
        if (write.value && self->availability != Availability::answering)
            self->runOnly.notKept(write.key);
        self->queue.hand(std::move(write));
        start(self);
    }
};

XQQueuedCredentialStore::XQQueuedCredentialStore(std::shared_ptr<XQCredentialCalls> calls, bool persistent)
    : m_pending(std::make_shared<Pending>()), m_persistent(persistent) {
    m_pending->calls = std::move(calls);
    m_pending->notifier = sharedNotifier();
    // The keyring is readied at once, on its worker: one that cannot be had is known (and the sheet
    // says so) before a secret is typed, and the window waits for none of it.
    std::lock_guard lock(m_pending->mutex);
    std::weak_ptr<Pending> weak = m_pending;
    Pending::queueTask(m_pending, [weak] {
        if (const auto pending = weak.lock())
            pending->ready();
    });
}

XQQueuedCredentialStore::~XQQueuedCredentialStore() {
    finishWrites();
}

bool XQQueuedCredentialStore::finishWrites() {
    // At quit the wait takes its time out of the quit's one bound, whatever waited before it.
    if (waitForWrites(QuitDeadline::allowance(exitWait)))
        return true;
    if (!m_leftTold) {
        m_leftTold = true;
        std::printf("XQWooStoreManager: the credential store did not take the last secrets in time; they may "
                    "have to be entered again\n");
        std::fflush(stdout);
    }
    return false;
}

void XQQueuedCredentialStore::waitForShop(const std::string& shopId) {
    std::unique_lock lock(m_pending->mutex);
    m_pending->changed.wait(lock, [&] { return !m_pending->queue.holdsShop(shopId); });
}

std::optional<std::string> XQQueuedCredentialStore::secret(const std::string& shopId, Kind kind) {
    waitForShop(shopId);
    if (!m_pending->ready())
        return std::nullopt;
    return m_pending->calls->lookup(shopId, kind);
}

bool XQQueuedCredentialStore::setSecret(const std::string& shopId, Kind kind, const std::string& value) {
    waitForShop(shopId);
    return m_pending->ready() && m_pending->calls->store(shopId, kind, value);
}

bool XQQueuedCredentialStore::removeSecret(const std::string& shopId, Kind kind) {
    waitForShop(shopId);
    return m_pending->ready() && m_pending->calls->clear(shopId, kind);
}

bool XQQueuedCredentialStore::persistent() const {
    return m_persistent && m_pending->availability == Availability::answering;
}

bool XQQueuedCredentialStore::keeps(const std::string& shopId, Kind kind) const {
    if (!m_persistent)
        return false;
    std::lock_guard lock(m_pending->mutex);
    // A write still queued counts as not kept once the keyring refused or was not opened: it goes
    // to the memory of the run (Pending::noteWaitingUnkept).
    return m_pending->runOnly.keeps(shopId, kind);
}

bool XQQueuedCredentialStore::refused() const {
    return m_pending->availability == Availability::refused;
}

XQCredentialStore::Availability XQQueuedCredentialStore::availability() const {
    return m_pending->availability;
}

void XQQueuedCredentialStore::askAgain() {
    std::lock_guard lock(m_pending->mutex);
    if (m_pending->availability != Availability::notOpened)
        return;
    std::weak_ptr<Pending> weak = m_pending;
    Pending::queueTask(m_pending, [weak] {
        if (const auto pending = weak.lock())
            pending->reopen();
    });
}

std::optional<XQCredentialStore::Found> XQQueuedCredentialStore::boundSecret(const BoundKey& key) {
    waitForShop(key.shopId);
    return m_pending->lookup(key);
}

bool XQQueuedCredentialStore::setBoundSecret(const BoundKey& key, const std::string& value) {
    waitForShop(key.shopId);
    return m_pending->store(key, value);
}

bool XQQueuedCredentialStore::removeBoundSecret(const BoundKey& key) {
    waitForShop(key.shopId);
    return m_pending->clear(key);
}

void XQQueuedCredentialStore::readBoundLater(std::vector<BoundKey> keys, BoundReadAnswer answer) {
    std::lock_guard lock(m_pending->mutex);
    std::weak_ptr<Pending> weak = m_pending;
    Pending::queueTask(m_pending, [weak, keys = std::move(keys), answer = std::move(answer)] {
        const auto pending = weak.lock();
        if (!pending)
            return;
        std::vector<std::optional<Found>> values;
        values.reserve(keys.size());
        for (const auto& key : keys)
            values.push_back(pending->lookup(key));
        if (answer)
            answer(std::move(values));
    });
}

void XQQueuedCredentialStore::writeBoundLater(const BoundKey& key, std::optional<std::string> value,
                                              WriteDone done) {
    std::lock_guard lock(m_pending->mutex);
    Pending::hand(m_pending, {key, std::move(value), std::move(done), {}});
}

bool XQQueuedCredentialStore::waitForWrites(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_pending->mutex);
    return m_pending->changed.wait_for(lock, timeout, [&] { return !m_pending->draining; });
}

std::optional<std::string> MemoryCredentialStore::secret(const std::string& shopId, Kind kind) {
    std::lock_guard lock(m_mutex);
    return m_secrets.any(shopId, kind);
}

bool MemoryCredentialStore::setSecret(const std::string& shopId, Kind kind, const std::string& value) {
    std::lock_guard lock(m_mutex);
    m_secrets.setUnbound(shopId, kind, value);
    return true;
}

bool MemoryCredentialStore::removeSecret(const std::string& shopId, Kind kind) {
    std::lock_guard lock(m_mutex);
    m_secrets.eraseAll(shopId, kind);
    return true;
}

std::optional<XQCredentialStore::Found> MemoryCredentialStore::boundSecret(const BoundKey& key) {
    std::lock_guard lock(m_mutex);
    return m_secrets.find(key);
}

bool MemoryCredentialStore::setBoundSecret(const BoundKey& key, const std::string& value) {
    std::lock_guard lock(m_mutex);
    m_secrets.set(key, value);
    return true;
}

bool MemoryCredentialStore::removeBoundSecret(const BoundKey& key) {
    std::lock_guard lock(m_mutex);
    m_secrets.erase(key);
    return true;
}

namespace detail {

bool probeWithin(std::function<bool()> probe, std::function<void()> cancel, std::chrono::milliseconds timeout,
                 bool* inTime) {
    // Shared with the probe's thread, which may outlive this call when the service hangs.
    struct State {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<bool> answer;
    };
    auto state = std::make_shared<State>();
    std::thread([state, probe = std::move(probe)] {
        const bool answer = probe();
        std::lock_guard lock(state->mutex);
        state->answer = answer;
        state->done.notify_all();
    }).detach();

    std::unique_lock lock(state->mutex);
    const bool answered = state->done.wait_for(lock, timeout, [&] { return state->answer.has_value(); });
    if (inTime)
        *inTime = answered;
    if (answered)
        return *state->answer;
    lock.unlock();
    if (cancel)
        cancel();
    return false;
}

} // namespace detail

std::unique_ptr<XQCredentialStore> makeCredentialStore(std::chrono::milliseconds probeTimeout) {
    // The probe is made on the keyring's worker, before the keyring's first call: the caller waits for none.
    if (SecretServiceCredentialStore::sessionBusConfigured())
        return std::make_unique<SecretServiceCredentialStore>(
            SecretServiceCredentialStore::collectionFromEnvironment(),
            std::max(probeTimeout, std::chrono::milliseconds(1)));
    std::printf("No Secret Service answered: shop credentials are kept for this run only\n");
    std::fflush(stdout);
    return std::make_unique<MemoryCredentialStore>();
}

} // namespace xq
