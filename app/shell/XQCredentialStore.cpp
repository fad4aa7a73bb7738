#include "XQCredentialStore.h"

#include "MemoryCredentialStore.h"
#include "SecretServiceCredentialStore.h"
#include "XQCredentialStoreNotifier.h"
#include "XQHandOff.h"
#include "XQQueue.h"
#include "XQQueuedCredentialStore.h"
#include "XQQuit.h"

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
    };

    std::shared_ptr<XQCredentialCalls> calls;
    std::shared_ptr<XQCredentialStoreNotifier> notifier;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Write> waiting;
    // The shop of the write under way, while a pool task runs one.
    std::optional<std::string> running;
    // Whether a pool task works through `waiting`.
    bool draining = false;
    // Whether the keyring is asked (XQCredentialStore::Availability). While it is not, what is
    // handed over lives in `runOnly`.
    std::atomic<Availability> availability{Availability::answering};
    std::map<Key, std::string> runOnly;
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
        return running == shopId || std::any_of(waiting.begin(), waiting.end(),
                                                [&](const Write& w) { return w.shopId == shopId; });
    }

    // The three calls as this run makes them: to the keyring while it answers, else to the memory
    // of the run only. Called without `mutex` held.
    bool store(const std::string& shopId, Kind kind, const std::string& value) {
        const bool asked = ready();
        const bool kept = asked && calls->store(shopId, kind, value);
        bool refusedNow = false;
        {
            std::lock_guard lock(mutex);
            if (kept) {
                unkept.erase({shopId, kind});
                runOnly.erase({shopId, kind});
                return true;
            }
            runOnly[{shopId, kind}] = value;
            unkept.insert({shopId, kind});
            // One refusal counts for the run: a prompt cancelled once is not put up again. A
            // keyring not opened refused nothing: it may be asked again.
            if (asked)
                refusedNow = refuse();
        }
        if (refusedNow)
            tell(notifier);
        return false;
    }

    bool clear(const std::string& shopId, Kind kind) {
        {
            std::lock_guard lock(mutex);
            runOnly.erase({shopId, kind});
            unkept.erase({shopId, kind});
        }
        return ready() && calls->clear(shopId, kind);
    }

    std::optional<std::string> lookup(const std::string& shopId, Kind kind) {
        if (ready())
            return calls->lookup(shopId, kind);
        std::lock_guard lock(mutex);
        const auto it = runOnly.find({shopId, kind});
        return it == runOnly.end() ? std::nullopt : std::optional<std::string>(it->second);
    }

    // The keyring not opened in this run is opened once more; once it is, what was handed over for
    // the run meanwhile goes to it. Made in its turn on the pool.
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
        std::map<Key, std::string> held;
        {
            std::lock_guard lock(mutex);
            for (const auto& key : unkept)
                if (const auto it = runOnly.find(key); it != runOnly.end())
                    held.insert(*it);
        }
        for (const auto& [key, value] : held)
            store(key.first, key.second, value);
    }

    // Runs on the pool until nothing waits.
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
                    if (write.value)
                        self->store(write.shopId, write.kind, *write.value);
                    else
                        self->clear(write.shopId, write.kind);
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

    // Hands the task to the pool unless one works through `waiting` already. Called with `mutex`
    // held.
    static void start(const std::shared_ptr<Pending>& self) {
        if (self->draining)
            return;
        self->draining = true;
        Queue::execute(Queue::Priority::high, [self] { drain(self); });
    }

    // Queues a task that is no write, in its turn among the writes. Called with `mutex` held.
    static void queue(const std::shared_ptr<Pending>& self, std::function<void()> task) {
        Write entry{{}, Kind::ConsumerSecret, std::nullopt, {}, std::move(task)};
        self->waiting.push_back(std::move(entry));
        start(self);
    }
};

XQQueuedCredentialStore::XQQueuedCredentialStore(std::shared_ptr<XQCredentialCalls> calls, bool persistent)
    : m_pending(std::make_shared<Pending>()), m_persistent(persistent) {
    m_pending->calls = std::move(calls);
    m_pending->notifier = sharedNotifier();
    // The keyring is readied at once, on the pool: one that cannot be had is known (and the sheet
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
    auto& waiting = m_pending->waiting;
    // Only the newest value of a secret matters: a write of it still waiting, with no read (nor
    // the keyring's opening) behind it, gives way to this one, which goes behind everything handed
    // over before it. Behind a read it stays: the read is made after it, as promised.
    const auto last = std::find_if(waiting.rbegin(), waiting.rend(), [&](const Pending::Write& w) {
        return w.read || (w.shopId == shopId && w.kind == kind);
    });
    if (last != waiting.rend() && !last->read)
        waiting.erase(std::next(last).base());
    // While the keyring is not asked, the value goes to the memory of the run: it is not kept
    // from now on, before its write is made.
    if (value && m_pending->availability != Availability::answering)
        m_pending->unkept.insert({shopId, kind});
    waiting.push_back({shopId, kind, std::move(value), std::move(guard), {}});
    Pending::start(m_pending);
}

bool XQQueuedCredentialStore::waitForWrites(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_pending->mutex);
    return m_pending->changed.wait_for(lock, timeout, [&] { return !m_pending->draining; });
}

std::optional<std::string> MemoryCredentialStore::secret(const std::string& shopId, Kind kind) {
    std::lock_guard lock(m_mutex);
    const auto it = m_secrets.find({shopId, kind});
    if (it == m_secrets.end())
        return std::nullopt;
    return it->second;
}

bool MemoryCredentialStore::setSecret(const std::string& shopId, Kind kind, const std::string& value) {
    std::lock_guard lock(m_mutex);
    m_secrets[{shopId, kind}] = value;
    return true;
}

bool MemoryCredentialStore::removeSecret(const std::string& shopId, Kind kind) {
    std::lock_guard lock(m_mutex);
    m_secrets.erase({shopId, kind});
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
    // The probe is made on the pool, before the keyring's first call: the caller waits for none.
    if (SecretServiceCredentialStore::sessionBusConfigured())
        return std::make_unique<SecretServiceCredentialStore>(
            SecretServiceCredentialStore::collectionFromEnvironment(),
            std::max(probeTimeout, std::chrono::milliseconds(1)));
    std::printf("No Secret Service answered: shop credentials are kept for this run only\n");
    std::fflush(stdout);
    return std::make_unique<MemoryCredentialStore>();
}

} // namespace xq
