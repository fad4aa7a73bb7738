#include "XQWooStoreManager.h"

#include "MemoryCredentialStore.h"
#include "XQCredentialStore.h"
#include "XQFolders.h"
#include "XQQuit.h"
#include "XQShopSecrets.h"
#include "XQWooCouponStore.h"
#include "XQWooStore.h"

#include <QLockFile>
#include <QTime>
#include <algorithm>
#include <cstdio>
#include <set>
#include <stdexcept>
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

} // namespace

XQWooStoreManager::XQWooStoreManager(std::shared_ptr<xq::XQCredentialStore> credentials,
                                     std::shared_ptr<XQShopStoreFactory> factory, QObject* parent)
    : QObject(parent), m_credentials(std::move(credentials)), m_factory(std::move(factory)) {
    if (!m_credentials)
        m_credentials = std::make_shared<xq::MemoryCredentialStore>();
    if (!m_factory)
        m_factory = std::make_shared<XQDefaultShopStoreFactory>();
    load();
    // No shop becomes current here: the saved selection only marks its row until the user acts.
    bindCurrentStores();
}

XQWooStoreManager::~XQWooStoreManager() {
    for (const auto& connection : m_cancellables)
        disconnect(connection);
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

bool XQWooStoreManager::save() {
    const xq::SaveableKey key = saveableKey();
    const std::filesystem::path file = xq::saveablePath(key);
    // Another copy of the program may save the same list: under the lock, what it wrote since
    // this copy last read or wrote the file joins this copy's list first, so neither loses what
    // the other added. The lock is held only for this re-read and write.
    xq::makePrivateFolders(file.parent_path());
    QLockFile lock(QString::fromStdString(file.string() + ".lock"));
    if (lock.tryLock(int(lockWait.count()))) {
        mergeChangesOnDisk();
    } else if (lock.error() == QLockFile::LockFailedError) {
        // Held for longer than any save takes: write nothing over what the other copy writes.
        setSaveFailure(QStringLiteral("The shop list could not be saved: another copy of XQWooTest "
                                      "is saving it."));
        emit didSave();
        return false;
    }
    // Without a lock file to be had (a folder that cannot be written), the write below says why.

    nlohmann::ordered_json json = encoded();
    const nlohmann::ordered_json list = json["wooList"];
    // Only what changed since the last save goes to the credential store, and off this thread: a
    // slow or locked keyring must not stall the window.
    for (auto& write : xq::secretWritesBetween(m_savedList, list))
        m_credentials->writeLater(write.shopId, write.kind, std::move(write.value));
    m_savedList = list;
    json["wooList"] = xq::withoutSecrets(list);
    const xq::FileWriteResult written = xq::saveSaveableReporting(key, json);
    if (written) {
        m_diskBase = savedForms(m_wooList);
        setSaveFailure(std::nullopt);
    } else {
        // The list stays as it is in memory; the user learns that it is not on disk.
        setSaveFailure(QStringLiteral("The shop list could not be saved: ") +
                       QString::fromStdString(written.failure));
    }
    emit didSave();
    return written.ok();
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

void XQWooStoreManager::mergeChangesOnDisk() {
    const auto saved = xq::loadSaveable(saveableKey());
    if (!saved || !saved->is_object())
        return; // nothing there (or moved aside as unreadable): nothing of another copy to keep
    const auto listJson = saved->find("wooList");
    if (listJson == saved->end() || !listJson->is_array())
        return;
    std::vector<XQWoo> theirs;
    try {
        for (const auto& record : *listJson)
            theirs.push_back(record.get<XQWoo>());
    } catch (const std::exception&) {
        return;
    }
    const auto theirForms = savedForms(theirs);
    if (theirForms == m_diskBase)
        return; // nobody else wrote since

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

    // Removed there and left as it was here: it goes here too. (Edited here: this copy keeps it.)
    for (const auto& [id, form] : base) {
        const auto here = mine.find(id);
        if (!there.count(id) && here != mine.end() && here->second == form)
            std::erase_if(m_wooList, [&](const XQWoo& woo) { return woo.id == id; });
    }
    // Added there, or edited there and left as it was here: taken as the other copy wrote it.
    std::vector<XQWoo> taken;
    std::set<std::string> seen;
    for (const XQWoo& record : theirs) {
        if (!seen.insert(record.id).second)
            continue;
        const auto was = base.find(record.id);
        const auto here = mine.find(record.id);
        const bool added = was == base.end() && here == mine.end();
        const bool edited = was != base.end() && there.at(record.id) != was->second && here != mine.end() &&
                            here->second == was->second;
        if (added || edited)
            taken.push_back(record);
    }
    m_diskBase = theirForms;
    if (taken.empty() && m_wooList.size() == before.size())
        return;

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
        // What the credential store holds for it is what it holds: the save writes none of it.
        if (!m_savedList.is_array())
            m_savedList = nlohmann::ordered_json::array();
        for (auto held = m_savedList.begin(); held != m_savedList.end();) {
            if (held->is_object() && held->value("id", std::string()) == id)
                held = m_savedList.erase(held);
            else
                ++held;
        }
        m_savedList.push_back(restored.held[i]);
        followRecord(id, isBeingEdited(id));
    }
    forgetRemovedShops(before);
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
