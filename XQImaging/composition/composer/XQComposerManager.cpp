/*
 * Keeps the list of composer documents and the selected id, and saves them after every change.
 * Saved state comes in through decodeSaved, either for the app's own record in the public
 * constructor or for a named configuration in load. Changes to the list or selection end in
 * didChange, which saves first and then announces the change on the main thread. Observers may
 * alter the list at that moment, so pointers into it must be looked up again afterwards. The app
 * name is shared by the whole process and is part of every storage key, so a manager must be
 * constructed with it before the named configurations are used.
 */
#include "XQComposerManager.h"

#include "XQFolders.h"
#include "XQId.h"
#include "XQImage.h"
#include "XQMain.h"
#include "XQText.h"

#include <QPointer>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace xq {

namespace {

// A static inside a function is built at first use, so the mutex is ready even for a caller that
// runs during static initialisation.
std::mutex& appNameMutex() {
    static std::mutex m;
    return m;
}
// Use the returned reference only while holding appNameMutex().
std::string& appNameStorage() {
    static std::string name;
    return name;
}

// Whether the value has a coded form: a number that is not finite has none.
template <class T> bool writable(const T& value) {
    try {
        // Runs the real conversion and throws the result away, so the answer follows the same
        // checks a save would meet. The cost is a full encoding of the value.
        nlohmann::ordered_json json = value;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool writable(const std::vector<XQComposer>& list) {
    return std::all_of(list.begin(), list.end(), [](const XQComposer& c) { return writable(c); });
}

} // namespace

std::string XQComposerManager::appName() {
    std::lock_guard lock(appNameMutex());
    // The copy is made before the lock is released, so the caller's text stays unaffected by a
    // later change of name.
    return appNameStorage();
}

// Neither sets the app name nor reads anything saved; it gives an empty manager for decodeSaved to
// fill.
XQComposerManager::XQComposerManager(DecodeTag, QObject* parent) : QObject(parent) {}

XQComposerManager::XQComposerManager(const std::string& appName, QObject* parent) : QObject(parent) {
    {
        // The name must be stored before saveableKey() is called below, which reads it back. The
        // lock has to end with this block, because appName() takes the same mutex and std::mutex
        // cannot be locked twice by one thread.
        std::lock_guard lock(appNameMutex());
        appNameStorage() = appName;
    }
    // Decoding goes into a scratch manager and only the list and the selection are taken over, so
    // a failed read leaves this one empty and a stored configuration name does not replace its
    // own.
    XQComposerManager saved(DecodeTag{}, nullptr);
    if (decodeSaved(saveableKey(), saved)) {
        m_composerList = std::move(saved.m_composerList);
        m_selectedComposerId = std::move(saved.m_selectedComposerId);
    }
}

// Returns false both when nothing is saved and when it cannot be read. In the second case the
// target may already carry the stored name, so callers pass an object they discard on failure.
bool XQComposerManager::decodeSaved(const SaveableKey& key, XQComposerManager& into) {
    auto json = loadSaveable(key);
    if (!json)
        return false;
    try {
        into.decodeFields(*json);
        return true;
    } catch (const std::exception&) {
        // One document that no longer reads fails the whole list. Left in place, the first
        // change would overwrite every document in it: move it aside and start empty.
        moveSaveableAside(key);
        return false;
    }
}

bool XQComposerManager::isConfigurationName(const std::string& name) {
    return isPlainFileName(name);
}

std::unique_ptr<XQComposerManager> XQComposerManager::load(const std::string& configurationName) {
    if (!isConfigurationName(configurationName))
        return nullptr;
    std::unique_ptr<XQComposerManager> manager(new XQComposerManager(DecodeTag{}, nullptr));
    if (!decodeSaved(SaveableKey{appName(), subSettings(), configurationName}, *manager))
        return nullptr;
    // The name asked for wins over the one stored in the record, so later saves go back to the key
    // it was loaded from.
    manager->m_configurationName = configurationName;
    return manager;
}

bool XQComposerManager::saveConfiguration(const std::string& withName) const {
    if (!isConfigurationName(withName))
        return false;
    nlohmann::ordered_json json;
    try {
        json = encode();
    } catch (const std::exception&) {
        return false;
    }
    // Replaces the value encode() wrote; ordered_json keeps the key in its first place. The
    // manager's own name does not change, so its later saves still go to its own key.
    json["configurationName"] = withName;
    // Through the one writer of saved files: only a regular file is replaced, a link or anything
    // else in its place is refused and left as it is, and a failed write keeps the old file.
    return saveSaveable(SaveableKey{appName(), subSettings(), withName}, json);
}

std::vector<std::string> XQComposerManager::configurations() {
    std::vector<std::string> names = saveableConfigurationNames(appName(), subSettings());
    // Drops names that load and deleteConfiguration would refuse, so each name listed here can be
    // passed to them.
    std::erase_if(names, [](const std::string& name) { return !isConfigurationName(name); });
    return names;
}

bool XQComposerManager::deleteConfiguration(const std::string& withName) {
    return isConfigurationName(withName) && deleteSaveable(SaveableKey{appName(), subSettings(), withName});
}

template <class Json> void XQComposerManager::decodeFields(const Json& json) {
    if (!json.is_object())
        throw nlohmann::json::type_error::create(
            302, "type must be object, but is " + std::string(json.type_name()), &json);
    const Json& name = json.at("configurationName");
    if (!name.is_string())
        throw nlohmann::json::type_error::create(302, "configurationName: type must be string", &name);
    const Json& list = json.at("composerList");
    if (!list.is_array())
        throw nlohmann::json::type_error::create(302, "composerList: type must be array", &list);
    // The selection is held in a local until all three kinds have been checked, so a wrong kind
    // throws before any member is changed. A bad document inside the list can still throw later,
    // after the name is set.
    std::optional<std::string> selected;
    if (const auto it = json.find("selectedComposerId"); it != json.end() && !it->is_null()) {
        if (!it->is_string())
            throw nlohmann::json::type_error::create(302, "selectedComposerId: type must be string", &*it);
        selected = it->template get<std::string>();
    }
    m_configurationName = name.template get<std::string>();
    m_composerList = list.template get<std::vector<XQComposer>>();
    m_selectedComposerId = std::move(selected);
}

// The template body lives in this source file, so both JSON forms are instantiated here for
// callers elsewhere to link to.
template void XQComposerManager::decodeFields(const nlohmann::json&);
template void XQComposerManager::decodeFields(const nlohmann::ordered_json&);

// Throws if any document holds a number that cannot be written; save() and saveConfiguration()
// turn that into false.
nlohmann::ordered_json XQComposerManager::encode() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["configurationName"] = m_configurationName;
    json["composerList"] = m_composerList;
    if (m_selectedComposerId)
        json["selectedComposerId"] = *m_selectedComposerId;
    return json;
}

SaveableKey XQComposerManager::saveableKey() const {
    return SaveableKey{appName(), subSettings(), m_configurationName};
}

bool XQComposerManager::save() const {
    nlohmann::ordered_json json;
    try {
        json = encode();
    } catch (const std::exception&) {
        return false; // what was saved before stays
    }
    return saveSaveable(saveableKey(), json);
}

void XQComposerManager::didChange() {
    // The flag limits the message to one for each run of failures: three failed saves in a row
    // print one line, and after a save that works the next failure prints again.
    if (save()) {
        m_saveFailing = false;
    } else if (!m_saveFailing) {
        m_saveFailing = true;
        std::printf("Composer documents could not be saved to %s; the last saved state stays there, "
                    "and the next change tries again.\n",
                    saveablePath(saveableKey()).c_str());
        std::fflush(stdout);
    }
    // QPointer becomes null when the object is destroyed, so the block does nothing if the manager
    // has gone before it runs.
    QPointer<XQComposerManager> self(this);
    XMain::sync([self] {
        if (self)
            emit self->objectWillChange();
    });
}

bool XQComposerManager::setComposerList(std::vector<XQComposer> list) {
    // Checked before the list is taken, as one unwritable document would make every later save
    // fail. True means the list was accepted, not that the save reached the disk.
    if (!writable(list))
        return false;
    m_composerList = std::move(list);
    didChange();
    return true;
}

bool XQComposerManager::modifyComposerList(const std::function<void(std::vector<XQComposer>&)>& change) {
    // The callback works on a copy, so if it throws or leaves a number that cannot be written, the
    // current list stays untouched.
    std::vector<XQComposer> changed = m_composerList;
    if (change)
        change(changed);
    if (!writable(changed))
        return false;
    m_composerList = std::move(changed);
    didChange();
    return true;
}

void XQComposerManager::setSelectedComposerId(std::optional<std::string> id) {
    m_selectedComposerId = std::move(id);
    didChange();
}

std::optional<XQComposer> XQComposerManager::selectedComposer() const {
    if (!m_selectedComposerId)
        return std::nullopt;
    // The stored id may name no document in the list, since the setter does not check it; the
    // result is then none. Otherwise the caller gets a copy, and changing it does not change the
    // list.
    if (const auto i = index(*m_selectedComposerId))
        return m_composerList[*i];
    return std::nullopt;
}

std::optional<size_t> XQComposerManager::index(std::string_view ofComposerWithId) const {
    return indexOfElementWithId(m_composerList, ofComposerWithId);
}

std::optional<size_t> XQComposerManager::index(const XQComposer& of) const {
    return index(std::string_view(of.id));
}

std::optional<size_t> XQComposerManager::index(const std::optional<std::string>& ofLayerWithId,
                                               const XQComposer& of) const {
    // Only the id of the passed document is used: the layer is looked up in the stored document,
    // whose layers may differ from those in the caller's copy.
    const auto i = index(of);
    if (!i || !ofLayerWithId)
        return std::nullopt;
    return indexOfElementWithId(m_composerList[*i].layerList, *ofLayerWithId);
}

std::optional<size_t> XQComposerManager::index(const Layer& ofLayer, const XQComposer& of) const {
    return index(std::optional<std::string>(ofLayer.id), of);
}

// The pointer goes into m_composerList and is invalid once the list grows, shrinks or is replaced,
// which observers can do during didChange().
XQComposer* XQComposerManager::find(const XQComposer& composer) {
    const auto i = index(composer);
    return i ? &m_composerList[*i] : nullptr;
}

void XQComposerManager::newComposer() {
    XQComposer composer;
    // Copied before the move below, which leaves composer.id in an unspecified state.
    const std::string id = composer.id;
    m_composerList.push_back(std::move(composer));
    // Observers are told twice: first with the document in the list, then with it selected.
    didChange();
    setSelectedComposerId(id);
}

void XQComposerManager::remove(const XQComposer& composer) {
    removeElement(m_composerList, composer);
    didChange();
}

std::optional<XQComposerManager::Layer> XQComposerManager::newLayer(LayerType ofType, const XQComposer& in) {
    XQComposer* composer = find(in);
    if (!composer)
        return std::nullopt;
    Layer layer;
    layer.layerType = ofType;
    if (ofType == LayerType::text)
        layer.text.text = "Text";
    // A copy is stored because the local layer is still needed for its id and as the result; later
    // changes to the stored layer do not show in what is returned.
    composer->layerList.push_back(layer);
    didChange();
    // The announcement ran observers that may have changed the list: look the document up again.
    if (XQComposer* again = find(in)) {
        again->selectedLayerId = layer.id;
        didChange();
    }
    return layer;
}

void XQComposerManager::remove(std::string_view layerWithId, const XQComposer& from) {
    XQComposer* composer = find(from);
    if (!composer)
        return;
    removeElementWithId(composer->layerList, layerWithId);
    didChange();
}

void XQComposerManager::remove(const Layer& layer, const XQComposer& from) {
    remove(std::string_view(layer.id), from);
}

std::optional<XQComposerManager::Layer>
XQComposerManager::newImageLayerAsShareApp(const std::filesystem::path& file, XQShareApp& shareApp,
                                           const XQComposer& in) {
    // Read as the image model reads any file (every format it knows, through the reader that
    // never waits on a named pipe), with its limits on what a file may claim.
    const XQImage::Ptr image = XQImage::fromUrl(file, false);
    if (!image)
        return std::nullopt;
    const CGSize size = image->size();
    // Written as a negated test so that NaN fails too. It also keeps zero out of the division
    // below, where 1920 by 1080 gives a ratio of about 1.78.
    if (!(size.width > 0 && size.height > 0))
        return std::nullopt;

    bool present = false;
    // The document is looked for before the file is ingested, so a missing one adds nothing to the
    // share app. The lookup runs on the main thread, where the layer changes are made as well.
    XMain::sync([&] { present = index(in).has_value(); });
    if (!present)
        return std::nullopt;

    const auto storeId = shareApp.ingestAndGetId(file, false, {});
    if (!storeId)
        return std::nullopt;

    // The layer changes run on the main thread in one go, so no change made there meanwhile
    // falls between them.
    std::optional<Layer> result;
    XMain::sync([&] {
        const auto layer = newLayer(LayerType::image, in);
        if (!layer)
            return;
        // Finds the document and layer again by id on every call, because each didChange() may
        // move or remove them. The lambda hides the member of the same name, hence this->find
        // inside it.
        const auto find = [&]() -> Layer* {
            XQComposer* composer = this->find(in);
            if (!composer)
                return nullptr;
            const auto i = indexOfElementWithId(composer->layerList, layer->id);
            return i ? &composer->layerList[*i] : nullptr;
        };
        Layer* stored = find();
        if (!stored)
            return;
        stored->image.resourceAccess.shareAppId = *storeId;
        didChange();
        stored = find();
        if (!stored)
            return;
        stored->image.ratio = size.width / size.height;
        didChange();
        // Returns the layer as stored after all announcements, including what observers changed;
        // if they removed it, the result stays empty.
        if ((stored = find()))
            result = *stored;
    });
    return result;
}

void XQComposerManager::duplicate(const Layer& layer, const XQComposer& of) {
    XQComposer* composer = find(of);
    if (!composer)
        return;
    const auto i = indexOfElementWithId(composer->layerList, layer.id);
    if (!i)
        return;
    Layer copy = layer;
    copy.id = XQId::newId();
    if (!writable(copy))
        return; // the caller's value holds a number no save could write
    // The place comes from the stored list but the content from the caller's layer. A layer at
    // index 1 of three gets its copy at index 2, and the old third layer moves to index 3.
    composer->layerList.insert(composer->layerList.begin() + std::ptrdiff_t(*i + 1), std::move(copy));
    didChange();
}

void XQComposerManager::updateOffset(const Layer& forLayer, const XQComposer& of, CGSize to, CGSize in) {
    XQComposer* composer = find(of);
    if (!composer)
        return;
    const auto i = indexOfElementWithId(composer->layerList, forLayer.id);
    if (!i)
        return;
    // The divisor is guarded here, at the one place a location is computed from a view: a view
    // of zero width would store an infinity that no save can write.
    const CGPoint location(to.width / in.width, to.height / in.width);
    if (!std::isfinite(location.x) || !std::isfinite(location.y))
        return;
    composer->layerList[*i].transform.location = location;
    didChange();
}

void XQComposerManager::setSelectedLayer(const std::optional<Layer>& to, const XQComposer& of) {
    XQComposer* composer = find(of);
    if (!composer)
        return;
    // Passing none clears the selection. The id is stored without checking that the document has
    // such a layer.
    composer->selectedLayerId = to ? std::optional<std::string>(to->id) : std::nullopt;
    didChange();
}

} // namespace xq
