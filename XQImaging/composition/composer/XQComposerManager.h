#pragma once

#include "XQComposer.h"
#include "XQSaveable.h"
#include "XQShareApp.h"

#include <QObject>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace xq {

// The host application's composer documents and which of them is selected. Every write to the
// list or the selection is saved at once (under the application name, no sub-settings, the
// configuration "Default") and then announced on the main thread through objectWillChange():
// observers are told after the change and after the save. A caller off the main thread waits for
// the announcement to have run.
//
// Operations given a document or a layer use only its id: they find the manager's own copy and
// change that, so a caller may hold a stale copy. A document or layer that is not there changes
// nothing and gives nothing.
//
// No lock: use a manager from one thread at a time, normally the main one.
class XQComposerManager : public QObject {
    Q_OBJECT

public:
    using Layer = XQComposer::Layer;
    using LayerType = XQComposer::Layer::LayerType;

    // The manager saved under `appName`, or an empty one. The application name becomes the one
    // every manager saves under. A saved list that no longer reads is moved aside (one line on
    // standard output says where), so the first save cannot erase it; the manager then starts
    // empty. Nothing is saved or announced here.
    explicit XQComposerManager(const std::string& appName, QObject* parent = nullptr);

    // A manager from its coded form: "configurationName" and "composerList" required,
    // "selectedComposerId" optional. Throws nlohmann's error on a missing or malformed key.
    template <class Json> static std::unique_ptr<XQComposerManager> decode(const Json& json);
    // The coded form, keys in order; throws when a document holds a number JSON cannot write.
    nlohmann::ordered_json encode() const;

    // The name every manager saves under; "" until the first manager is made.
    static std::string appName();

    // Saved configurations under appName(). A configuration name must be a plain file name (not
    // "", "." or "..", no '/'): any other is refused, so no name reaches outside the folder.

    // The manager stored under that configuration name, or none when nothing is stored there or
    // the name is refused. Its configurationName is that name, so its saves go back there. A
    // stored file that no longer reads is moved aside (one line on standard output says where)
    // and gives none. Nothing is saved or announced.
    static std::unique_ptr<XQComposerManager> load(const std::string& configurationName = "Default");
    // Stores the documents and the selection under that configuration name too (its
    // "configurationName" is that name); the manager goes on saving under its own. False when the
    // name is refused or nothing could be written. Every save goes through the one writer
    // (xq::writeWholeFile): a new file is private (mode 0600), a replaced one keeps its mode, a
    // link is followed to the file it ends at, and a name held by a folder, a link to nothing or
    // anything but a regular file is refused and left as it is.
    bool saveConfiguration(const std::string& withName) const;
    // The stored configuration names, sorted.
    static std::vector<std::string> configurations();
    // Deletes the stored configuration; false when the name is refused or nothing was stored.
    static bool deleteConfiguration(const std::string& withName);
    static std::optional<std::string> subSettings() { return std::nullopt; }

    const std::string& configurationName() const { return m_configurationName; }
    void setConfigurationName(std::string name) { m_configurationName = std::move(name); }

    // Every value enters the documents through the operations below, and none lets in a number
    // that is not finite (which no save could write): a change that would is refused whole, and
    // the documents stay as they were, neither saved nor announced. So every document saved
    // stays saved, and every later change is saved with it.
    const std::vector<XQComposer>& composerList() const { return m_composerList; }
    // Replaces the list; false (nothing changed) when a document in it holds such a number.
    bool setComposerList(std::vector<XQComposer> list);
    // Changes the list in place (a layer of a document, say), then saves and announces once. The
    // change is made on a copy and taken over only when every document can still be written;
    // false (nothing changed) otherwise.
    bool modifyComposerList(const std::function<void(std::vector<XQComposer>&)>& change);

    const std::optional<std::string>& selectedComposerId() const { return m_selectedComposerId; }
    void setSelectedComposerId(std::optional<std::string> id);

    // A copy of the selected document; none when there is no selection or no document has it.
    std::optional<XQComposer> selectedComposer() const;

    std::optional<size_t> index(std::string_view ofComposerWithId) const;
    std::optional<size_t> index(const XQComposer& of) const;
    std::optional<size_t> index(const std::optional<std::string>& ofLayerWithId, const XQComposer& of) const;
    std::optional<size_t> index(const Layer& ofLayer, const XQComposer& of) const;

    // Appends a new document (one announcement) and selects it (a second one).
    void newComposer();
    // Removes the document with that id; one announcement, also when there was none. The
    // selection stays as it was.
    void remove(const XQComposer& composer);

    // Appends a default layer of that kind (a text layer reads "Text"), then makes it the
    // document's selected layer: two announcements. The new layer, or none without the document.
    std::optional<Layer> newLayer(LayerType ofType, const XQComposer& in);
    // Removes the layer with that id: one announcement when the document is there.
    void remove(std::string_view layerWithId, const XQComposer& from);
    void remove(const Layer& layer, const XQComposer& from);

    // A blocking call for a worker thread: loads the file as an XQImage (any format it reads,
    // HEIF included; a named pipe or other non-file gives none at once), takes the file into the
    // share-app store there, then on the main thread adds an image layer holding the store's id
    // and the image's pixel ratio (four announcements). None when the file is not a readable
    // image, the store cannot take it, or the document (or the new layer) is gone by then. Never
    // call it from a worker the main thread waits for.
    std::optional<Layer> newImageLayerAsShareApp(const std::filesystem::path& file, XQShareApp& shareApp,
                                                 const XQComposer& in);

    // Inserts a copy of the layer with a new id right after it; one announcement. A layer value
    // holding a number that is not finite changes nothing.
    void duplicate(const Layer& layer, const XQComposer& of);
    // Stores the layer's location from a pixel position of its centre (from the document's
    // centre) in a view of that size: both coordinates divided by the width. No snapping here.
    // A position that gives no finite location (a view of zero width, say) changes nothing and
    // is neither saved nor announced: no infinity or NaN ever enters a document.
    void updateOffset(const Layer& forLayer, const XQComposer& of, CGSize to, CGSize in);
    // Selects the layer in the document, or clears its selection; one announcement.
    void setSelectedLayer(const std::optional<Layer>& to, const XQComposer& of);

    // Writes the coded form under the manager's names now; false when it could not be written
    // (the stored file then keeps the last state that could be written).
    bool save() const;

signals:
    void objectWillChange();

private:
    struct DecodeTag {};
    XQComposerManager(DecodeTag, QObject* parent);
    template <class Json> void decodeFields(const Json& json);

    SaveableKey saveableKey() const;
    // Save, then announce on the main thread (waiting for it when called elsewhere). A save that
    // fails (the file's name held by a link, a full disk) is said once on standard output; every
    // later change tries again, and the first one that saves ends the failing stretch.
    void didChange();
    static bool isConfigurationName(const std::string& name);
    static bool decodeSaved(const SaveableKey& key, XQComposerManager& into);
    XQComposer* find(const XQComposer& composer);

    std::string m_configurationName = "Default";
    std::vector<XQComposer> m_composerList;
    std::optional<std::string> m_selectedComposerId;
    bool m_saveFailing = false;
};

template <class Json> std::unique_ptr<XQComposerManager> XQComposerManager::decode(const Json& json) {
    std::unique_ptr<XQComposerManager> manager(new XQComposerManager(DecodeTag{}, nullptr));
    manager->decodeFields(json);
    return manager;
}

} // namespace xq
