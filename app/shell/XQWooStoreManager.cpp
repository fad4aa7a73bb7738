#include "XQWooStoreManager.h"

#include "MemoryCredentialStore.h"
#include "XQCredentialStore.h"
#include "XQFolders.h"
#include "XQQuit.h"
#include "XQShopSecrets.h"
#include "XQText.h"
#include "XQWooCouponStore.h"
#include "XQWooStore.h"

#include <QLockFile>
#include <QTime>
#include <algorithm>
#include <cstdio>
#include <set>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

bool sameUser(const XQWoo::User& a, const XQWoo::User& b) {
    return a.user == b.user && a.hidden == b.hidden;
}

bool sameUser(const std::optional<XQWoo::User>& a, const std::optional<XQWoo::User>& b) {
    if (a.has_value() != b.has_value())
        return false;
    return !a || sameUser(*a, *b);
}

// Whether the stores made from `before` would talk to another shop, or sign in otherwise, than
// stores made from `after`.
bool connectionDiffers(const XQWoo& before, const XQWoo& after) {
    return before.serverUrl != after.serverUrl || !sameUser(before.user, after.user) ||
           !sameUser(before.wpUser, after.wpUser);
}

QString idText(const std::string& id) {
    return QString::fromStdString(id);
}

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

// The removal of a removed shop's secrets, made off the window's thread: under the list's lock,
// and only when the saved list does not hold the shop again. Another copy that kept the shop over
// this copy's removal writes its secrets back once its list holding the shop is written, under
// the same lock: either this removal comes first, or it finds the shop listed and leaves them.
xq::XQCredentialStore::WriteGuard removalGuard(std::filesystem::path file, std::string id) {
    return [file = std::move(file), id = std::move(id)](const std::function<void()>& write) {
        QLockFile lock(lockPath(file));
        // Held by this process's window thread, the lock is not waited for: that thread may itself
        // wait for this shop's writes. What it writes was made after this removal was handed over.
        lockWithin(lock, xq::QuitDeadline::allowance(XQWooStoreManager::removalLockWait), true);
        if (!listedIn(file, id))
            write();
    };
}

} // namespace

XQWooStoreManager::XQWooStoreManager(std::shared_ptr<xq::XQCredentialStore> credentials,
                                     std::shared_ptr<XQShopStoreFactory> factory, QObject* parent)
    : QObject(parent), m_credentials(std::move(credentials)), m_factory(std::move(factory)) {
    if (!m_credentials)
        m_credentials = std::make_shared<xq::MemoryCredentialStore>();
    if (!m_factory)
        m_factory = std::make_shared<XQDefaultShopStoreFactory>();
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &XQWooStoreManager::retrySave);
    load();
    // No shop becomes current here: the saved selection only marks its row until the user acts.
    bindCurrentStores();
}

XQWooStoreManager::~XQWooStoreManager() {
    for (const auto& connection : m_cancellables)
        disconnect(connection);
    m_retry.stop();
    // A save still to be made is made now; the window is gone, so it may wait for another copy's
    // lock, during the quit within what is left of the quit's one bound.
    if (m_savePending) {
        save(xq::QuitDeadline::allowance(saveWaitAtExit));
        if (m_savePending) {
            std::printf("XQWooStoreManager: The shop list could not be saved before the end: %s The changes "
                        "made to it since its last save are lost.\n",
                        m_pendingReason.toUtf8().constData());
            std::fflush(stdout);
        }
    }
    // A quit right after an edit must not lose it; a hung keyring must not hold the quit forever:
    // during the quit the wait takes its time out of the quit's one bound.
    m_credentials->waitForWrites(xq::QuitDeadline::allowance(secretsWaitAtExit));
}

xq::SaveableKey XQWooStoreManager::saveableKey() const {
    return {appName, std::string(subSettings), m_configurationName};
}

void XQWooStoreManager::load() {
    const xq::SaveableKey key = saveableKey();
    const auto saved = xq::loadSaveable(key);
    if (!saved)
        return;
    try {
        if (!saved->is_object())
            throw std::runtime_error("not an object");
        const auto list = saved->find("wooList");
        if (list == saved->end() || !list->is_array())
            throw std::runtime_error("no wooList");
        std::optional<std::string> currentId;
        if (const auto id = saved->find("currentStoreId"); id != saved->end() && !id->is_null())
            currentId = id->get<std::string>();

        const xq::LoadedShopList restored = xq::restoreSecretsAfterLoading(*list, *m_credentials);
        std::vector<XQWoo> wooList;
        wooList.reserve(restored.list.size());
        for (const auto& record : restored.list)
            wooList.push_back(record.get<XQWoo>());

        m_wooList = std::move(wooList);
        m_currentStoreId = std::move(currentId);
        // What the file holds, for telling what another copy changed in it later.
        m_diskBase = savedForms(m_wooList);
        m_lastForms = m_diskBase;
        // What the credential store holds, so that the next save writes only what changed.
        m_savedList = restored.held;
        // A list saved before the secrets moved out still carries them; now that the credential
        // store keeps them, the file loses them.
        if (restored.saveAgain)
            save();
    } catch (const std::exception&) {
        // Keep the unreadable file for the user instead of overwriting it with an empty list.
        xq::moveSaveableAside(key);
        m_wooList.clear();
        m_currentStoreId.reset();
    }
}

nlohmann::ordered_json XQWooStoreManager::encoded() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& woo : m_wooList)
        list.push_back(woo);
    json["wooList"] = std::move(list);
    if (m_currentStoreId)
        json["currentStoreId"] = *m_currentStoreId;
    return json;
}

bool XQWooStoreManager::save(std::chrono::milliseconds lockWait) {
    const xq::SaveableKey key = saveableKey();
    const std::filesystem::path file = xq::saveablePath(key);
    noteOwnChanges(file);
    // The secrets go first, whatever becomes of the file: a consumer secret is shown once, when
    // the shop's keys are made. Off this thread: a slow or locked keyring must not stall the window.
    storeChangedSecrets();

    // Another copy of the program may save the same list: under the lock, what it wrote since
    // this copy last read or wrote the file joins this copy's list first, so neither loses what
    // the other added. The lock is held only for this re-read and write, and the window's thread
    // never waits for it: while another copy holds it, the save is made again later.
    xq::makePrivateFolders(file.parent_path());
    QLockFile lock(lockPath(file));
    if (lockWithin(lock, lockWait)) {
        mergeChangesOnDisk(file);
        // Shops the merge brought in come with their secrets from the credential store; those it
        // dropped are noted for the removal of theirs.
        storeChangedSecrets();
    } else if (lock.error() == QLockFile::LockFailedError) {
        // Write nothing over what the other copy writes.
        m_pendingReason = QStringLiteral("another copy of XQWooTest was saving it.");
        holdBack(retryWhileLocked);
        emit didSave();
        return false;
    }
    // Without a lock file to be had (a folder that cannot be written), the write below says why.

    nlohmann::ordered_json json = encoded();
    json["wooList"] = xq::withoutSecrets(json["wooList"]);
    const xq::FileWriteResult written = xq::saveSaveableReporting(key, json);
    if (written) {
        m_diskBase = savedForms(m_wooList);
        m_changedOver.clear();
        m_savePending = false;
        m_retry.stop();
        settleSecretsAfterWrite(file);
        setSaveFailure(std::nullopt);
    } else {
        // The list stays as it is in memory; the user learns that it is not on disk.
        m_pendingReason = QString::fromStdString(written.failure);
        holdBack(retryAfterFailure);
        setSaveFailure(QStringLiteral("The shop list could not be saved: ") +
                       QString::fromStdString(written.failure));
    }
    emit didSave();
    return written.ok();
}

void XQWooStoreManager::holdBack(std::chrono::milliseconds retry) {
    m_savePending = true;
    // At the next change the chain saves anyway; the timer covers a window left alone.
    m_retry.start(retry);
}

void XQWooStoreManager::retrySave() {
    if (!m_savePending)
        return;
    const auto before = savedForms(m_wooList);
    save();
    // What another copy changed came in with the merge: the screens show it.
    if (savedForms(m_wooList) != before)
        QMetaObject::invokeMethod(
            this, [this] { emit objectWillChange(); }, Qt::QueuedConnection);
}

XQWooStoreManager::FileVersion XQWooStoreManager::fileVersion(const std::filesystem::path& file) {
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

void XQWooStoreManager::noteOwnChanges(const std::filesystem::path& file) {
    const auto forms = savedForms(m_wooList);
    if (forms == m_lastForms)
        return;
    const auto byId = [](const std::vector<std::pair<std::string, std::string>>& list) {
        std::map<std::string, std::string> map;
        for (const auto& [id, form] : list)
            map.emplace(id, form);
        return map;
    };
    const auto now = byId(forms);
    const auto last = byId(m_lastForms);
    std::optional<FileVersion> version;
    const auto changed = [&](const std::string& id) {
        if (!version)
            version = fileVersion(file);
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

void XQWooStoreManager::storeChangedSecrets() {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& woo : m_wooList)
        list.push_back(woo);
    for (auto& write : xq::secretWritesBetween(m_savedList, list)) {
        if (write.value)
            m_credentials->writeLater(write.shopId, write.kind, std::move(write.value));
        else
            m_secretsToRemove.insert(write.shopId);
    }
    m_savedList = std::move(list);
}

void XQWooStoreManager::settleSecretsAfterWrite(const std::filesystem::path& file) {
    const auto listed = [this](const std::string& id) {
        return std::any_of(m_wooList.begin(), m_wooList.end(), [&](const XQWoo& w) { return w.id == id; });
    };
    // Kept here over another copy's removal, which took the secrets out of the credential store:
    // they are written again from this copy's records.
    bool restore = false;
    for (const auto& id : std::exchange(m_secretsToRestore, {})) {
        if (!listed(id))
            continue;
        forgetHeldSecrets(id);
        restore = true;
    }
    if (restore)
        storeChangedSecrets();
    using Kind = xq::XQCredentialStore::Kind;
    for (const auto& id : std::exchange(m_secretsToRemove, {})) {
        if (listed(id))
            continue;
        for (const Kind kind : {Kind::ConsumerSecret, Kind::WordPressPassword})
            m_credentials->writeLater(id, kind, std::nullopt, removalGuard(file, id));
    }
}

void XQWooStoreManager::setSaveFailure(std::optional<QString> failure) {
    if (failure == m_saveFailure)
        return;
    m_saveFailure = std::move(failure);
    emit saveFailureChanged();
}

std::vector<std::pair<std::string, std::string>>
XQWooStoreManager::savedForms(const std::vector<XQWoo>& list) {
    nlohmann::ordered_json json = nlohmann::ordered_json::array();
    for (const auto& woo : list)
        json.push_back(woo);
    json = xq::withoutSecrets(json);
    std::vector<std::pair<std::string, std::string>> forms;
    forms.reserve(list.size());
    for (size_t i = 0; i < list.size(); ++i)
        forms.emplace_back(list[i].id, json[i].dump());
    return forms;
}

void XQWooStoreManager::forgetHeldSecrets(const std::string& id) {
    if (!m_savedList.is_array()) {
        m_savedList = nlohmann::ordered_json::array();
        return;
    }
    for (auto held = m_savedList.begin(); held != m_savedList.end();) {
        if (held->is_object() && held->value("id", std::string()) == id)
            held = m_savedList.erase(held);
        else
            ++held;
    }
}

bool XQWooStoreManager::mergeChangesOnDisk(const std::filesystem::path& file) {
    // Under the lock nobody writes: this is the state of the file read here.
    const FileVersion version = fileVersion(file);
    const auto saved = xq::loadSaveable(saveableKey());
    if (!saved || !saved->is_object())
        return false; // nothing there (or moved aside as unreadable): nothing of another copy to keep
    const auto listJson = saved->find("wooList");
    if (listJson == saved->end() || !listJson->is_array())
        return false;
    std::vector<XQWoo> theirs;
    try {
        for (const auto& record : *listJson)
            theirs.push_back(record.get<XQWoo>());
    } catch (const std::exception&) {
        return false;
    }
    const auto theirForms = savedForms(theirs);
    if (theirForms == m_diskBase)
        return false; // nobody else wrote since

    // The first record of each id counts, as everywhere in the list.
    const auto byId = [](const std::vector<std::pair<std::string, std::string>>& forms) {
        std::map<std::string, std::string> map;
        for (const auto& [id, form] : forms)
            map.emplace(id, form);
        return map;
    };
    const auto base = byId(m_diskBase);
    const auto there = byId(theirForms);
    const auto mine = byId(savedForms(m_wooList));
    const std::vector<XQWoo> before = m_wooList;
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
            std::erase_if(m_wooList, [&](const XQWoo& woo) { return woo.id == id; });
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
    }
    m_diskBase = theirForms;
    if (taken.empty() && m_wooList.size() == before.size())
        return false;

    // The saved records carry no secrets: they come from the credential store, as at start.
    nlohmann::ordered_json takenJson = nlohmann::ordered_json::array();
    for (const auto& woo : taken)
        takenJson.push_back(woo);
    const xq::OrderedLoadedShopList restored = xq::restoreSecretsAfterLoading(takenJson, *m_credentials);
    for (size_t i = 0; i < taken.size(); ++i) {
        XQWoo record = restored.list[i].get<XQWoo>();
        const std::string id = record.id;
        const auto at =
            std::find_if(m_wooList.begin(), m_wooList.end(), [&](const XQWoo& woo) { return woo.id == id; });
        if (at != m_wooList.end())
            *at = std::move(record);
        else
            m_wooList.push_back(std::move(record));
        m_changedOver.erase(id);
        m_secretsToRestore.erase(id);
        // What the credential store holds for it is what it holds: the save writes none of it.
        forgetHeldSecrets(id);
        m_savedList.push_back(restored.held[i]);
        followRecord(id, isBeingEdited(id));
    }
    forgetRemovedShops(before);
    // What came in is not this copy's change.
    m_lastForms = savedForms(m_wooList);
    return true;
}

void XQWooStoreManager::setWooList(std::vector<XQWoo> list) {
    const std::vector<XQWoo> before = std::exchange(m_wooList, std::move(list));
    forgetRemovedShops(before);
    runChangeChain();
}

void XQWooStoreManager::appendStore(XQWoo woo) {
    // Two shops never share an id: a taken one gets the first free " 2", " 3", ... after it.
    const auto taken = [this](const std::string& id) {
        return std::any_of(m_wooList.begin(), m_wooList.end(), [&](const XQWoo& w) { return w.id == id; });
    };
    if (taken(woo.id)) {
        const std::string base = woo.id;
        for (int counter = 2; taken(woo.id); ++counter)
            woo.id = base + " " + std::to_string(counter);
    }
    m_wooList.push_back(std::move(woo));
    runChangeChain();
}

void XQWooStoreManager::removeStores(const std::string& id) {
    const std::vector<XQWoo> before = m_wooList;
    std::erase_if(m_wooList, [&](const XQWoo& woo) { return woo.id == id; });
    forgetRemovedShops(before);
    runChangeChain();
}

void XQWooStoreManager::forgetRemovedShops(const std::vector<XQWoo>& before) {
    // A removed shop's stores and saved coupons go with it: a shop added later under the same id
    // must start clean, not inherit the old shop's products, coupons, title or failure. (Its
    // secrets leave the credential store with the save that follows.)
    const auto listed = [this](const std::string& id) {
        return std::any_of(m_wooList.begin(), m_wooList.end(), [&](const XQWoo& w) { return w.id == id; });
    };
    for (const XQWoo& woo : before) {
        if (listed(woo.id))
            continue;
        // A download of the old store still on its way must not write the list back.
        if (const auto coupons = m_couponStoreList.find(woo.id); coupons != m_couponStoreList.end())
            coupons->second->discardCache();
        XQWooCouponStore::removeCache(woo.id);
    }
    std::erase_if(m_wooStoreList, [&](const auto& entry) { return !listed(entry.first); });
    std::erase_if(m_couponStoreList, [&](const auto& entry) { return !listed(entry.first); });
}

void XQWooStoreManager::setCurrentStoreId(std::optional<std::string> id) {
    m_currentStoreId = std::move(id);
    runChangeChain();
}

void XQWooStoreManager::updateStore(const XQWoo& woo, const std::optional<std::string>& id) {
    const std::string target = id.value_or(woo.id);
    const auto it =
        std::find_if(m_wooList.begin(), m_wooList.end(), [&](const XQWoo& w) { return w.id == target; });
    if (it == m_wooList.end())
        return;
    const XQWoo before = *it;
    *it = woo;
    forgetClearedSecrets(before, woo);
    // Stores keep the record they were made with. When the shop's address or a credential
    // changed they would go on asking the old shop, so they go and the chain below makes new
    // ones from the edited record (for the current shop at once, for another at its next
    // selection). While the record is being edited its address and keys may be half-typed:
    // the stores wait for the edit's end.
    followRecord(target, isBeingEdited(target));
    runChangeChain();
}

bool XQWooStoreManager::followRecord(const std::string& id, bool keepConnection) {
    const auto record =
        std::find_if(m_wooList.begin(), m_wooList.end(), [&](const XQWoo& w) { return w.id == id; });
    if (record == m_wooList.end())
        return false;
    const auto products = m_wooStoreList.find(id);
    const auto coupons = m_couponStoreList.find(id);
    const bool stale =
        (products != m_wooStoreList.end() && connectionDiffers(products->second->woo(), *record)) ||
        (coupons != m_couponStoreList.end() && coupons->second->woo() &&
         connectionDiffers(*coupons->second->woo(), *record));
    if (stale && !keepConnection) {
        m_wooStoreList.erase(id);
        m_couponStoreList.erase(id);
        return true;
    }
    // A title alone only needs the product store's copy of the record.
    if (products != m_wooStoreList.end()) {
        XQWoo shown = products->second->woo();
        shown.title = record->title;
        products->second->setWoo(std::move(shown));
    }
    return false;
}

void XQWooStoreManager::beginEditing(const std::string& id) {
    OpenEdit& edit = m_editing[id];
    if (edit.count++ == 0) {
        const auto record =
            std::find_if(m_wooList.begin(), m_wooList.end(), [&](const XQWoo& w) { return w.id == id; });
        if (record != m_wooList.end())
            edit.before = *record;
    }
}

void XQWooStoreManager::endEditing(const std::string& id) {
    const auto edit = m_editing.find(id);
    if (edit == m_editing.end() || --edit->second.count > 0)
        return;
    m_editing.erase(edit);
    const bool dropped = followRecord(id, false);
    const bool selectedWithoutStores =
        m_currentStoreId == id && (m_wooStoreList.count(id) == 0 || m_couponStoreList.count(id) == 0);
    // The record now stands: the shop's stores are made (anew) from it, and its row shows it.
    if (dropped || selectedWithoutStores)
        runChangeChain();
    else
        QMetaObject::invokeMethod(
            this, [this] { emit objectWillChange(); }, Qt::QueuedConnection);
}

std::optional<XQWoo> XQWooStoreManager::recordBeforeEditing(const std::string& id) const {
    const auto edit = m_editing.find(id);
    if (edit == m_editing.end())
        return std::nullopt;
    return edit->second.before;
}

void XQWooStoreManager::forgetClearedSecrets(const XQWoo& before, const XQWoo& after) {
    // An emptied secret is not written anywhere, so without this the old one would come back
    // from the credential store at the next start.
    using Kind = xq::XQCredentialStore::Kind;
    if (!before.user.hidden.empty() && after.user.hidden.empty())
        m_credentials->writeLater(after.id, Kind::ConsumerSecret, std::nullopt);
    const bool hadPassword = before.wpUser && !before.wpUser->hidden.empty();
    const bool hasPassword = after.wpUser && !after.wpUser->hidden.empty();
    if (hadPassword && !hasPassword)
        m_credentials->writeLater(after.id, Kind::WordPressPassword, std::nullopt);
}

void XQWooStoreManager::runChangeChain() {
    setWooStore();
    bindCurrentStores();
    saveAndNotify();
}

void XQWooStoreManager::insertWooStore(const std::string& id, std::shared_ptr<XQWooStore> store) {
    m_wooStoreList[id] = std::move(store);
    runChangeChain();
}

void XQWooStoreManager::insertCouponStore(const std::string& id, std::shared_ptr<XQWooCouponStore> store) {
    m_couponStoreList[id] = std::move(store);
    runChangeChain();
}

void XQWooStoreManager::setWooStore() {
    if (m_isSettingWooStore)
        return;
    m_isSettingWooStore = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{m_isSettingWooStore};

    if (!m_currentStoreId) {
        log(QStringLiteral("No store selected"));
        m_currentWooStore.reset();
        m_currentCouponStore.reset();
        return;
    }
    const std::string id = *m_currentStoreId;
    log(QStringLiteral("Selecting store: ") + idText(id));

    const auto findRecord = [&]() -> std::optional<XQWoo> {
        for (const auto& woo : m_wooList)
            if (woo.id == id)
                return woo;
        return std::nullopt;
    };

    // Nothing is made from a record that is being edited: its address or keys may be half-typed.
    // The edit's end runs the chain again.
    const bool editing = isBeingEdited(id);
    const auto cachedStore = m_wooStoreList.find(id);
    m_currentWooStore = cachedStore == m_wooStoreList.end() ? nullptr : cachedStore->second;
    if (!m_currentWooStore && !editing) {
        if (const auto record = findRecord()) {
            log(QStringLiteral("Initializing XQWooStore for ") + QString::fromStdString(record->title));
            auto store = m_factory->makeWooStore(*record);
            m_currentWooStore = store;
            insertWooStore(id, std::move(store));
        }
    }

    const auto cachedCoupons = m_couponStoreList.find(id);
    m_currentCouponStore = cachedCoupons == m_couponStoreList.end() ? nullptr : cachedCoupons->second;
    if (!m_currentCouponStore && !editing) {
        if (const auto record = findRecord()) {
            log(QStringLiteral("Initializing XQWooCouponStore for ") + QString::fromStdString(record->title));
            auto store = m_factory->makeCouponStore(*record);
            m_currentCouponStore = store;
            insertCouponStore(id, std::move(store));
        }
    }
}

void XQWooStoreManager::bindCurrentStores() {
    for (const auto& connection : m_cancellables)
        disconnect(connection);
    m_cancellables.clear();
    // The manager is the receiver: Qt ends the connection when the manager goes.
    if (m_currentWooStore) {
        const XQWooStore* store = m_currentWooStore.get();
        m_cancellables.push_back(
            connect(store, &XQWooStore::objectWillChange, this, &XQWooStoreManager::currentStoreDidChange));
        // The status line follows the products' download as it starts, ends or fails (a failed
        // download no longer downloads, though the store's status stays downloading).
        m_cancellables.push_back(connect(store, &XQWooStore::productsDownloadStarted, this,
                                         &XQWooStoreManager::currentStoreDidChange));
        m_cancellables.push_back(connect(store, &XQWooStore::productsDownloadEnded, this,
                                         &XQWooStoreManager::currentStoreDidChange));
        m_cancellables.push_back(connect(store, &XQWooStore::productsDownloadFailed, this,
                                         &XQWooStoreManager::currentStoreDidChange));
    }
    if (m_currentCouponStore)
        m_cancellables.push_back(connect(m_currentCouponStore.get(), &XQWooCouponStore::objectWillChange,
                                         this, &XQWooStoreManager::currentStoreDidChange));
}

void XQWooStoreManager::saveAndNotify() {
    QMetaObject::invokeMethod(
        this, [this] { emit objectWillChange(); }, Qt::QueuedConnection);
    save();
}

void XQWooStoreManager::currentStoreDidChange() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            updateGlobalStatus();
            emit objectWillChange();
        },
        Qt::QueuedConnection);
}

void XQWooStoreManager::updateGlobalStatus() {
    const QString oldStatus = m_globalStatus;
    QString status;
    if (m_currentWooStore && m_currentWooStore->status() == XQWooStoreStatus::downloading &&
        !m_currentWooStore->productsFailureReason())
        status = QStringLiteral("Downloading Products...");
    else if (m_currentCouponStore && m_currentCouponStore->isDownloading())
        status = QStringLiteral("Syncing Coupons...");
    setGlobalStatus(status);
    if (status != oldStatus && !status.isEmpty())
        log(status);

    const std::optional<QString> oldError = m_globalError;
    std::optional<QString> error;
    if (m_currentCouponStore && m_currentCouponStore->lastError())
        error = QString::fromStdString(*m_currentCouponStore->lastError());
    setGlobalError(error);
    if (error && error != oldError)
        log(QStringLiteral("ERROR: ") + *error);
}

void XQWooStoreManager::setGlobalStatus(QString status) {
    emit objectWillChange();
    m_globalStatus = std::move(status);
}

void XQWooStoreManager::setGlobalError(std::optional<QString> error) {
    emit objectWillChange();
    m_globalError = std::move(error);
}

void XQWooStoreManager::log(const QString& message) {
    QMetaObject::invokeMethod(
        this,
        [this, message] {
            // Read when the line is written, as a clock on the wall would show it then.
            const QString time = QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
            emit objectWillChange();
            m_loadingLog.append(QStringLiteral("[") + time + QStringLiteral("] ") + message);
            while (m_loadingLog.size() > maxLogLines)
                m_loadingLog.removeFirst();
        },
        Qt::QueuedConnection);
}
