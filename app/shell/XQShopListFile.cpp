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

QString XQShopListFile::lockPath(const std::filesystem::path& file) {
    return QString::fromStdString(file.string() + ".lock");
}

// Takes the lock, trying again until `wait` has passed (none: one try, which waits for nothing);
// a lock left by a copy that ended is taken over (QLockFile). With `notFromThisProcess`, a lock
// that this process holds (the window's thread, saving) is not waited for. False when the lock was
// not taken.
bool XQShopListFile::lockWithin(QLockFile& lock, std::chrono::milliseconds wait, bool notFromThisProcess) {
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

namespace {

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

namespace {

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
    : QObject(parent), m_key(std::move(key)), m_path(xq::saveablePath(m_key)), m_credentials(credentials),
      m_secrets(std::move(credentials), m_path) {
    connect(&m_secrets, &XQShopSecretsLedger::secretsArrived, this, &XQShopListFile::secretsArrived);
    // A removal of secrets not made goes into the file with the next save, made now.
    connect(&m_secrets, &XQShopSecretsLedger::removalsNotMade, this, &XQShopListFile::retryDue);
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

XQShopListFile::~XQShopListFile() = default;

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
        // Secrets the file carries inline leave it only once the credential store keeps them for
        // good; till then they stay in it as they are. The others come from the credential store,
        // off the window's thread when it is a keyring: the window does not wait for them (nor for
        // a prompt the keyring puts up).
        // A list written before secrets were bound: its shops take what was kept for their ids.
        if (!saved->contains("secretsBound"))
            m_secrets.takeUnboundFor(loaded.list);
        if (const auto arrived = m_secrets.read(loaded.list)) {
            fillSecrets(loaded.list, *arrived);
            // A list saved before the secrets moved out still carries them; now that the
            // credential store keeps them, the file loses them.
            loaded.saveAgain = arrived->saveAgain;
        } else {
            for (const auto& woo : loaded.list)
                loaded.awaitingSecrets.insert(woo.id);
        }
        // The removals of secrets an earlier run could not make are made now, if the store answers.
        m_secrets.takeRemovals(*saved);
        m_secrets.handOverRemovals();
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
    // A selection the list does not hold (a shop removed) is not saved.
    const bool selectionListed = currentStoreId && listed(list, *currentStoreId);
    nlohmann::ordered_json json = encode(list, selectionListed ? currentStoreId : std::nullopt);
    json["wooList"] = xq::withoutSecrets(json["wooList"]);
    m_secrets.fillInline(json["wooList"]);
    if (auto removals = m_secrets.removalsForFile(); !removals.empty())
        json["secretsToRemove"] = std::move(removals);
    if (m_secrets.unboundTaken())
        json["secretsBound"] = true;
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
            m_secrets.handOver(list);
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
        m_secrets.handOver(list);
        m_secrets.followInline(list);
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
        m_retry.stop();
        m_heldNotice.stop();
        m_secrets.written(list);
    }
    // The removals take the lock themselves, on the credential store's thread.
    m_secrets.handOverRemovals();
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
    // Removals of secrets the other copy could not make yet are this copy's to make too.
    m_secrets.takeRemovals(*saved);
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
            m_secrets.restoreAfterWrite(id);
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
            m_secrets.forget(record.id);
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

    // The saved records carry no secrets: they come from the credential store, as at start, each
    // bound to the record's own address and key (another copy's change of a shop never carries this
    // copy's secret along).
    for (const XQWoo& record : taken) {
        const auto at =
            std::find_if(list.begin(), list.end(), [&](const XQWoo& woo) { return woo.id == record.id; });
        if (at != list.end())
            *at = record;
        else
            list.push_back(record);
        m_changedOver.erase(record.id);
        merge.taken.push_back(record.id);
    }
    if (const auto arrived = m_secrets.read(taken))
        fillSecrets(list, *arrived);
    else
        merge.awaitingSecrets.insert(merge.taken.begin(), merge.taken.end());
    // What came in is not this copy's change.
    m_lastForms = savedForms(list);
    return merge;
}

void XQShopListFile::readSecretsAgain(const std::vector<XQWoo>& list, const std::set<std::string>& ids) {
    std::vector<XQWoo> records;
    for (const XQWoo& woo : list)
        if (ids.count(woo.id))
            records.push_back(woo);
    if (auto arrived = m_secrets.readAgain(std::move(records)))
        emit secretsArrived(*arrived);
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
    // shops, whatever each holds (two shops just added, both empty, are still two): the other
    // copy's is in the file already, its secrets in the credential store under the id; this
    // copy's, the later to reach the file, takes the next free id. Its secrets go under that id
    // with this save.
    for (const auto& [id, form] : there) {
        if (base.count(id) || !mine.count(id))
            continue;
        const std::string renamed = nextFreeId(id, ids);
        ids.insert(renamed);
        m_secrets.renamed(id);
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
