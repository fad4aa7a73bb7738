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

using Form = nlohmann::ordered_json;

// The first form of each id counts, as everywhere in the list.
std::map<std::string, Form> byId(const std::vector<std::pair<std::string, Form>>& forms) {
    std::map<std::string, Form> map;
    for (const auto& [id, form] : forms)
        map.emplace(id, form);
    return map;
}

// A field of a saved record, by its member; null where the record has none (no WordPress pair).
Form member(const Form& form, const std::string& name) {
    const auto it = form.find(name);
    return it == form.end() ? Form() : *it;
}

void setMember(Form& form, const std::string& name, const Form& value) {
    if (value.is_null())
        form.erase(name);
    else
        form[name] = value;
}

// The fields the saved records have between them (the id is the record's, no field).
std::set<std::string> fieldNames(std::initializer_list<const Form*> forms) {
    std::set<std::string> names;
    for (const Form* form : forms)
        if (form->is_object())
            for (const auto& item : form->items())
                if (item.key() != "id")
                    names.insert(item.key());
    return names;
}

XQWoo recordOf(const Form& form) {
    return nlohmann::json::parse(form.dump()).get<XQWoo>();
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

        // What the file holds, for telling what another copy changed in it later; the overruled
        // changes it tells of stay in it for the copies that made them.
        m_diskBase = savedForms(loaded.list);
        readOverruled(*saved);
        m_lastForms = m_diskBase;
        // Secrets the file carries inline leave it only once the credential store keeps them for
        // good; till then they stay in it as they are. The others come from the credential store,
        // off the window's thread when it is a keyring: the window does not wait for them (nor for
        // a prompt the keyring puts up).
        // A list written before secrets were bound: its shops take what was kept for their ids.
        if (!saved->contains("secretsBound"))
            m_secrets.takeUnboundFor(loaded.list);
        if (const auto arrived = m_secrets.read(loaded.list)) {
            XQShopSecretsLedger::fillSecrets(loaded.list, *arrived);
            // A list saved before the secrets moved out still carries them; now that the
            // credential store keeps them, the file loses them.
            loaded.saveAgain = arrived->saveAgain;
        } else {
            for (const auto& woo : loaded.list)
                loaded.awaitingSecrets.insert(woo.id);
        }
        // The removals of secrets an earlier run could not make are made now, if the store answers.
        m_secrets.takeRemovals(saved->value("secretsToRemove", nlohmann::json()));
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
    if (!m_overruled.empty() || !m_overruledHere.empty()) {
        nlohmann::ordered_json notes = nlohmann::ordered_json::array();
        for (const auto* from : {&m_overruled, &m_overruledHere})
            for (const Overruled& note : *from)
                notes.push_back({{"id", note.id}, {"field", note.field}, {"value", note.value}});
        json["overruled"] = std::move(notes);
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
    {
        QLockFile lock(lockPath(m_path));
        if (lockWithin(lock, lockWait)) {
            // Shops the merge brought in come with their secrets from the credential store; those
            // it dropped are noted for the removal of theirs. It comes before the secrets go, so
            // that a shop's secrets go under the id the shop keeps.
            Merging merging = this->merge(list, currentStoreId);
            saved.merge = std::move(merging.merge);
            if (const auto arrived = m_secrets.merged(merging.secrets))
                XQShopSecretsLedger::fillSecrets(list, *arrived);
            else if (saved.merge)
                for (const XQWoo& record : merging.secrets.unread)
                    saved.merge->awaitingSecrets.insert(record.id);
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
        // The fields this copy changed are on disk as it wrote them: another copy that saves its
        // own change of one over them, not having read them, tells this copy so in the file.
        const auto onDisk = byId(m_diskBase);
        for (const auto& [id, fields] : m_changedOver) {
            const auto form = onDisk.find(id);
            if (form == onDisk.end()) {
                m_ownWritten.erase(id);
                continue;
            }
            for (const auto& [field, at] : fields)
                if (!field.empty())
                    m_ownWritten[id][field] = member(form->second, field);
        }
        m_changedOver.clear();
        // The overruled changes this copy told of are the file's now.
        m_overruled.insert(m_overruled.end(), m_overruledHere.begin(), m_overruledHere.end());
        m_overruledHere.clear();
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
        forms.emplace_back(list[i].id, json[i]);
    return forms;
}

void XQShopListFile::noteOwnChanges(const std::vector<XQWoo>& list) {
    const auto forms = savedForms(list);
    if (forms == m_lastForms)
        return;
    const auto now = byId(forms);
    const auto last = byId(m_lastForms);
    std::optional<FileVersion> version;
    const auto changed = [&](const std::string& id, const std::string& field) {
        if (!version)
            version = fileVersion(m_path);
        m_changedOver[id][field] = *version;
    };
    for (const auto& [id, form] : now) {
        const auto was = last.find(id);
        if (was == last.end()) {
            changed(id, "");
            continue;
        }
        for (const auto& name : fieldNames({&form, &was->second}))
            if (member(form, name) != member(was->second, name))
                changed(id, name);
    }
    for (const auto& [id, form] : last)
        if (!now.count(id))
            changed(id, "");
    m_lastForms = forms;
}

XQShopListFile::Merging XQShopListFile::merge(std::vector<XQWoo>& list,
                                              std::optional<std::string>& currentStoreId) {
    Merging merging;
    // Under the lock nobody writes: this is the state of the file read here.
    const FileVersion version = fileVersion(m_path);
    const auto saved = xq::loadSaveable(m_key);
    if (!saved || !saved->is_object())
        return merging; // nothing there (or moved aside as unreadable): nothing of another copy to keep
    const auto savedList = saved->find("wooList");
    if (savedList == saved->end() || !savedList->is_array())
        return merging;
    std::vector<XQWoo> theirs;
    try {
        for (const auto& record : *savedList)
            theirs.push_back(record.get<XQWoo>());
    } catch (const std::exception&) {
        return merging;
    }
    // Removals of secrets the other copy could not make yet are this copy's to make too.
    merging.secrets.removals = saved->value("secretsToRemove", nlohmann::json());
    // So are the overruled changes it tells of: the write keeps those not this copy's.
    readOverruled(*saved);
    const auto theirForms = savedForms(theirs);
    if (theirForms == m_diskBase)
        return merging; // nobody else wrote since

    Merge merge{list, {}, {}, false, {}, {}, {}, {}};
    using Ledger = XQShopSecretsLedger;
    // A secret typed in this copy and not yet handed over (its change is in no saved form) goes with
    // the merged record while that keeps the address and key this copy's has, whatever else the
    // other copy changed; else it goes nowhere, and the owner says so.
    const auto keepTyped = [&](const XQWoo& mine, XQWoo& result) {
        const bool sameShop = Ledger::bindingOf(mine) == Ledger::bindingOf(result);
        bool left = false;
        for (const auto kind : xq::shopSecretKinds) {
            if (!m_secrets.typedHere(mine, kind))
                continue;
            if (std::string* secret = xq::shopSecretOf(result, kind); sameShop && secret)
                *secret = *xq::shopSecretOf(mine, kind);
            else
                left = true;
        }
        if (left)
            merge.typedSecretsLeft.push_back(mine.id);
    };
    renameClashingAdditions(list, theirs, currentStoreId, merge);
    for (const auto& [from, to] : merge.renamed)
        merging.secrets.renamedFrom.push_back(from);
    const auto base = byId(m_diskBase);
    const auto there = byId(theirForms);
    const auto mine = byId(savedForms(list));
    // Where both copies changed a field, the newer change counts: the other copy's when the file
    // was written after this copy's last change of the field (the file is then another one than
    // this copy saw at that change), else this copy's. Of a record as a whole (""), after every
    // change this copy made to it.
    const auto newerThere = [&](const std::string& id, const std::string& field) {
        const auto record = m_changedOver.find(id);
        if (record == m_changedOver.end())
            return false;
        if (field.empty())
            return std::all_of(record->second.begin(), record->second.end(),
                               [&](const auto& change) { return !(change.second == version); });
        const auto change = record->second.find(field);
        return change != record->second.end() && !(change->second == version);
    };

    // Removed there. Left as it was here, or changed here before the removal: it goes here too.
    // Changed here after it: this copy keeps it, and with it its secrets, which the other copy
    // took out of the credential store.
    for (const auto& [id, form] : base) {
        const auto here = mine.find(id);
        if (there.count(id) || here == mine.end())
            continue;
        if (here->second == form || newerThere(id, "")) {
            // A secret typed for it here goes with it.
            if (const auto removed =
                    std::find_if(list.begin(), list.end(), [&](const XQWoo& woo) { return woo.id == id; });
                removed != list.end() &&
                std::any_of(xq::shopSecretKinds.begin(), xq::shopSecretKinds.end(),
                            [&](auto kind) { return m_secrets.typedHere(*removed, kind); }))
                merge.typedSecretsOfRemoved.push_back(removed->title);
            std::erase_if(list, [&](const XQWoo& woo) { return woo.id == id; });
            m_changedOver.erase(id);
        } else {
            merging.secrets.keptOverRemoval.push_back(id);
        }
    }
    // Added there, or edited there: taken as the other copy wrote it where this copy left it as it
    // was (or removed it before that edit); field by field where both changed it. A record whose
    // address or key is not this copy's reads its secrets anew, bound to them.
    std::vector<XQWoo> taken;
    std::vector<XQWoo>& unread = merging.secrets.unread;
    std::set<std::string> seen;
    for (const XQWoo& record : theirs) {
        if (!seen.insert(record.id).second)
            continue;
        const auto was = base.find(record.id);
        const auto here = mine.find(record.id);
        const Form& theirForm = there.at(record.id);
        const bool added = was == base.end() && here == mine.end();
        const bool editedThere = was != base.end() && theirForm != was->second;
        const bool unchangedHere = here != mine.end() && was != base.end() && here->second == was->second;
        // A field this copy wrote and left as it was since, which the other copy changed: where the
        // other copy's file says it saved its own change over this copy's, unread, this copy's
        // change was overruled.
        std::vector<std::string> overruled;
        if (editedThere && here != mine.end()) {
            const auto own = m_ownWritten.find(record.id);
            for (const auto& name : fieldNames({&was->second, &theirForm, &here->second})) {
                const Form b = member(was->second, name);
                if (member(here->second, name) != b || member(theirForm, name) == b ||
                    own == m_ownWritten.end() || !own->second.count(name) || own->second.at(name) != b)
                    continue;
                const auto note =
                    std::find_if(m_overruled.begin(), m_overruled.end(), [&](const Overruled& o) {
                        return o.id == record.id && o.field == name && o.value == b;
                    });
                if (note != m_overruled.end()) {
                    overruled.push_back(name);
                    m_overruled.erase(note);
                }
            }
        }
        if (!overruled.empty() && unchangedHere)
            merge.overruled.emplace_back(record.id, overruled);
        if (added || (editedThere && (unchangedHere || (here == mine.end() && newerThere(record.id, ""))))) {
            // Read anew, bound to the record as the other copy wrote it; a secret this copy typed for
            // the same address and key stays in the list (the answer fills only empty secrets).
            XQWoo result = record;
            if (const auto current = std::find_if(list.begin(), list.end(),
                                                  [&](const XQWoo& woo) { return woo.id == record.id; });
                here != mine.end() && current != list.end())
                keepTyped(*current, result);
            taken.push_back(result);
            unread.push_back(record);
            m_changedOver.erase(record.id);
            continue;
        }
        if (!editedThere || here == mine.end())
            continue;

        // Changed in both copies: each field as the copy that changed it last has it.
        Form merged = theirForm;
        auto& changes = m_changedOver[record.id];
        for (const auto& name : fieldNames({&was->second, &theirForm, &here->second})) {
            const Form b = member(was->second, name), t = member(theirForm, name),
                       m = member(here->second, name);
            if (t == m || m == b)
                continue;
            if (t != b && newerThere(record.id, name)) {
                // Both changed it, the other copy later: its change stays, this copy's gives way.
                overruled.push_back(name);
                changes.erase(name);
                continue;
            }
            setMember(merged, name, m);
            // Both changed it, this copy later: its change stays, and the file tells the other copy.
            if (t != b) {
                const Overruled note{record.id, name, t};
                const auto same = [&](const Overruled& o) {
                    return o.id == note.id && o.field == note.field && o.value == note.value;
                };
                if (std::none_of(m_overruled.begin(), m_overruled.end(), same) &&
                    std::none_of(m_overruledHere.begin(), m_overruledHere.end(), same))
                    m_overruledHere.push_back(note);
            }
        }
        if (changes.empty())
            m_changedOver.erase(record.id);
        if (!overruled.empty())
            merge.overruled.emplace_back(record.id, std::move(overruled));

        const auto current =
            std::find_if(list.begin(), list.end(), [&](const XQWoo& woo) { return woo.id == record.id; });
        XQWoo result = XQWoo::placeholder();
        try {
            result = recordOf(merged);
        } catch (const std::exception&) {
            continue;
        }
        // The other copy moved the shop to an address or key the merged record leaves: what it kept
        // under them is kept for nothing.
        try {
            if (Ledger::bindingOf(record) != Ledger::bindingOf(result) &&
                Ledger::bindingOf(record) != Ledger::bindingOf(recordOf(was->second)))
                merging.secrets.leftThere.emplace_back(record.id, Ledger::bindingOf(record));
        } catch (const std::exception&) {
        }
        if (current == list.end() || savedForms({result}) == savedForms({*current}))
            continue; // nothing of the other copy's: this copy's record stands
        // A secret goes only with the address and key it was typed with: this copy's while the
        // merged record has its address and key, the other copy's inline ones while it has theirs,
        // else none until they are read.
        const XQWoo& secretsFrom =
            Ledger::bindingOf(result) == Ledger::bindingOf(*current) ? *current : record;
        const bool ours = &secretsFrom == &*current;
        if (!ours) {
            XQWoo unbound = result;
            keepTyped(*current, unbound);
        }
        for (const auto kind : xq::shopSecretKinds)
            if (std::string* secret = xq::shopSecretOf(result, kind)) {
                const std::string* from = xq::shopSecretOf(secretsFrom, kind);
                *secret = from && Ledger::bindingOf(secretsFrom) == Ledger::bindingOf(result) ? *from : "";
            }
        taken.push_back(result);
        if (!ours)
            unread.push_back(result);
    }
    for (const XQWoo& record : unread)
        if (const auto was = base.find(record.id); was != base.end())
            try {
                merging.secrets.bases[record.id] = Ledger::bindingOf(recordOf(was->second));
            } catch (const std::exception&) {
            }
    m_diskBase = theirForms;
    // What this copy wrote and the file no longer holds so is another copy's now.
    for (auto own = m_ownWritten.begin(); own != m_ownWritten.end();) {
        const auto form = there.find(own->first);
        if (form != there.end())
            std::erase_if(own->second, [&](const auto& field) {
                return member(form->second, field.first) != field.second;
            });
        own = form == there.end() || own->second.empty() ? m_ownWritten.erase(own) : std::next(own);
    }
    // A selected shop the list no longer holds is selected no more.
    if (currentStoreId && !listed(list, *currentStoreId) &&
        std::none_of(taken.begin(), taken.end(),
                     [&](const XQWoo& woo) { return woo.id == *currentStoreId; })) {
        currentStoreId.reset();
        merge.selectionChanged = true;
    }
    if (taken.empty() && list.size() == merge.before.size() && merge.renamed.empty() &&
        !merge.selectionChanged && merge.overruled.empty())
        return merging;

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
        merge.taken.push_back(record.id);
    }
    // The notes of shops no longer listed, and of changes the field holds again, go.
    std::erase_if(m_overruled, [&](const Overruled& note) {
        const auto at =
            std::find_if(list.begin(), list.end(), [&](const XQWoo& woo) { return woo.id == note.id; });
        return at == list.end() || member(savedForms({*at}).front().second, note.field) == note.value;
    });
    // What came in is not this copy's change.
    m_lastForms = savedForms(list);
    merging.merge = std::move(merge);
    return merging;
}

void XQShopListFile::readOverruled(const nlohmann::json& saved) {
    m_overruled.clear();
    const auto notes = saved.find("overruled");
    if (notes == saved.end() || !notes->is_array())
        return;
    for (const auto& note : *notes) {
        if (!note.is_object())
            continue;
        const auto id = note.find("id"), field = note.find("field"), value = note.find("value");
        if (id == note.end() || !id->is_string() || field == note.end() || !field->is_string() ||
            value == note.end() || field->get<std::string>().empty() || field->get<std::string>().size() > 64)
            continue;
        m_overruled.push_back({id->get<std::string>(), field->get<std::string>(),
                               nlohmann::ordered_json::parse(value->dump())});
    }
    if (m_overruled.size() > maxOverruled)
        m_overruled.erase(m_overruled.begin(), m_overruled.end() - long(maxOverruled));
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
