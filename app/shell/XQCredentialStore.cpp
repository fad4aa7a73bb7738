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

void XQCredentialStore::writeLater(const std::string& shopId, Kind kind, std::optional<std::string> value,
                                   WriteGuard) {
    const bool kept = value ? setSecret(shopId, kind, *value) : removeSecret(shopId, kind);
    if (value && !kept)
        reportRefused();
}

bool XQCredentialStore::waitForWrites(std::chrono::milliseconds) {
    return true;
}

bool XQCredentialStore::keeps(const std::string&, Kind) const {
    return persistent();
}

void XQCredentialStore::readLater(std::vector<Key> keys, ReadAnswer answer) {
    std::vector<std::optional<std::string>> values;
    values.reserve(keys.size());
    for (const auto& [shopId, kind] : keys)
        values.push_back(secret(shopId, kind));
    if (answer)
        answer(std::move(values));
}

void XQCredentialStore::readBoundLater(std::vector<BoundKey> keys, BoundReadAnswer answer) {
    std::vector<std::optional<Found>> values;
    values.reserve(keys.size());
    for (const auto& key : keys)
        values.push_back(boundSecret(key));
    if (answer)
        answer(std::move(values));
}

void XQCredentialStore::writeBoundLater(const BoundKey& key, std::optional<std::string> value, WriteGuard,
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

struct XQQueuedCredentialStore::Pending {
    struct Write {
        std::string shopId;
        Kind kind;
        std::optional<std::string> value;
        WriteGuard guard;
        // A read handed to readLater (or the keyring's opening), made in its turn in place of a
        // write.
        std::function<void()> read;
        // The shop a bound write is for (writeBoundLater), and who hears whether it was made.
        std::optional<Binding> binding;
        WriteDone done;
    };

    std::shared_ptr<XQCredentialCalls> calls;
    std::shared_ptr<XQCredentialStoreNotifier> notifier;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Write> waiting;
    // The shop of the write under way, while the worker runs one.
    std::optional<std::string> running;
    // Whether the worker works through `waiting`.
    bool draining = false;
    // The keyring's own thread: its calls never wait behind the pool's work, nor hold it.
    SerialWorker worker;
    // Whether the keyring is asked (XQCredentialStore::Availability). While it is not, what is
    // handed over lives in `runOnly`.
    std::atomic<Availability> availability{Availability::answering};
    XQSecretTable runOnly;
    // The secrets whose last value handed over the keyring does not keep.
    std::set<Key> unkept;

    // The keyring was readied (XQCredentialCalls::open) for the calls since the last opening.
    std::mutex openMutex;
    bool opened = false;

    // Counts the refusal for the run; the first one is told on standard output, and to the
    // notifier's receivers once `mutex` is let go (the caller tells). Called with `mutex` held.
    bool refuse() {
        if (availability.exchange(Availability::refused) == Availability::refused)
            return false;
        reportRefused();
        noteWaitingUnkept();
        return true;
    }

    // The keyring stopped answering: the secrets whose writes still wait go to the memory of the
    // run, as those handed over from now on. Called with `mutex` held.
    void noteWaitingUnkept() {
        for (const Write& w : waiting)
            if (!w.read && w.value)
                unkept.insert({w.shopId, w.kind});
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

    bool holdsShop(const std::string& shopId) const {
        // (A bound write is for its shop id as any other.)
        return running == shopId || std::any_of(waiting.begin(), waiting.end(),
                                                [&](const Write& w) { return w.shopId == shopId; });
    }

    // The three calls as this run makes them: to the keyring while it answers, else to the memory
    // of the run only. Called without `mutex` held.
    bool store(const std::string& shopId, Kind kind, const std::string& value) {
        const bool asked = ready();
        const bool kept = asked && calls->store(shopId, kind, value);
        if (!kept)
            return keepForTheRun(answerOf(asked), shopId, kind,
                                 [&] { runOnly.setUnbound(shopId, kind, value); });
        std::lock_guard lock(mutex);
        unkept.erase({shopId, kind});
        runOnly.eraseUnbound(shopId, kind);
        return true;
    }

    // What a store the keyring did not make says of the keyring: nothing when it was not asked
    // (not opened), that it is closed (locked or not made, its prompt dismissed), or a refusal.
    enum class Answer { notAsked, closed, refused };
    Answer answerOf(bool asked) {
        if (!asked)
            return Answer::notAsked;
        return calls->closedToStores() ? Answer::closed : Answer::refused;
    }

    // A value the keyring did not keep goes to the memory of the run (`keep`, called with `mutex`
    // held). One refusal counts for the run: the keyring is asked nothing more. A keyring closed
    // to the store (its unlock prompt dismissed) counts as not opened from then on, as one that
    // did not answer at the start: it is asked again when the user asks. False.
    template <typename Keep>
    bool keepForTheRun(Answer answer, const std::string& shopId, Kind kind, Keep keep) {
        bool changedNow = false;
        {
            std::lock_guard lock(mutex);
            keep();
            unkept.insert({shopId, kind});
            if (answer == Answer::refused)
                changedNow = refuse();
            else if (answer == Answer::closed)
                changedNow = close();
        }
        if (changedNow)
            tell(notifier);
        return false;
    }

    // The keyring closed since it was opened: not opened from now on, until askAgain(). Called
    // with `mutex` held.
    bool close() {
        Availability expected = Availability::answering;
        if (!availability.compare_exchange_strong(expected, Availability::notOpened))
            return false;
        std::printf(
            "Secret Service: the keyring was not opened; shop credentials are kept for this run only\n");
        std::fflush(stdout);
        noteWaitingUnkept();
        return true;
    }

    bool clear(const std::string& shopId, Kind kind) {
        {
            std::lock_guard lock(mutex);
            runOnly.eraseAll(shopId, kind);
            unkept.erase({shopId, kind});
        }
        return ready() && calls->clear(shopId, kind);
    }

    std::optional<std::string> lookup(const std::string& shopId, Kind kind) {
        if (ready())
            return calls->lookup(shopId, kind);
        std::lock_guard lock(mutex);
        return runOnly.any(shopId, kind);
    }

    // The same for a bound secret.
    bool storeBound(const BoundKey& key, const std::string& value) {
        const bool asked = ready();
        const bool kept = asked && calls->storeBound(key, value);
        if (!kept)
            return keepForTheRun(answerOf(asked), key.shopId, key.kind, [&] { runOnly.set(key, value); });
        std::lock_guard lock(mutex);
        unkept.erase({key.shopId, key.kind});
        // As in the keyring: the shop's secret, and none left unbound under the id and kind.
        runOnly.erase(key);
        return true;
    }

    bool clearBound(const BoundKey& key) {
        {
            std::lock_guard lock(mutex);
            runOnly.erase(key);
        }
        return ready() && calls->clearBound(key);
    }

    std::optional<Found> lookupBound(const BoundKey& key) {
        if (ready()) {
            auto found = calls->lookupBound(key);
            // Nothing found in a keyring locked since it was opened says nothing of what it holds:
            // it counts as not opened, as at a store whose prompt was dismissed.
            if (!found && calls->closedToLookups()) {
                bool changedNow = false;
                {
                    std::lock_guard lock(mutex);
                    changedNow = close();
                }
                if (changedNow)
                    tell(notifier);
            }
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
        // Each secret under an id and kind not kept, with the shop it is bound to, if any (the
        // unbound one first, as XQSecretTable lists them).
        std::vector<std::pair<Key, std::pair<std::optional<Binding>, std::string>>> held;
        {
            std::lock_guard lock(mutex);
            for (const auto& key : unkept)
                for (auto& entry : runOnly.under(key.first, key.second))
                    held.emplace_back(key, std::move(entry));
        }
        for (const auto& [key, entry] : held) {
            const auto& [binding, value] = entry;
            if (binding)
                storeBound({key.first, key.second, *binding}, value);
            else
                store(key.first, key.second, value);
        }
    }

    // Runs on the keyring's worker until nothing waits.
    static void drain(const std::shared_ptr<Pending>& self) {
        std::unique_lock lock(self->mutex);
        while (!self->waiting.empty()) {
            Write write = std::move(self->waiting.front());
            self->waiting.pop_front();
            self->running = write.shopId;
            lock.unlock();
            if (write.read) {
                write.read();
            } else {
                bool made = false;
                const auto make = [&] {
                    if (std::exchange(made, true))
                        return;
                    bool kept = false;
                    if (write.binding) {
                        const BoundKey key{write.shopId, write.kind, *write.binding};
                        kept = write.value ? self->storeBound(key, *write.value) : self->clearBound(key);
                    } else if (write.value) {
                        kept = self->store(write.shopId, write.kind, *write.value);
                    } else {
                        kept = self->clear(write.shopId, write.kind);
                    }
                    if (write.done)
                        write.done(kept);
                };
                if (write.guard)
                    write.guard(make);
                else
                    make();
            }
            lock.lock();
            self->running.reset();
            self->changed.notify_all();
        }
        self->draining = false;
        self->changed.notify_all();
        lock.unlock();
        // The writes handed over so far are made: what they kept can be asked now.
        tell(self->notifier);
    }

    // Hands the drain to the keyring's worker unless it works through `waiting` already. Called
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
    static void queue(const std::shared_ptr<Pending>& self, std::function<void()> task) {
        Write entry{{}, Kind::ConsumerSecret, std::nullopt, {}, std::move(task), {}, {}};
        self->waiting.push_back(std::move(entry));
        start(self);
    }

    // Queues a write (writeLater, writeBoundLater). Only the newest value of a secret matters: a
    // write of the same secret (same id, kind and binding, or none) still waiting, with no read
    // (nor the keyring's opening) behind it, gives way to this one, which goes behind everything
    // handed over before it. Behind a read it stays: the read is made after it, as promised. A
    // write of another shop's secret under the same id and kind between them keeps the order too.
    // Called with `mutex` held.
    static void hand(const std::shared_ptr<Pending>& self, Write write) {
        auto& waiting = self->waiting;
        const auto last = std::find_if(waiting.rbegin(), waiting.rend(), [&](const Write& w) {
            return w.read || (w.shopId == write.shopId && w.kind == write.kind);
        });
        if (last != waiting.rend() && !last->read && last->binding == write.binding)
            waiting.erase(std::next(last).base());
        // While the keyring is not asked, the value goes to the memory of the run: it is not kept
        // from now on, before its write is made.
        if (write.value && self->availability != Availability::answering)
            self->unkept.insert({write.shopId, write.kind});
        waiting.push_back(std::move(write));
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
    Pending::queue(m_pending, [weak] {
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
    m_pending->changed.wait(lock, [&] { return !m_pending->holdsShop(shopId); });
}

std::optional<std::string> XQQueuedCredentialStore::secret(const std::string& shopId, Kind kind) {
    waitForShop(shopId);
    return m_pending->lookup(shopId, kind);
}

bool XQQueuedCredentialStore::setSecret(const std::string& shopId, Kind kind, const std::string& value) {
    waitForShop(shopId);
    return m_pending->store(shopId, kind, value);
}

bool XQQueuedCredentialStore::removeSecret(const std::string& shopId, Kind kind) {
    waitForShop(shopId);
    return m_pending->clear(shopId, kind);
}

bool XQQueuedCredentialStore::persistent() const {
    return m_persistent && m_pending->availability == Availability::answering;
}

bool XQQueuedCredentialStore::keeps(const std::string& shopId, Kind kind) const {
    if (!m_persistent)
        return false;
    std::lock_guard lock(m_pending->mutex);
    // A write still queued counts as not kept once the keyring refused or was not opened: it goes
    // to the memory of the run (writeLater, Pending::noteWaitingUnkept).
    return m_pending->unkept.count({shopId, kind}) == 0;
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
    Pending::queue(m_pending, [weak] {
        if (const auto pending = weak.lock())
            pending->reopen();
    });
}

void XQQueuedCredentialStore::readLater(std::vector<Key> keys, ReadAnswer answer) {
    std::lock_guard lock(m_pending->mutex);
    std::weak_ptr<Pending> weak = m_pending;
    Pending::queue(m_pending, [weak, keys = std::move(keys), answer = std::move(answer)] {
        const auto pending = weak.lock();
        if (!pending)
            return;
        std::vector<std::optional<std::string>> values;
        values.reserve(keys.size());
        for (const auto& [shopId, kind] : keys)
            values.push_back(pending->lookup(shopId, kind));
        if (answer)
            answer(std::move(values));
    });
}

void XQQueuedCredentialStore::writeLater(const std::string& shopId, Kind kind,
                                         std::optional<std::string> value, WriteGuard guard) {
    std::lock_guard lock(m_pending->mutex);
    Pending::hand(m_pending, {shopId, kind, std::move(value), std::move(guard), {}, std::nullopt, {}});
}

std::optional<XQCredentialStore::Found> XQQueuedCredentialStore::boundSecret(const BoundKey& key) {
    waitForShop(key.shopId);
    return m_pending->lookupBound(key);
}

bool XQQueuedCredentialStore::setBoundSecret(const BoundKey& key, const std::string& value) {
    waitForShop(key.shopId);
    return m_pending->storeBound(key, value);
}

bool XQQueuedCredentialStore::removeBoundSecret(const BoundKey& key) {
    waitForShop(key.shopId);
    return m_pending->clearBound(key);
}

void XQQueuedCredentialStore::readBoundLater(std::vector<BoundKey> keys, BoundReadAnswer answer) {
    std::lock_guard lock(m_pending->mutex);
    std::weak_ptr<Pending> weak = m_pending;
    Pending::queue(m_pending, [weak, keys = std::move(keys), answer = std::move(answer)] {
        const auto pending = weak.lock();
        if (!pending)
            return;
        std::vector<std::optional<Found>> values;
        values.reserve(keys.size());
        for (const auto& key : keys)
            values.push_back(pending->lookupBound(key));
        if (answer)
            answer(std::move(values));
    });
}

void XQQueuedCredentialStore::writeBoundLater(const BoundKey& key, std::optional<std::string> value,
                                              WriteGuard guard, WriteDone done) {
    std::lock_guard lock(m_pending->mutex);
    Pending::hand(
        m_pending,
        {key.shopId, key.kind, std::move(value), std::move(guard), {}, key.binding, std::move(done)});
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

bool probeWithin(std::function<bool()> probe, std::function<void()> cancel,
                 std::chrono::milliseconds timeout) {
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
    if (state->done.wait_for(lock, timeout, [&] { return state->answer.has_value(); }))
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
