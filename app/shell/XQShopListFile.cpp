#include "XQShopListFile.h"

#include "XQFolders.h"
#include "XQHandOff.h"
#include "XQQuit.h"
#include "XQShopSecrets.h"
#include "XQText.h"

#include <QLockFile>
#include <QThread>
#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

QString lockPath(const std::filesystem::path& file) {
    return QString::fromStdString(file.string() + ".lock");
}

// Takes the lock, trying again until `wait` has passed (none: one try, which waits for nothing);
// a lock left by a copy that ended is taken over (QLockFile). With `notFromThisProcess`, a lock
// that this process holds (the window's thread, saving) is not waited for. False when the lock was
// not taken.
bool lockWithin(QLockFile& lock, std::chrono::milliseconds wait, bool notFromThisProcess = false) {
    const auto end = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (lock.tryLock(0))
            return true;
        if (lock.error() != QLockFile::LockFailedError)
            return false;
        if (notFromThisProcess) {
            qint64 pid = 0;
            QString host, application;
            if (lock.getLockInfo(&pid, &host, &application) && pid == qint64(::getpid()))
                return false;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= end)
            return false;
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(end - now, std::chrono::milliseconds(10)));
    }
}

// Whether the saved list at `file` holds a record with the id; a file that is not there or cannot
// be read holds none.
bool listedIn(const std::filesystem::path& file, const std::string& id) {
    try {
        const auto text = xq::readRegularFile(file, xq::maxJsonTextBytes);
        if (!text)
            return false;
        const nlohmann::json saved = xq::parseJson(*text);
        const auto list = saved.find("wooList");
        if (!saved.is_object() || list == saved.end() || !list->is_array())
            return false;
        return std::any_of(list->begin(), list->end(), [&](const nlohmann::json& record) {
            const auto found = record.is_object() ? record.find("id") : record.end();
            return record.is_object() && found != record.end() && found->is_string() &&
                   found->get_ref<const std::string&>() == id;
        });
    } catch (const std::exception&) {
        return false;
    }
}

// Why a save found the lock held: the copy that holds it, by its process where the lock says.
QString heldBy(QLockFile& lock) {
    qint64 pid = 0;
    QString host, application;
    if (lock.getLockInfo(&pid, &host, &application) && pid > 0)
        return QStringLiteral("another copy of XQWooTest (process %1) is saving it.").arg(pid);
    return QStringLiteral("another copy of XQWooTest is saving it.");
}

using Kind = xq::XQCredentialStore::Kind;

} // namespace

struct XQShopListFile::PutOff {
    std::mutex mutex;
    std::set<std::string> ids;
};

struct XQShopListFile::Mailbox {
    std::mutex mutex;
    XQShopListFile* file = nullptr;

    // Runs the task on the file's thread, unless the file is gone by then.
    void post(std::function<void(XQShopListFile&)> task) {
        std::lock_guard lock(mutex);
        if (!file)
            return;
        // Handed over as the framework's queues hand theirs, so that the thread sanitizer sees the
        // order Qt's queue gives (xq::HandedOver).
        xq::HandedOver handed([file = file, task = std::move(task)] { task(*file); });
        xq::HandOffScope handing;
        QMetaObject::invokeMethod(file, std::move(handed), Qt::QueuedConnection);
    }
};

namespace {

// The removal of a removed shop's secrets, made off the window's thread: under the list's lock,
// and only when the saved list does not hold the shop again. Another copy that kept the shop over
// this copy's removal writes its secrets back once its list holding the shop is written, under
// the same lock: either this removal comes first, or it finds the shop listed and leaves them.
// Without the lock in time it is not made but put off, and handed over again with the next
// written list.
xq::XQCredentialStore::WriteGuard removalGuard(std::filesystem::path file, std::string id,
                                               std::shared_ptr<XQShopListFile::PutOff> putOff) {
    return [file = std::move(file), id = std::move(id),
            putOff = std::move(putOff)](const std::function<void()>& write) {
        QLockFile lock(lockPath(file));
        // Held by this process's window thread, the lock is not waited for: that thread may itself
        // wait for this shop's writes.
        if (!lockWithin(lock, xq::QuitDeadline::allowance(XQShopListFile::removalLockWait), true)) {
            std::lock_guard held(putOff->mutex);
            putOff->ids.insert(id);
            return;
        }
        if (!listedIn(file, id))
            write();
    };
}

bool listed(const std::vector<XQWoo>& list, const std::string& id) {
    return std::any_of(list.begin(), list.end(), [&](const XQWoo& woo) { return woo.id == id; });
}

// The first form of each id counts, as everywhere in the list.
std::map<std::string, std::string> byId(const std::vector<std::pair<std::string, std::string>>& forms) {
    std::map<std::string, std::string> map;
    for (const auto& [id, form] : forms)
        map.emplace(id, form);
    return map;
}

nlohmann::ordered_json listJson(const std::vector<XQWoo>& list) {
    nlohmann::ordered_json json = nlohmann::ordered_json::array();
    for (const auto& woo : list)
        json.push_back(woo);
    return json;
}

} // namespace

XQShopListFile::XQShopListFile(xq::SaveableKey key, std::shared_ptr<xq::XQCredentialStore> credentials,
                               QObject* parent)
    : QObject(parent), m_key(std::move(key)), m_path(xq::saveablePath(m_key)),
      m_credentials(std::move(credentials)), m_putOff(std::make_shared<PutOff>()),
      m_mailbox(std::make_shared<Mailbox>()) {
    m_mailbox->file = this;
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, [this] {
        if (m_pending)
            emit retryDue();
    });
    // Held back for longer than a moment, the save says so, as a failed write does.
    m_heldNotice.setSingleShot(true);
    m_heldNotice.setInterval(heldBackNotice);
    connect(&m_heldNotice, &QTimer::timeout, this, [this] {
        if (m_pending)
            setFailure(QStringLiteral("The shop list could not be saved: ") + m_pendingReason);
    });
}

XQShopListFile::~XQShopListFile() {
    std::lock_guard lock(m_mailbox->mutex);
    m_mailbox->file = nullptr;
}

std::optional<XQShopListFile::Loaded> XQShopListFile::load() {
    const auto saved = xq::loadSaveable(m_key);
    if (!saved)
        return std::nullopt;
    try {
        if (!saved->is_object())
            throw std::runtime_error("not an object");
        const auto list = saved->find("wooList");
        if (list == saved->end() || !list->is_array())
            throw std::runtime_error("no wooList");
        Loaded loaded;
        if (const auto id = saved->find("currentStoreId"); id != saved->end() && !id->is_null())
            loaded.currentStoreId = id->get<std::string>();

        for (const auto& record : *list)
            loaded.list.push_back(record.get<XQWoo>());

        // What the file holds, for telling what another copy changed in it later.
        m_diskBase = savedForms(loaded.list);
        m_lastForms = m_diskBase;
        const nlohmann::ordered_json records = listJson(loaded.list);
        // What goes to the credential store: the secrets the file carries inline (and those the
        // store hands over, once it has), so that the next save writes only what changed.
        m_held = records;
        // Secrets the file carries inline leave it only once the credential store keeps them for
        // good; till then they stay in it as they are.
        std::set<std::string> ids;
        for (const auto& woo : loaded.list)
            ids.insert(woo.id);
        keepInlineSecrets(records, ids, false);
        // The others come from the credential store, off the window's thread when it is a keyring:
        // the window does not wait for them (nor for a prompt the keyring puts up).
        if (const auto arrived = fetchSecrets(records, ids)) {
            fillSecrets(loaded.list, *arrived);
            // A list saved before the secrets moved out still carries them; now that the
            // credential store keeps them, the file loses them.
            loaded.saveAgain = arrived->saveAgain;
        } else {
            loaded.awaitingSecrets = ids;
        }
        return loaded;
    } catch (const std::exception&) {
        // Keep the unreadable file for the user instead of overwriting it with an empty list.
        xq::moveSaveableAside(m_key);
        return Loaded{};
    }
}

nlohmann::ordered_json XQShopListFile::encode(const std::vector<XQWoo>& list,
                                              const std::optional<std::string>& currentStoreId) {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["wooList"] = listJson(list);
    if (currentStoreId)
        json["currentStoreId"] = *currentStoreId;
    return json;
}

nlohmann::ordered_json XQShopListFile::fileForm(const std::vector<XQWoo>& list,
                                                const std::optional<std::string>& currentStoreId) const {
    nlohmann::ordered_json json = encode(list, currentStoreId);
    json["wooList"] = xq::withoutSecrets(json["wooList"]);
    if (m_inlineSecrets.empty())
        return json;
    for (auto& record : json["wooList"]) {
        const auto id = record.find("id");
        if (id == record.end() || !id->is_string())
            continue;
        for (const auto& field : xq::shopSecretFields) {
            const auto secret = m_inlineSecrets.find({id->get<std::string>(), field.kind});
            const auto pair = record.find(field.key);
            if (secret != m_inlineSecrets.end() && pair != record.end() && pair->is_object())
                (*pair)["hidden"] = secret->second;
        }
    }
    return json;
}

XQShopListFile::Saved XQShopListFile::save(std::vector<XQWoo>& list,
                                           std::optional<std::string>& currentStoreId,
                                           std::chrono::milliseconds lockWait) {
    noteOwnChanges(list);

    // Another copy of the program may save the same list: under the lock, what it wrote since
    // this copy last read or wrote the file joins this copy's list first, so neither loses what
    // the other added. The lock is held only for this re-read and write, and the window's thread
    // never waits for it: while another copy holds it, the save is made again later.
    xq::makePrivateFolders(m_path.parent_path());
    Saved saved;
    std::vector<std::string> removals;
    {
        QLockFile lock(lockPath(m_path));
        if (lockWithin(lock, lockWait)) {
            // Shops the merge brought in come with their secrets from the credential store; those
            // it dropped are noted for the removal of theirs. It comes before the secrets go, so
            // that a shop's secrets go under the id the shop keeps.
            saved.merge = this->merge(list, currentStoreId);
        } else if (lock.error() == QLockFile::LockFailedError) {
            // The secrets go all the same, whatever becomes of the file: a consumer secret is
            // shown once, when the shop's keys are made. Off this thread: a slow or locked keyring
            // must not stall the window.
            storeChangedSecrets(list, true);
            // Write nothing over what the other copy writes.
            m_pendingReason = heldBy(lock);
            holdBack(retryWhileLocked);
            if (m_failure)
                setFailure(QStringLiteral("The shop list could not be saved: ") + m_pendingReason);
            else if (!m_heldNotice.isActive())
                m_heldNotice.start();
            return saved;
        }
        // Without a lock file to be had (a folder that cannot be written), the write below says why.

        // The secrets go before the file is touched, whatever becomes of it.
        storeChangedSecrets(list, false);
        followInlineSecrets(list);
        const xq::FileWriteResult written = xq::saveSaveableReporting(m_key, fileForm(list, currentStoreId));
        if (!written) {
            // The list stays as it is in memory; the user learns that it is not on disk.
            m_pendingReason = QString::fromStdString(written.failure);
            holdBack(retryAfterFailure);
            m_heldNotice.stop();
            setFailure(QStringLiteral("The shop list could not be saved: ") +
                       QString::fromStdString(written.failure));
            return saved;
        }
        m_diskBase = savedForms(list);
        m_changedOver.clear();
        m_storedAhead.clear();
        m_retry.stop();
        m_heldNotice.stop();
        // The inline secrets of shops that left the list go with them.
        std::erase_if(m_inlineSecrets, [&](const auto& entry) { return !listed(list, entry.first.first); });
        removals = settleSecretsAfterWrite(list);
    }
    // The removals take the lock themselves, on the credential store's thread.
    removeSecrets(removals);
    setPending(false);
    setFailure(std::nullopt);
    saved.written = true;
    return saved;
}

void XQShopListFile::holdBack(std::chrono::milliseconds retry) {
    setPending(true);
    // At the next change the owner saves anyway; the timer covers a window left alone.
    m_retry.start(retry);
}

void XQShopListFile::setPending(bool pending) {
    if (pending == m_pending)
        return;
    m_pending = pending;
    emit pendingChanged();
}

void XQShopListFile::giveUp() {
    m_retry.stop();
    m_heldNotice.stop();
    setPending(false);
}

void XQShopListFile::setFailure(std::optional<QString> failure) {
    if (failure == m_failure)
        return;
    m_failure = std::move(failure);
    emit failureChanged();
}

XQShopListFile::FileVersion XQShopListFile::fileVersion(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0)
        return {};
    const auto ns = [](const timespec& time) { return int64_t(time.tv_sec) * 1000000000 + time.tv_nsec; };
    return {true,
            uint64_t(info.st_dev),
            uint64_t(info.st_ino),
            int64_t(info.st_size),
            ns(info.st_mtim),
            ns(info.st_ctim)};
}

XQShopListFile::Forms XQShopListFile::savedForms(const std::vector<XQWoo>& list) {
    const nlohmann::ordered_json json = xq::withoutSecrets(listJson(list));
    Forms forms;
    forms.reserve(list.size());
    for (size_t i = 0; i < list.size(); ++i)
        forms.emplace_back(list[i].id, json[i].dump());
    return forms;
}

void XQShopListFile::noteOwnChanges(const std::vector<XQWoo>& list) {
    const auto forms = savedForms(list);
    if (forms == m_lastForms)
        return;
    const auto now = byId(forms);
    const auto last = byId(m_lastForms);
    std::optional<FileVersion> version;
    const auto changed = [&](const std::string& id) {
        if (!version)
            version = fileVersion(m_path);
        m_changedOver[id] = *version;
    };
    for (const auto& [id, form] : now)
        if (const auto was = last.find(id); was == last.end() || was->second != form)
            changed(id);
    for (const auto& [id, form] : last)
        if (!now.count(id))
            changed(id);
    m_lastForms = forms;
}

std::optional<XQShopListFile::Merge> XQShopListFile::merge(std::vector<XQWoo>& list,
                                                           std::optional<std::string>& currentStoreId) {
    // Under the lock nobody writes: this is the state of the file read here.
    const FileVersion version = fileVersion(m_path);
    const auto saved = xq::loadSaveable(m_key);
    if (!saved || !saved->is_object())
        return std::nullopt; // nothing there (or moved aside as unreadable): nothing of another copy to keep
    const auto savedList = saved->find("wooList");
    if (savedList == saved->end() || !savedList->is_array())
        return std::nullopt;
    std::vector<XQWoo> theirs;
    try {
        for (const auto& record : *savedList)
            theirs.push_back(record.get<XQWoo>());
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const auto theirForms = savedForms(theirs);
    if (theirForms == m_diskBase)
        return std::nullopt; // nobody else wrote since

    Merge merge{list, {}, {}, false};
    renameClashingAdditions(list, theirs, currentStoreId, merge);
    const auto base = byId(m_diskBase);
    const auto there = byId(theirForms);
    const auto mine = byId(savedForms(list));
    // Where both copies changed a record, the newer change counts: the other copy's when the file
    // was written after this copy's last change of the record (the file is then another one than
    // this copy saw at that change), else this copy's.
    const auto newerThere = [&](const std::string& id) {
        const auto change = m_changedOver.find(id);
        return change != m_changedOver.end() && !(change->second == version);
    };

    // Removed there. Left as it was here, or changed here before the removal: it goes here too.
    // Changed here after it: this copy keeps it, and with it its secrets, which the other copy
    // took out of the credential store.
    for (const auto& [id, form] : base) {
        const auto here = mine.find(id);
        if (there.count(id) || here == mine.end())
            continue;
        if (here->second == form || newerThere(id)) {
            std::erase_if(list, [&](const XQWoo& woo) { return woo.id == id; });
            m_changedOver.erase(id);
        } else {
            m_secretsToRestore.insert(id);
        }
    }
    // Added there, or edited there and left as it was here (or changed or removed here before
    // that edit): taken as the other copy wrote it.
    std::vector<XQWoo> taken;
    std::set<std::string> seen;
    for (const XQWoo& record : theirs) {
        if (!seen.insert(record.id).second)
            continue;
        const auto was = base.find(record.id);
        const auto here = mine.find(record.id);
        const bool added = was == base.end() && here == mine.end();
        const bool editedThere = was != base.end() && there.at(record.id) != was->second;
        const bool unchangedHere = here != mine.end() && was != base.end() && here->second == was->second;
        if (added || (editedThere && (unchangedHere || newerThere(record.id))))
            taken.push_back(record);
        else if (editedThere && here != mine.end())
            // This copy's change of the shop is the newer one and stays: its secrets go to the
            // credential store again, over any the other copy's edit stored under the id.
            forgetHeldSecrets(record.id);
    }
    m_diskBase = theirForms;
    // A selected shop the list no longer holds is selected no more.
    if (currentStoreId && !listed(list, *currentStoreId) &&
        std::none_of(taken.begin(), taken.end(),
                     [&](const XQWoo& woo) { return woo.id == *currentStoreId; })) {
        currentStoreId.reset();
        merge.selectionChanged = true;
    }
    if (taken.empty() && list.size() == merge.before.size() && merge.renamed.empty() &&
        !merge.selectionChanged)
        return std::nullopt;

    // The saved records carry no secrets: they come from the credential store, as at start.
    const nlohmann::ordered_json takenRecords = listJson(taken);
    for (size_t i = 0; i < taken.size(); ++i) {
        XQWoo record = taken[i];
        const std::string id = record.id;
        const auto before = std::find_if(merge.before.begin(), merge.before.end(),
                                         [&](const XQWoo& woo) { return woo.id == id; });
        if (before != merge.before.end())
            doubtSecretsOfAnotherShop(record, *before);
        const auto at =
            std::find_if(list.begin(), list.end(), [&](const XQWoo& woo) { return woo.id == id; });
        if (at != list.end())
            *at = std::move(record);
        else
            list.push_back(std::move(record));
        m_changedOver.erase(id);
        m_secretsToRestore.erase(id);
        // What the credential store holds for it is what it holds: the save writes none of it.
        forgetHeldSecrets(id);
        m_held.push_back(takenRecords[i]);
        merge.taken.push_back(id);
    }
    const std::set<std::string> takenIds(merge.taken.begin(), merge.taken.end());
    keepInlineSecrets(takenRecords, takenIds, false);
    if (const auto arrived = fetchSecrets(takenRecords, takenIds))
        fillSecrets(list, *arrived);
    else
        merge.awaitingSecrets = takenIds;
    // What came in is not this copy's change.
    m_lastForms = savedForms(list);
    return merge;
}

void XQShopListFile::renameClashingAdditions(std::vector<XQWoo>& list, const std::vector<XQWoo>& theirs,
                                             std::optional<std::string>& currentStoreId, Merge& merge) {
    const auto base = byId(m_diskBase);
    const auto there = byId(savedForms(theirs));
    const auto mine = byId(savedForms(list));
    std::set<std::string> ids;
    for (const auto& woo : list)
        ids.insert(woo.id);
    for (const auto& woo : theirs)
        ids.insert(woo.id);
    // Added here and there under one id (each copy takes the first id free in its own list), as two
    // shops: the other copy's is in the file already, its secrets in the credential store under the
    // id; this copy's, the later to reach the file, takes the next free id. Its secrets go under
    // that id with this save.
    for (const auto& [id, form] : there) {
        const auto here = mine.find(id);
        if (base.count(id) || here == mine.end() || here->second == form)
            continue;
        const std::string renamed = nextFreeId(id, ids);
        ids.insert(renamed);
        for (XQWoo& woo : list)
            if (woo.id == id)
                woo.id = renamed;
        if (auto change = m_changedOver.extract(id)) {
            change.key() = renamed;
            m_changedOver.insert(std::move(change));
        }
        if (currentStoreId == id) {
            currentStoreId = renamed;
            merge.selectionChanged = true;
        }
        merge.renamed.emplace_back(id, renamed);
    }
}

void XQShopListFile::doubtSecretsOfAnotherShop(const XQWoo& record, const XQWoo& mineBefore) {
    // Only another shop's record is at stake: one at another address or with other keys.
    const auto wpUser = [](const XQWoo& woo) { return woo.wpUser ? woo.wpUser->user : std::string(); };
    if (record.serverUrl == mineBefore.serverUrl && record.user.user == mineBefore.user.user &&
        wpUser(record) == wpUser(mineBefore))
        return;
    for (const Kind kind : {Kind::ConsumerSecret, Kind::WordPressPassword}) {
        const auto ahead = m_storedAhead.extract({record.id, kind});
        if (!ahead.empty())
            m_notTheirs[ahead.key()] = ahead.mapped();
    }
}

void XQShopListFile::dropSecretsOfAnotherShop(ArrivedSecrets& arrived) {
    if (m_notTheirs.empty())
        return;
    std::erase_if(arrived.found, [&](const auto& entry) {
        const auto doubted = m_notTheirs.find(entry.first);
        if (doubted == m_notTheirs.end())
            return false;
        const bool mine = doubted->second == entry.second;
        m_notTheirs.erase(doubted);
        if (!mine)
            return false;
        // The credential store holds this copy's secret for its own shop under the id: it leaves
        // the record and the store, and the shop asks for its own.
        m_credentials->writeLater(entry.first.first, entry.first.second, std::nullopt);
        return true;
    });
}

std::string XQShopListFile::nextFreeId(const std::string& id, const std::set<std::string>& taken) {
    // "New Store 2" counts on from "New Store": a count at the end goes.
    std::string base = id;
    if (const auto space = base.find_last_of(' ');
        space != std::string::npos && space > 0 && space + 1 < base.size() &&
        std::all_of(base.begin() + long(space) + 1, base.end(), [](char c) { return c >= '0' && c <= '9'; }))
        base.resize(space);
    for (int counter = 2;; ++counter)
        if (std::string name = base + " " + std::to_string(counter); !taken.count(name))
            return name;
}

void XQShopListFile::retryPutOffRemovals() {
    std::set<std::string> ids;
    {
        std::lock_guard held(m_putOff->mutex);
        ids.swap(m_putOff->ids);
    }
    // Each takes the lock within what is left of the quit's bound and looks at the saved list.
    removeSecrets({ids.begin(), ids.end()});
}

void XQShopListFile::storeChangedSecrets(const std::vector<XQWoo>& list, bool beforeMerge) {
    nlohmann::ordered_json now = listJson(list);
    for (auto& write : xq::secretWritesBetween(m_held, now)) {
        if (write.value) {
            if (beforeMerge)
                m_storedAhead[{write.shopId, write.kind}] = *write.value;
            m_credentials->writeLater(write.shopId, write.kind, std::move(write.value));
        } else {
            m_secretsToRemove.insert(write.shopId);
        }
    }
    m_held = std::move(now);
}

std::vector<std::string> XQShopListFile::settleSecretsAfterWrite(const std::vector<XQWoo>& list) {
    // Kept here over another copy's removal, which took the secrets out of the credential store:
    // they are written again from this copy's records.
    bool restore = false;
    for (const auto& id : std::exchange(m_secretsToRestore, {})) {
        if (!listed(list, id))
            continue;
        forgetHeldSecrets(id);
        restore = true;
    }
    if (restore)
        storeChangedSecrets(list);
    // Removals put off for want of the lock are handed over again with this list.
    std::set<std::string> toRemove = std::exchange(m_secretsToRemove, {});
    {
        std::lock_guard held(m_putOff->mutex);
        toRemove.merge(m_putOff->ids);
        m_putOff->ids.clear();
    }
    std::vector<std::string> removals;
    for (const auto& id : toRemove)
        if (!listed(list, id))
            removals.push_back(id);
    return removals;
}

void XQShopListFile::removeSecrets(const std::vector<std::string>& ids) {
    for (const auto& id : ids)
        for (const auto& field : xq::shopSecretFields)
            m_credentials->writeLater(id, field.kind, std::nullopt, removalGuard(m_path, id, m_putOff));
}

void XQShopListFile::keepInlineSecrets(const nlohmann::ordered_json& records,
                                       const std::set<std::string>& ids, bool movedForGood) {
    std::erase_if(m_inlineSecrets, [&](const auto& entry) { return ids.count(entry.first.first) > 0; });
    if (movedForGood)
        return;
    for (const auto& secret : xq::secretWritesBetween(nlohmann::ordered_json::array(), records))
        if (secret.value && ids.count(secret.shopId))
            m_inlineSecrets[{secret.shopId, secret.kind}] = *secret.value;
}

void XQShopListFile::forgetHeldSecrets(const std::string& id) {
    if (!m_held.is_array()) {
        m_held = nlohmann::ordered_json::array();
        return;
    }
    for (auto held = m_held.begin(); held != m_held.end();) {
        if (held->is_object() && held->value("id", std::string()) == id)
            held = m_held.erase(held);
        else
            ++held;
    }
}

void XQShopListFile::forgetClearedSecrets(const XQWoo& before, const XQWoo& after) {
    // An emptied secret is not written anywhere, so without this the old one would come back
    // from the credential store at the next start.
    // Nor does it stay in the file, where an older list may still carry it.
    if (!before.user.hidden.empty() && after.user.hidden.empty()) {
        m_credentials->writeLater(after.id, Kind::ConsumerSecret, std::nullopt);
        m_inlineSecrets.erase({after.id, Kind::ConsumerSecret});
    }
    const bool hadPassword = before.wpUser && !before.wpUser->hidden.empty();
    const bool hasPassword = after.wpUser && !after.wpUser->hidden.empty();
    if (hadPassword && !hasPassword) {
        m_credentials->writeLater(after.id, Kind::WordPressPassword, std::nullopt);
        m_inlineSecrets.erase({after.id, Kind::WordPressPassword});
    }
}

std::optional<XQShopListFile::ArrivedSecrets>
XQShopListFile::fetchSecrets(const nlohmann::ordered_json& records, const std::set<std::string>& ids) {
    std::vector<xq::XQCredentialStore::Key> asked;
    std::vector<xq::XQCredentialStore::Key> carried;
    for (const auto& record : records) {
        const auto id = record.is_object() ? record.find("id") : record.end();
        if (!record.is_object() || id == record.end() || !id->is_string() ||
            !ids.count(id->get<std::string>()))
            continue;
        for (const auto& field : xq::shopSecretFields) {
            const auto pair = record.find(field.key);
            if (pair == record.end() || !pair->is_object())
                continue;
            const auto hidden = pair->find("hidden");
            const std::string secret =
                hidden != pair->end() && hidden->is_string() ? hidden->get<std::string>() : std::string();
            if (secret.empty()) {
                asked.emplace_back(id->get<std::string>(), field.kind);
            } else {
                // Found inline: copied into the credential store, which keeps it from now on.
                m_credentials->writeLater(id->get<std::string>(), field.kind, secret);
                carried.emplace_back(id->get<std::string>(), field.kind);
            }
        }
    }
    // A store that answers at once answers inside readLater, on this thread.
    auto immediate = std::make_shared<std::optional<ArrivedSecrets>>();
    auto asking = std::make_shared<bool>(true);
    QThread* const here = thread();
    std::weak_ptr<xq::XQCredentialStore> store = m_credentials;
    m_credentials->readLater(asked, [=, mailbox = m_mailbox](std::vector<std::optional<std::string>> values) {
        ArrivedSecrets arrived;
        arrived.ids = ids;
        for (size_t i = 0; i < asked.size() && i < values.size(); ++i)
            if (values[i])
                arrived.found.emplace_back(asked[i], std::move(*values[i]));
        // The reads come after the inline secrets' writes: whether those were kept is known now.
        const auto credentials = store.lock();
        arrived.saveAgain = !carried.empty() && credentials && credentials->persistent() &&
                            std::all_of(carried.begin(), carried.end(), [&](const auto& key) {
                                return credentials->keeps(key.first, key.second);
                            });
        if (QThread::currentThread() == here && *asking) {
            *immediate = std::move(arrived);
            return;
        }
        mailbox->post([arrived = std::move(arrived)](XQShopListFile& file) mutable {
            file.noteArrived(arrived);
            emit file.secretsArrived(arrived);
        });
    });
    *asking = false;
    if (*immediate)
        noteArrived(**immediate);
    return std::move(*immediate);
}

void XQShopListFile::readSecretsAgain(const std::vector<XQWoo>& list, const std::set<std::string>& ids) {
    // Only what the store holds is asked for: the secrets in memory are not handed to it again.
    if (auto arrived = fetchSecrets(xq::withoutSecrets(listJson(list)), ids))
        emit secretsArrived(*arrived);
}

void XQShopListFile::noteArrived(ArrivedSecrets& arrived) {
    dropSecretsOfAnotherShop(arrived);
    for (const auto& [key, value] : arrived.found) {
        if (!m_held.is_array())
            break;
        const char* fieldKey = key.second == Kind::ConsumerSecret ? "user" : "wpUser";
        for (auto& record : m_held) {
            if (!record.is_object() || record.value("id", std::string()) != key.first)
                continue;
            auto pair = record.find(fieldKey);
            // A secret typed meanwhile went to the store after this one: it stays.
            if (pair != record.end() && pair->is_object() && pair->value("hidden", std::string()).empty())
                (*pair)["hidden"] = value;
        }
    }
    if (arrived.saveAgain)
        std::erase_if(m_inlineSecrets,
                      [&](const auto& entry) { return arrived.ids.count(entry.first.first) > 0; });
}

void XQShopListFile::fillSecrets(std::vector<XQWoo>& list, const ArrivedSecrets& arrived) {
    for (const auto& [key, value] : arrived.found) {
        for (XQWoo& woo : list) {
            if (woo.id != key.first)
                continue;
            if (key.second == Kind::ConsumerSecret && woo.user.hidden.empty())
                woo.user.hidden = value;
            else if (key.second == Kind::WordPressPassword && woo.wpUser && woo.wpUser->hidden.empty())
                woo.wpUser->hidden = value;
        }
    }
}

void XQShopListFile::followInlineSecrets(const std::vector<XQWoo>& list) {
    if (m_inlineSecrets.empty())
        return;
    for (const XQWoo& woo : list) {
        for (const auto& field : xq::shopSecretFields) {
            const auto inlineSecret = m_inlineSecrets.find({woo.id, field.kind});
            if (inlineSecret == m_inlineSecrets.end())
                continue;
            const std::string& now = field.kind == Kind::ConsumerSecret ? woo.user.hidden
                                     : woo.wpUser                       ? woo.wpUser->hidden
                                                                        : inlineSecret->second;
            // An emptied secret leaves the file through forgetClearedSecrets.
            if (!now.empty())
                inlineSecret->second = now;
        }
    }
}

bool XQShopListFile::keepsSecretsInline(const std::string& id) const {
    return std::any_of(m_inlineSecrets.begin(), m_inlineSecrets.end(),
                       [&](const auto& entry) { return entry.first.first == id; });
}

std::vector<std::string> XQShopListFile::shopsWithSecretsNotKept(const std::vector<XQWoo>& list) const {
    std::vector<std::string> ids;
    for (const XQWoo& woo : list) {
        const auto lost = [&](Kind kind, const std::string& value) {
            if (value.empty() || m_credentials->keeps(woo.id, kind))
                return false;
            const auto inlineSecret = m_inlineSecrets.find({woo.id, kind});
            return inlineSecret == m_inlineSecrets.end() || inlineSecret->second != value;
        };
        if ((lost(Kind::ConsumerSecret, woo.user.hidden) ||
             (woo.wpUser && lost(Kind::WordPressPassword, woo.wpUser->hidden))) &&
            std::find(ids.begin(), ids.end(), woo.id) == ids.end())
            ids.push_back(woo.id);
    }
    return ids;
}
