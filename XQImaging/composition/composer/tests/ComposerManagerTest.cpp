/*
 * Exercises the composer manager against real files in a temporary configuration home: saving,
 * announcing, restarting, named configurations and image layers loaded on a worker thread. Most
 * tests change a manager, then compare its coded form with the file on disk, or make a second
 * manager that reads the file as a restart would. A recorder attached to objectWillChange() looks
 * at the file at the moment of each announcement, which is how the order "save first, then
 * announce" is checked. Other tests put unreadable files, links, folders, pipes, failing writes or
 * numbers that are not finite in the way, and check that neither documents nor stored files are
 * lost. Making a manager sets the application name that the static operations use, so those tests
 * make one first.
 */
#include "XQComposerManager.h"
#include "XQFileWriter.h"
#include "XQImage.h"
#include "XQQueue.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cmath>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using xq::CGPoint;
using xq::CGSize;
using xq::XQComposer;
using xq::XQComposerManager;
using Layer = XQComposer::Layer;
using LayerType = Layer::LayerType;

namespace {

// The name passed to the managers and to saveablePath(); both must agree, or the tests would look
// at a file that no manager writes.
const char* const kApp = "XQComposerTest";

// A file that cannot be opened gives an empty string, the same as an empty file; where the
// difference matters, the callers check that the file exists.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// An output stream does not create folders, so the parent is made first. The stream is a temporary
// that closes at the end of its statement, so the whole text is in the file on return.
void writeFile(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Gives 0 when there is no file. The number tells one save from the next: the new file exists
// beside the old one before it is renamed over it, so two successive saves cannot share an inode,
// even when their text is the same.
ino_t inode(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Every test gets its own configuration home; the trace lines of guide computations stay out of
// the output unless the test fails.
class ComposerManager : public ::testing::Test {
protected:
    // The environment variable has to be set before saveablePath() is asked, because the path lies
    // under that folder. The folder itself is not created here, which lets a test see whether a
    // manager creates it.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        root_ = dir_.path().toStdString();
        setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
        file_ = xq::saveablePath({kApp, std::nullopt, "Default"});
    }
    // The temporary folder is deleted with the fixture, so the variable must not go on pointing at
    // it.
    void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }

    // Records each announcement: whether the saved file held the manager's state by then, and
    // whether it was a new file (each save writes a new one and renames it into place).
    struct Recorder {
        int announcements = 0;
        int savedBefore = 0;
        // The inode seen at the latest announcement. A test sets it to the current file before it
        // connects the recorder; left at 0, the file saved during preparation would pass for a new
        // one.
        ino_t last = 0;
    };
    // The slot keeps references to the manager and the recorder, so both must be alive for as long
    // as changes are made. It runs during the announcement, before the changing call returns, and
    // so sees the file as an observer would.
    void record(XQComposerManager& manager, Recorder& r) {
        QObject::connect(&manager, &XQComposerManager::objectWillChange, &manager, [this, &manager, &r] {
            ++r.announcements;
            const ino_t now = inode(file_);
            // Parsing with exceptions off turns an empty or half-written file into a discarded
            // value, which equals nothing: the announcement is then counted without its save.
            const auto saved = nlohmann::json::parse(readFile(file_), nullptr, false);
            if (now != 0 && now != r.last && saved == nlohmann::json(manager.encode()))
                ++r.savedBefore;
            r.last = now;
        });
    }

    // A manager holding one document with two layers, saved, not yet observed.
    std::unique_ptr<XQComposerManager> managerWithDocument() {
        // Assigning the list saves it, so the file exists when a test starts recording. The
        // constructor first reads whatever is already stored under this name; the assignment then
        // puts the single new document in place of any older list.
        auto manager = std::make_unique<XQComposerManager>(kApp);
        XQComposer document;
        document.layerList = {Layer(), Layer()};
        document.layerList[1].layerType = LayerType::text;
        manager->setComposerList({document});
        return manager;
    }

    // Declared before the paths built from it; its destructor removes the folder with all that the
    // test wrote.
    QTemporaryDir dir_;
    fs::path root_;
    fs::path file_;
};

} // namespace

// Constructing a manager only reads. Not even the configuration folder may appear before the first
// change.
TEST_F(ComposerManager, AFirstStartWritesNothing) {
    XQComposerManager manager(kApp);
    EXPECT_EQ(XQComposerManager::appName(), kApp);
    EXPECT_TRUE(manager.composerList().empty());
    EXPECT_FALSE(manager.selectedComposerId());
    EXPECT_FALSE(manager.selectedComposer());
    EXPECT_EQ(manager.configurationName(), "Default");
    EXPECT_FALSE(fs::exists(file_));
    EXPECT_FALSE(fs::exists(root_ / "config"));
}

// Runs each operation on a new manager and counts pairs of one save and one announcement. An
// operation that cannot find its document must cause neither, with one exception: removing a
// document announces even when the id matches nothing.
TEST_F(ComposerManager, EveryChangeIsSavedThenAnnouncedAsOftenAsItsOperationSays) {
    struct Row {
        const char* what;
        std::function<void(XQComposerManager&, const XQComposer&)> operation;
        int pairs;
    };
    // Both have ids of their own that no manager holds, so they stand for a document and a layer
    // that are not there.
    const XQComposer stranger;
    const Layer strangerLayer;
    // The counts follow from what an operation needs to find. Removing a layer, adding one and
    // selecting one need only the document, so removing an unknown layer still gives 1.
    // Duplicating and moving need the layer as well and give 0 without it. Adding a document or a
    // layer gives 2, because the append and the selection are two separate changes.
    const Row rows[] = {
        {"assign the list", [](auto& m, auto&) { m.setComposerList({}); }, 1},
        {"assign the selection", [](auto& m, auto&) { m.setSelectedComposerId("x"); }, 1},
        {"change a layer in place",
         [](auto& m, auto&) {
             m.modifyComposerList([](auto& list) { list[0].layerList[0].text.text = "in place"; });
         },
         1},
        {"new document", [](auto& m, auto&) { m.newComposer(); }, 2},
        {"remove a document", [](auto& m, auto& d) { m.remove(d); }, 1},
        {"remove a document that is not there", [&](auto& m, auto&) { m.remove(stranger); }, 1},
        {"new layer", [](auto& m, auto& d) { m.newLayer(LayerType::shape, d); }, 2},
        {"new layer, no document", [&](auto& m, auto&) { m.newLayer(LayerType::shape, stranger); }, 0},
        {"remove a layer by id", [](auto& m, auto& d) { m.remove(d.layerList[0].id, d); }, 1},
        {"remove a layer", [](auto& m, auto& d) { m.remove(d.layerList[1], d); }, 1},
        {"remove a layer that is not there", [&](auto& m, auto& d) { m.remove(strangerLayer, d); }, 1},
        {"remove a layer, no document", [&](auto& m, auto& d) { m.remove(d.layerList[0], stranger); }, 0},
        {"duplicate", [](auto& m, auto& d) { m.duplicate(d.layerList[0], d); }, 1},
        {"duplicate, no layer", [&](auto& m, auto& d) { m.duplicate(strangerLayer, d); }, 0},
        {"duplicate, no document", [&](auto& m, auto& d) { m.duplicate(d.layerList[0], stranger); }, 0},
        {"move", [](auto& m, auto& d) { m.updateOffset(d.layerList[0], d, CGSize(1, 2), CGSize(10, 10)); },
         1},
        {"move, no layer",
         [&](auto& m, auto& d) { m.updateOffset(strangerLayer, d, CGSize(1, 2), CGSize(10, 10)); }, 0},
        {"move, no document",
         [&](auto& m, auto& d) { m.updateOffset(d.layerList[0], stranger, CGSize(1, 2), CGSize(10, 10)); },
         0},
        {"select a layer", [](auto& m, auto& d) { m.setSelectedLayer(d.layerList[1], d); }, 1},
        {"clear the layer selection", [](auto& m, auto& d) { m.setSelectedLayer(std::nullopt, d); }, 1},
        {"select a layer, no document",
         [&](auto& m, auto& d) { m.setSelectedLayer(d.layerList[1], stranger); }, 0},
        {"look-ups",
         [](auto& m, auto& d) {
             // Looking up has several forms: by document, by document id, by layer and by optional
             // layer id. No id, or a document the manager does not hold, gives no index. None of
             // these may save or announce.
             EXPECT_EQ(m.index(d), 0u);
             EXPECT_EQ(m.index(std::string_view(d.id)), 0u);
             EXPECT_EQ(m.index(d.layerList[1], d), 1u);
             EXPECT_EQ(m.index(std::optional<std::string>(d.layerList[0].id), d), 0u);
             EXPECT_FALSE(m.index(std::optional<std::string>(), d));
             EXPECT_FALSE(m.index(d.layerList[0], XQComposer()));
             EXPECT_FALSE(m.selectedComposer());
         },
         0},
    };
    testing::internal::CaptureStdout();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto manager = managerWithDocument();
        // Taken as a copy, because the operation changes or removes the manager's own document,
        // and the row still needs the ids afterwards.
        const XQComposer document = manager->composerList()[0];
        Recorder r;
        // Has to come before the operation, so that the first announcement is compared with the
        // file saved during preparation.
        r.last = inode(file_);
        record(*manager, r);
        const ino_t before = inode(file_);
        row.operation(*manager, document);
        EXPECT_EQ(r.announcements, row.pairs);
        EXPECT_EQ(r.savedBefore, row.pairs); // each announcement came after its own save
        if (row.pairs == 0) {
            EXPECT_EQ(inode(file_), before); // and nothing was written
        }
        // Holds for every row, also for those that change nothing: file and memory agree at the
        // end.
        EXPECT_EQ(nlohmann::json::parse(readFile(file_)), nlohmann::json(manager->encode()));
    }
    testing::internal::GetCapturedStdout();
}

TEST_F(ComposerManager, DocumentAndLayerOperations) {
    XQComposerManager manager(kApp);
    manager.newComposer();
    ASSERT_EQ(manager.composerList().size(), 1u);
    XQComposer document = manager.composerList()[0];
    EXPECT_EQ(document.name, "Composer");
    EXPECT_EQ(document.ratio, 16.0 / 9.0);
    EXPECT_EQ(manager.selectedComposerId(), document.id);
    EXPECT_EQ(manager.selectedComposer()->id, document.id);

    // A new text layer reads "Text" and becomes the document's selected layer.
    const auto text = manager.newLayer(LayerType::text, document);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text.text, "Text");
    EXPECT_EQ(text->layerType, LayerType::text);
    EXPECT_EQ(manager.composerList()[0].selectedLayerId, text->id);
    const auto image = manager.newLayer(LayerType::image, document);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->text.text, "");
    EXPECT_EQ(image->image.type, Layer::Image::ImageType::shareApp);

    // A stale copy of the document is enough: only its id counts.
    manager.updateOffset(*text, document, CGSize(200, -80), CGSize(800, 450));
    // Both coordinates are divided by the width: 200 / 800 = 0.25 and -80 / 800 = -0.1. Dividing y
    // by the height of 450 would give about -0.18.
    EXPECT_EQ(manager.composerList()[0].layerList[0].transform.location, CGPoint(0.25, -0.1));

    // Duplicates go right after their layer, a new id on the given value.
    Layer moved = manager.composerList()[0].layerList[0];
    manager.duplicate(moved, document);
    // A copy of the list, so it has to be fetched again after every operation that is to be seen
    // in it.
    auto layers = manager.composerList()[0].layerList;
    ASSERT_EQ(layers.size(), 3u);
    EXPECT_EQ(layers[0].id, text->id);
    EXPECT_NE(layers[1].id, text->id);
    EXPECT_EQ(layers[1].transform, moved.transform);
    // Compares the whole layer after giving the expected value the new id, so the id is shown to
    // be the only difference from the layer that was handed in.
    Layer expected = moved;
    expected.id = layers[1].id;
    EXPECT_EQ(layers[1], expected);
    EXPECT_EQ(layers[2].id, image->id);
    manager.duplicate(layers[2], document);
    // The order is now text, its copy, image, and the image's copy.
    layers = manager.composerList()[0].layerList;
    ASSERT_EQ(layers.size(), 4u);
    EXPECT_EQ(layers[2].id, image->id);
    EXPECT_NE(layers[3].id, image->id);                              // the copy of the last is appended
    EXPECT_EQ(manager.composerList()[0].selectedLayerId, image->id); // selection unchanged

    manager.setSelectedLayer(std::nullopt, document);
    EXPECT_FALSE(manager.composerList()[0].selectedLayerId);
    manager.setSelectedLayer(Layer(), document); // not checked against the document
    EXPECT_TRUE(manager.composerList()[0].selectedLayerId);

    // Removes by id, so the copy of the text layer, equal in all but its id, stays: four layers
    // become three.
    manager.remove(*text, document);
    EXPECT_EQ(manager.composerList()[0].layerList.size(), 3u);
    EXPECT_FALSE(manager.index(*text, document));

    // Removing the selected document keeps the selection, which then finds nothing.
    manager.remove(document);
    EXPECT_TRUE(manager.composerList().empty());
    EXPECT_EQ(manager.selectedComposerId(), document.id);
    EXPECT_FALSE(manager.selectedComposer());
}

TEST_F(ComposerManager, ARestartRestoresListAndSelection) {
    std::string text;
    {
        XQComposerManager manager(kApp);
        manager.newComposer();
        manager.newComposer();
        manager.newLayer(LayerType::shape, manager.composerList()[0]);
        // Creating the second document left that one selected. Choosing the first, which alone has
        // a layer, lets the last check tell a restored selection from one that merely falls on the
        // newest document.
        manager.setSelectedComposerId(manager.composerList()[0].id);
        text = manager.encode().dump();
    }
    EXPECT_EQ(readFile(file_), text); // compact, keys in their order
    XQComposerManager again(kApp);
    EXPECT_EQ(again.encode().dump(), text);
    EXPECT_EQ(again.selectedComposer()->layerList.size(), 1u);
}

TEST_F(ComposerManager, TheCodedForm) {
    // An unknown key is ignored and not written back, and an absent selection stays absent in the
    // coded form.
    const auto manager = XQComposerManager::decode(
        nlohmann::json::parse(R"({"configurationName":"Other","composerList":[],"unknown":1})"));
    EXPECT_EQ(manager->configurationName(), "Other");
    EXPECT_FALSE(manager->selectedComposerId());
    EXPECT_EQ(manager->encode().dump(), R"({"configurationName":"Other","composerList":[]})");
    // Decoding also takes ordered_json, and the order of the keys does not matter.
    EXPECT_EQ(XQComposerManager::decode(
                  nlohmann::ordered_json::parse(
                      R"({"selectedComposerId":"a","composerList":[],"configurationName":"c"})"))
                  ->selectedComposerId(),
              "a");
    // In turn: each required key absent, a list that is an object, a selection that is a number, a
    // document without its fields, and a top level that is not an object.
    for (const char* bad : {R"({"configurationName":"Default"})", R"({"composerList":[]})",
                            R"({"configurationName":"Default","composerList":{}})",
                            R"({"configurationName":"Default","composerList":[],"selectedComposerId":3})",
                            R"({"configurationName":"Default","composerList":[{}]})", "[]"})
        EXPECT_THROW(XQComposerManager::decode(nlohmann::json::parse(bad)), nlohmann::json::exception) << bad;

    // Starting from a saved copy takes its documents and selection, never its name.
    writeFile(file_, R"({"configurationName":"Other","composerList":[],"selectedComposerId":"s"})");
    XQComposerManager loaded(kApp);
    // The manager keeps the name it was constructed under, so its next save goes to the file it
    // has just read and not to one named "Other".
    EXPECT_EQ(loaded.configurationName(), "Default");
    EXPECT_EQ(loaded.selectedComposerId(), "s");
}

// A single unreadable document makes the whole list unreadable. The manager starts empty, and the
// next save would then replace the good document too, unless the file had been moved away first.
TEST_F(ComposerManager, ASavedListThatNoLongerReadsIsMovedAsideNotOverwritten) {
    // One document without "shouldBeDeleted" fails the whole list.
    XQComposerManager first(kApp);
    first.newComposer();
    first.newComposer();
    auto saved = nlohmann::ordered_json::parse(readFile(file_));
    saved["composerList"][1].erase("shouldBeDeleted");
    const std::string text = saved.dump();
    writeFile(file_, text);

    testing::internal::CaptureStdout();
    XQComposerManager manager(kApp);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(manager.composerList().empty());
    EXPECT_FALSE(manager.selectedComposerId());
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_NE(out.find("could not be read"), std::string::npos) << out;

    // This is the moment at which the old text would be lost: the save creates a new
    // "Default.json", and the moved file must still hold both documents afterwards.
    manager.newComposer(); // the first save
    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(file_.parent_path()))
        if (entry.path().filename().string().starts_with("Default.json.unreadable-"))
            aside.push_back(entry.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readFile(aside[0]), text); // both documents are still there
    // A further start reads the new file with its one document and does not pick up the file that
    // was moved aside.
    EXPECT_EQ(XQComposerManager(kApp).composerList().size(), 1u);
}

// A member nobody reads still costs its tree: a saved list of 40 MiB of empty arrays took 1.5 GB
// to read. The saved list goes through the one JSON reader, whose budget is checked on the text;
// a file past it is moved aside (kept whole) and its line says which budget it passed.
TEST_F(ComposerManager, ASavedListPastTheJsonBudgetIsMovedAsideWithTheReason) {
    XQComposerManager first(kApp);
    first.newComposer();
    const std::string documents = first.encode().dump();
    // The saved list with an ignored member of `count` empty arrays.
    const auto withIgnored = [&](std::size_t count) {
        std::string text = documents.substr(0, documents.size() - 1) + R"(,"ignored":[)";
        // The first array takes 2 bytes, each later one 3 with its comma, and the ending 2, so the
        // whole text fits without growing on the way.
        text.reserve(text.size() + 3 * count + 2);
        for (std::size_t i = 0; i < count; ++i)
            text += i ? ",[]" : "[]";
        return text + "]}";
    };
    // The second case has 41943040 / 3 = 13981013 arrays, about 40 MiB of text. That is too many
    // values as well, yet the line must name the 32 MiB limit. The third has 1048576 arrays in
    // about 3 MiB, well within the size but over 1000000 values, so it reaches the other limit.
    const struct {
        const char* what;
        std::string text;
        const char* reason; // nothing: the list is read
    } cases[] = {
        {"a small ignored member", withIgnored(1000), nullptr},
        {"40 MiB of empty arrays", withIgnored((std::size_t(40) << 20) / 3), "32 MiB"},
        {"3 MiB of empty arrays", withIgnored(std::size_t(1) << 20), "1000000 values"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Empties the folder, so that a file moved aside by the case before is not taken for this
        // one's.
        fs::remove_all(file_.parent_path());
        writeFile(file_, c.text);
        testing::internal::CaptureStdout();
        XQComposerManager manager(kApp);
        const std::string out = testing::internal::GetCapturedStdout();
        // An ignored member within the budget does no harm: the document is read and nothing is
        // printed.
        if (!c.reason) {
            EXPECT_EQ(manager.composerList().size(), 1u);
            EXPECT_EQ(out, "");
            continue;
        }
        EXPECT_TRUE(manager.composerList().empty());
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
        EXPECT_NE(out.find(c.reason), std::string::npos) << out;
        EXPECT_FALSE(fs::exists(file_));
        // Kept whole beside it for a look.
        std::size_t asideSize = 0;
        // The size stays 0 when no such file is found, so the comparison after the loop fails both
        // for a lost file and for a shortened one.
        for (const auto& entry : fs::directory_iterator(file_.parent_path()))
            if (entry.path().filename().string().starts_with("Default.json.unreadable-"))
                asideSize = fs::file_size(entry.path());
        EXPECT_EQ(asideSize, c.text.size());
    }
}

// Tries application names that climb out of the folder, are absolute or are empty. Each must still
// save into exactly one folder below the configuration home.
TEST_F(ComposerManager, AnApplicationNameStaysInsideTheConfigurationFolder) {
    for (const char* name : {"../x", "..", "a/../../b", "/etc/x", ""}) {
        XQComposerManager manager(name);
        // The name is kept as it was given; only the path made from it is held inside the folder.
        EXPECT_EQ(XQComposerManager::appName(), name);
        manager.newComposer();
        const fs::path saved = xq::saveablePath({name, std::nullopt, "Default"});
        ASSERT_TRUE(fs::exists(saved)) << name;
        // Both paths are resolved before they are compared, so that ".." or a link, in the name or
        // in the temporary folder's own path, cannot make two different places look alike or one
        // place look like two.
        const fs::path home = fs::canonical(root_ / "config");
        const fs::path real = fs::canonical(saved);
        EXPECT_EQ(real.parent_path().parent_path(), home) << name << " saved at " << real;
        // Reading under the same name finds the document again. The count of 1 also shows that
        // these names do not share a file: a later name would otherwise have started with an
        // earlier one's document.
        EXPECT_EQ(XQComposerManager(name).composerList().size(), 1u) << name;
    }
    // Nothing was written beside the configuration folder.
    std::vector<std::string> beside;
    for (const auto& entry : fs::directory_iterator(root_))
        beside.push_back(entry.path().filename().string());
    EXPECT_EQ(beside, std::vector<std::string>{"config"});
}

namespace {

// Runs the work on a pool thread and keeps the main loop turning until it is done, as the
// window's thread would.
template <class T> T onWorker(std::function<T()> work) {
    // The work announces its changes on the main thread and waits for them there. If the main
    // thread simply blocked here, the two would wait for each other, so it processes events until
    // the flag is set.
    std::atomic<bool> done = false;
    T result{};
    xq::Queue::execute(xq::Queue::Priority::high, [&] {
        // The result is stored before the flag is set. The flag is atomic, so once the main thread
        // sees it as true, it also sees the finished result.
        result = work();
        done = true;
    });
    // Gives up after 20 seconds, so work that never ends is reported as a failed check instead of
    // hanging the run.
    QElapsedTimer timer;
    timer.start();
    while (!done && timer.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(done);
    return result;
}

} // namespace

TEST_F(ComposerManager, AnImageLayerFromAFileTakenIntoTheStore) {
    const fs::path png = root_ / "in" / "wide picture.png";
    fs::create_directories(png.parent_path());
    QImage picture(1200, 800, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(QString::fromStdString(png.string()), "PNG"));
    // Has the ending of a picture but not the content, so accepting files by their name alone
    // would be noticed below.
    writeFile(root_ / "in" / "notes.png", "not an image");

    xq::XQShareAppFolderStore store(root_ / "store");
    auto manager = managerWithDocument();
    const XQComposer document = manager->composerList()[0];
    Recorder r;
    r.last = inode(file_);
    record(*manager, r);

    const auto layer = onWorker<std::optional<Layer>>(
        [&] { return manager->newImageLayerAsShareApp(png, store, document); });
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->layerType, LayerType::image);
    EXPECT_EQ(layer->image.type, Layer::Image::ImageType::shareApp);
    // The picture is 1200 by 800 pixels, so width over height gives 1.5.
    EXPECT_EQ(layer->image.ratio, 1.5);
    ASSERT_TRUE(layer->image.resourceAccess.shareAppId);
    // Only the store's id may be set; a second reference would leave it open where the picture
    // comes from.
    EXPECT_FALSE(layer->image.resourceAccess.url || layer->image.resourceAccess.ingestedId);
    const auto stored = store.url(*layer->image.resourceAccess.shareAppId);
    ASSERT_TRUE(stored);
    // The store holds the file's own bytes, not a picture that was decoded and encoded again.
    EXPECT_EQ(readFile(*stored), readFile(png));
    EXPECT_EQ(manager->composerList()[0].layerList.back(), *layer);
    EXPECT_EQ(manager->composerList()[0].selectedLayerId, layer->id);
    EXPECT_EQ(r.announcements, 4);
    EXPECT_EQ(r.savedBefore, 4);

    // Nothing is taken into the store, and nothing changes, for a file that is no image, a
    // missing file or a document that is not there.
    const ino_t before = inode(file_);
    // The work runs on another thread, so each file and document is handed to it as a copy.
    for (const auto& [file, in] :
         std::vector<std::pair<fs::path, XQComposer>>{{root_ / "in" / "notes.png", document},
                                                      {root_ / "in" / "missing.png", document},
                                                      {png, XQComposer()}}) {
        EXPECT_FALSE(onWorker<std::optional<Layer>>([&, file = file, in = in] {
            return manager->newImageLayerAsShareApp(file, store, in);
        })) << file;
    }
    EXPECT_EQ(r.announcements, 4);
    EXPECT_EQ(inode(file_), before);
    // Only the first picture is in the store. The last case is a good picture for an unknown
    // document, and it must leave no file behind either.
    EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "store"), fs::directory_iterator()), 1);

    // A store that cannot take the file gives no layer either.
    writeFile(root_ / "blocked", "a file where the folder should be");
    // The store's parent is a regular file, so its folder cannot be created and taking the picture
    // fails, although picture and document are both good.
    xq::XQShareAppFolderStore blocked(root_ / "blocked" / "store");
    EXPECT_FALSE(onWorker<std::optional<Layer>>(
        [&] { return manager->newImageLayerAsShareApp(png, blocked, document); }));
    EXPECT_EQ(r.announcements, 4);
}

TEST_F(ComposerManager, AnImageLayerFromAHeifFileHasTheFilesRatio) {
    // Written with libheif through the image model's encoder: 120 × 80 pixels.
    const fs::path heic = root_ / "in" / "photo.heic";
    fs::create_directories(heic.parent_path());
    QImage picture(120, 80, QImage::Format_RGB32);
    picture.fill(Qt::darkYellow);
    // Checked with ASSERT because nothing below has a meaning without the encoded file. The 120 by
    // 80 pixels must come back as a ratio of 1.5.
    ASSERT_TRUE(xq::XQImage::fromCGImage(picture)->saveAsHEIF(heic, 0.5, false));

    xq::XQShareAppFolderStore store(root_ / "store");
    auto manager = managerWithDocument();
    const XQComposer document = manager->composerList()[0];
    const auto layer = onWorker<std::optional<Layer>>(
        [&] { return manager->newImageLayerAsShareApp(heic, store, document); });
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->image.ratio, 1.5);
    ASSERT_TRUE(layer->image.resourceAccess.shareAppId);
    EXPECT_EQ(readFile(*store.url(*layer->image.resourceAccess.shareAppId)), readFile(heic));
}

// Opening a pipe for reading normally waits until someone opens it for writing. Nobody does here,
// so the load can return only if it notices that the path is not a regular file.
TEST_F(ComposerManager, ANamedPipeGivesNoImageLayerWithoutWaitingForAWriter) {
    const fs::path fifo = root_ / "drop.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    xq::XQShareAppFolderStore store(root_ / "store");
    auto manager = managerWithDocument();
    const XQComposer document = manager->composerList()[0];
    std::atomic<bool> done = false;
    std::optional<Layer> layer;
    // Queued directly instead of through onWorker(), because this test has to step in when the
    // load hangs, while the helper would merely give up.
    xq::Queue::execute(xq::Queue::Priority::high, [&] {
        layer = manager->newImageLayerAsShareApp(fifo, store, document);
        done = true;
    });
    // A reader stuck on the pipe is set free by a writer that opens and closes it, so the test
    // fails instead of hanging; a sound reader has long returned.
    if (!QTest::qWaitFor([&] { return done.load(); }, 60000)) {
        // The writer is opened without blocking: if no reader is waiting after all, the open fails
        // at once instead of stopping the main thread on the same pipe.
        ADD_FAILURE() << "the reader waited for a writer";
        ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
        // A second wait is needed because the work still refers to this function's local variables
        // and has to end before they go away.
        EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 60000));
    }
    EXPECT_FALSE(layer);
    // The file is refused before the store is touched, so not even the store's folder exists.
    EXPECT_FALSE(fs::exists(root_ / "store"));
    EXPECT_EQ(manager->composerList()[0].layerList.size(), 2u);
}

TEST_F(ComposerManager, AMoveInAViewOfNoWidthKeepsEveryDocumentThroughARestart) {
    auto manager = managerWithDocument();
    manager->newComposer();
    manager->newComposer();
    const XQComposer document = manager->composerList()[0];
    const Layer layer = document.layerList[0];
    // Gives the layer a valid location first: the refused moves below must leave exactly this
    // value and not reset it.
    manager->updateOffset(layer, document, CGSize(200, -80), CGSize(800, 450));
    const CGPoint before = manager->composerList()[0].layerList[0].transform.location;

    struct Move {
        const char* what;
        CGSize to, in;
    };
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    // Each row divides its way to a number that is not finite: 10 / 0 is infinity, 0 / 0 is not a
    // number, and 3 / -0.0 is minus infinity. In the last two rows the width is an ordinary 800
    // and the position itself is at fault, so a test for zero width alone would not be enough.
    const Move moves[] = {
        {"zero-width view", CGSize(10, 5), CGSize(0, 450)},
        {"zero-width move in a zero-width view", CGSize(0, 0), CGSize(0, 0)},
        {"negative zero width", CGSize(3, 0), CGSize(-0.0, 10)},
        {"view width not a number", CGSize(3, 0), CGSize(nan, 10)},
        {"infinite position", CGSize(inf, 0), CGSize(800, 450)},
        {"position not a number", CGSize(1, nan), CGSize(800, 450)},
    };
    Recorder r;
    r.last = inode(file_);
    record(*manager, r);
    for (const Move& move : moves) {
        manager->updateOffset(layer, document, move.to, move.in);
        EXPECT_EQ(manager->composerList()[0].layerList[0].transform.location, before) << move.what;
    }
    EXPECT_EQ(r.announcements, 0); // nothing changed, nothing said

    // Later changes are saved; a restart finds all three documents.
    testing::internal::CaptureStdout();
    manager->newComposer();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    const std::string saved = manager->encode().dump();
    manager.reset();
    XQComposerManager again(kApp);
    // The three documents from before the moves and the one made after them.
    EXPECT_EQ(again.composerList().size(), 4u);
    EXPECT_EQ(again.encode().dump(), saved);
}

// A number no save can write never enters a document, whichever way it comes: the change is
// refused whole, and every document, those made later too, is there after a restart.
TEST_F(ComposerManager, ANumberThatIsNotFiniteNeverEntersADocument) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    using Change = std::function<void(std::vector<XQComposer>&)>;
    // Each entry tries to bring the number in by one route and returns whether it got in, so the
    // loop can expect false from all of them.
    struct Row {
        const char* what;
        std::function<bool(XQComposerManager&)> enter;
    };
    // Wraps an in-place change as a row. The change is captured by copy because the returned
    // function is called long after this one has ended.
    const auto through = [](Change change) {
        return [change](XQComposerManager& m) { return m.modifyComposerList(change); };
    };
    // Applies a change to a copy of the list, outside the manager. It supplies values that a
    // caller might hand in, while the manager's own documents stay finite.
    const auto poisoned = [](const XQComposerManager& m, const Change& change) {
        std::vector<XQComposer> list = m.composerList();
        change(list);
        return list;
    };
    const Change location = [nan](auto& list) { list[0].layerList[0].transform.location.x = nan; };
    const Change ratio = [inf](auto& list) { list[0].ratio = inf; };
    const Row rows[] = {
        {"a layer's location, in place", through(location)},
        {"a layer's opacity, in place",
         through([nan](auto& list) { list[0].layerList[1].transform.opacity = nan; })},
        {"an image's ratio, in place",
         through([inf](auto& list) { list[0].layerList[0].image.ratio = -inf; })},
        {"a text's size, in place",
         through([nan](auto& list) { list[0].layerList[1].text.font.size = nan; })},
        {"a document's ratio, in place", through(ratio)},
        {"a guide in a new document, in place", through([inf](auto& list) {
             // The number sits in a guide of a document that the change itself adds, so checking
             // only the documents that were already in the list would let it through.
             XQComposer added;
             added.guideList_.emplace_back("g", XQComposer::Guide::Orientation::vertical, inf, false);
             list.push_back(added);
         })},
        {"a whole list", [&](XQComposerManager& m) { return m.setComposerList(poisoned(m, ratio)); }},
        {"a duplicated layer",
         [&](XQComposerManager& m) {
             // The manager's own layer is finite; only the value handed in is not. A duplicate is
             // made from the handed-in value, so that value is the one to be checked.
             const XQComposer document = poisoned(m, location)[0];
             // Duplicating returns nothing, so the number of layers tells whether a copy was
             // added.
             const size_t before = m.composerList()[0].layerList.size();
             m.duplicate(document.layerList[0], document);
             return m.composerList()[0].layerList.size() != before;
         }},
    };

    auto manager = managerWithDocument();
    // Encoding throws once a bad number is inside. Turning that into text lets the comparison in
    // the loop report which row let it in, instead of ending the test with an exception.
    const auto state = [&] {
        try {
            return manager->encode().dump();
        } catch (const std::exception& e) {
            return std::string("not writable: ") + e.what();
        }
    };
    Recorder r;
    r.last = inode(file_);
    record(*manager, r);
    const std::string saved = readFile(file_);
    testing::internal::CaptureStdout();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string before = state();
        EXPECT_FALSE(row.enter(*manager));
        EXPECT_EQ(state(), before);
    }
    EXPECT_EQ(r.announcements, 0); // nothing changed, nothing said or saved
    // The recorder would miss a save without an announcement; comparing the file's bytes covers
    // that.
    EXPECT_EQ(readFile(file_), saved);

    // A finite value still enters; later documents are saved with it.
    EXPECT_TRUE(
        manager->modifyComposerList([](auto& list) { list[0].layerList[0].transform.location.x = 0.25; }));
    manager->newComposer();
    manager->newComposer();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    const std::string last = state();
    manager.reset();
    XQComposerManager again(kApp);
    // The document from the start and the two made after the refusals.
    EXPECT_EQ(again.composerList().size(), 3u);
    EXPECT_EQ(again.encode().dump(), last);
}

// Follows the saves through failing, working and failing again. The message belongs to a stretch
// of failures and not to each attempt, so it appears once per stretch.
TEST_F(ComposerManager, AFailedSaveKeepsTheLastGoodFileRetriesAndSaysSoOnce) {
    auto manager = managerWithDocument();
    const std::string good = readFile(file_);
    // A file made read-only makes every save fail and keeps the last good state.
    const auto blockSaves = [&] { ASSERT_EQ(::chmod(file_.c_str(), 0444), 0); };
    const auto allowSaves = [&] { ASSERT_EQ(::chmod(file_.c_str(), 0600), 0); };

    blockSaves();
    testing::internal::CaptureStdout();
    manager->newComposer(); // two changes, both tried, both failing: one line
    EXPECT_EQ(readFile(file_), good);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_NE(out.find("could not be saved"), std::string::npos) << out;
    EXPECT_NE(out.find(file_.string()), std::string::npos) << out;

    // The next change that can be written saves everything, the document made meanwhile too.
    allowSaves();
    testing::internal::CaptureStdout();
    manager->modifyComposerList([](auto& list) { list[0].name = "saved"; });
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // The failed saves lost nothing in memory: one later change writes the complete state, so a
    // restart finds both the first document and the one made while the file was read-only.
    EXPECT_EQ(readFile(file_), manager->encode().dump());
    EXPECT_EQ(XQComposerManager(kApp).composerList().size(), 2u);

    // A new failing stretch is said again, once.
    blockSaves();
    testing::internal::CaptureStdout();
    manager->newComposer();
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    allowSaves();
}

// A write that fails underneath (a full disk): the manager's save and a saved configuration
// both fail, and the files keep what they held.
TEST_F(ComposerManager, AFailedWriteKeepsTheSavedFilesWhole) {
    auto manager = managerWithDocument();
    const std::string good = readFile(file_);
    // Stored while writing still works, with one document in it. The manager gets a second one
    // below, so a write that went through in spite of the fault would change the file's text.
    ASSERT_TRUE(manager->saveConfiguration("Kept"));
    const fs::path configuration = xq::saveablePath({kApp, std::nullopt, "Kept"});
    const std::string kept = readFile(configuration);
    // The first hook stands in for the write call and reports a full disk each time it is called.
    // The hooks are not part of a manager, so they must be reset before other code writes files.
    xq::setFileWriteFaultsForTesting({[](int, const void*, size_t) -> ssize_t {
                                          errno = ENOSPC;
                                          return -1;
                                      },
                                      {}});
    testing::internal::CaptureStdout();
    manager->newComposer();
    const bool saved = manager->saveConfiguration("Kept");
    const std::string out = testing::internal::GetCapturedStdout();
    xq::setFileWriteFaultsForTesting({});
    EXPECT_FALSE(saved);
    EXPECT_NE(out.find("could not be saved"), std::string::npos) << out;
    EXPECT_EQ(readFile(file_), good);
    EXPECT_EQ(readFile(configuration), kept);
}

TEST_F(ComposerManager, SavedConfigurations) {
    XQComposerManager manager(kApp);
    EXPECT_TRUE(XQComposerManager::configurations().empty());
    // The manager exists, but it has saved nothing yet, so even "Default" cannot be loaded.
    EXPECT_FALSE(XQComposerManager::load());
    manager.newComposer();
    manager.newLayer(LayerType::text, manager.composerList()[0]);

    // Saved under other names; the manager itself goes on saving under "Default".
    EXPECT_TRUE(manager.saveConfiguration("Spring"));
    EXPECT_TRUE(manager.saveConfiguration("with space ü.v2"));
    manager.newComposer();
    // "Default" is listed because the manager's own changes are saved there. The names are the
    // file names without their ending, and a space, a letter outside ASCII and a dot all come back
    // unchanged.
    EXPECT_EQ(XQComposerManager::configurations(),
              (std::vector<std::string>{"Default", "Spring", "with space ü.v2"}));
    const auto spring = XQComposerManager::load("Spring");
    ASSERT_TRUE(spring);
    EXPECT_EQ(spring->configurationName(), "Spring");
    // Still one document: the second was made after "Spring" was stored and went only to
    // "Default".
    EXPECT_EQ(spring->composerList().size(), 1u);
    EXPECT_EQ(spring->selectedComposerId(), manager.composerList()[0].id);
    EXPECT_EQ(nlohmann::json(spring->composerList()[0]), nlohmann::json(manager.composerList()[0]));
    const auto loaded = XQComposerManager::load();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->configurationName(), "Default");
    EXPECT_EQ(loaded->encode().dump(), manager.encode().dump());
    // A loaded manager saves back where it came from.
    spring->newComposer();
    // One document as stored, and the one just added through the loaded manager.
    EXPECT_EQ(XQComposerManager::load("Spring")->composerList().size(), 2u);
    EXPECT_EQ(XQComposerManager::load()->composerList().size(), 2u);

    // Names that would leave the folder are refused by every operation, and nothing is written.
    writeFile(root_ / "config" / "x.json", R"({"configurationName":"x","composerList":[]})");
    for (const char* name : {"../x", "..", ".", "", "a/b", "/etc/passwd", "../../x"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(manager.saveConfiguration(name));
        EXPECT_FALSE(XQComposerManager::load(name));
        EXPECT_FALSE(XQComposerManager::deleteConfiguration(name));
    }
    EXPECT_TRUE(fs::exists(root_ / "config" / "x.json"));
    EXPECT_EQ(XQComposerManager::configurations().size(), 3u);

    // A stored configuration that no longer reads is moved aside, not listed, not loaded.
    const fs::path broken = xq::saveablePath({kApp, std::nullopt, "Broken"});
    writeFile(broken, R"({"configurationName":"Broken","composerList":[{}]})");
    // The listing goes by file names and does not open the files, so the broken one counts as the
    // fourth until a load has tried to read it.
    EXPECT_EQ(XQComposerManager::configurations().size(), 4u);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(XQComposerManager::load("Broken"));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("could not be read"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(broken));
    EXPECT_EQ(XQComposerManager::configurations(),
              (std::vector<std::string>{"Default", "Spring", "with space ü.v2"}));
    size_t aside = 0;
    for (const auto& entry : fs::directory_iterator(broken.parent_path()))
        aside += entry.path().filename().string().starts_with("Broken.json.unreadable-") ? 1 : 0;
    EXPECT_EQ(aside, 1u);

    // Deleting: once, then there is nothing left to delete.
    EXPECT_TRUE(XQComposerManager::deleteConfiguration("Spring"));
    // The return value says whether something was deleted, so the second call for the same name
    // gives false.
    EXPECT_FALSE(XQComposerManager::deleteConfiguration("Spring"));
    EXPECT_FALSE(XQComposerManager::load("Spring"));
    EXPECT_EQ(XQComposerManager::configurations(), (std::vector<std::string>{"Default", "with space ü.v2"}));
}

TEST_F(ComposerManager, DeletingAConfigurationThatIsALinkKeepsWhatItPointsTo) {
    XQComposerManager manager(kApp);
    manager.newComposer();
    const fs::path elsewhere = root_ / "elsewhere.json";
    writeFile(elsewhere, "the user's file");
    // The folder for the link exists because the new document above has already been saved.
    fs::create_symlink(elsewhere, xq::saveablePath({kApp, std::nullopt, "Linked"}));
    // Deleting removes the link itself; the file it points to lies outside the configuration
    // folder and keeps its text.
    EXPECT_TRUE(XQComposerManager::deleteConfiguration("Linked"));
    EXPECT_EQ(readFile(elsewhere), "the user's file");
}

// A save writes a regular file only: a link is followed to the file it ends at, which is replaced
// and keeps its mode; whatever else holds the file's name (a link to nothing or to a folder, a
// folder) is refused and left as it was, and nothing behind it is written.
TEST_F(ComposerManager, ASaveWritesThroughALinkToAFileAndIntoNothingElse) {
    enum class Holder { linkToAFile, linkToNothing, linkToAFolder, folder };
    struct Row {
        const char* what;
        Holder holder;
        // The two ways report a failure differently: saveConfiguration returns false, while a save
        // after a change has no return value and prints a line.
        bool asConfiguration; // saveConfiguration, or the manager's own save after a change
    };
    const Row rows[] = {
        {"a link to a file, saved as a configuration", Holder::linkToAFile, true},
        {"a link to a file, saved after a change", Holder::linkToAFile, false},
        {"a link to nothing, saved as a configuration", Holder::linkToNothing, true},
        {"a link to nothing, saved after a change", Holder::linkToNothing, false},
        {"a link to a folder, saved as a configuration", Holder::linkToAFolder, true},
        {"a folder, saved as a configuration", Holder::folder, true},
        {"a folder, saved after a change", Holder::folder, false},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row uses a name of its own, so the links and folders set up for one row are not in
        // the way of the next.
        const std::string name = "Held " + std::to_string(n++);
        const fs::path file = xq::saveablePath({kApp, std::nullopt, name});
        const fs::path target = root_ / ("target " + name);
        // Links cannot be created in a folder that does not exist, and in the first row no manager
        // has saved yet.
        fs::create_directories(file.parent_path());
        switch (row.holder) {
        case Holder::linkToAFile:
            writeFile(target, "the user's file");
            // A mode other than the 0600 of a new file, so the check after the save can tell a
            // kept mode from a newly set one.
            ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
            fs::create_symlink(target, file);
            break;
        case Holder::linkToNothing:
            fs::create_symlink(target, file);
            break;
        case Holder::linkToAFolder:
            fs::create_directories(target);
            fs::create_directory_symlink(target, file);
            break;
        case Holder::folder:
            fs::create_directories(file);
            break;
        }

        XQComposerManager manager(kApp);
        testing::internal::CaptureStdout();
        const bool written = row.holder == Holder::linkToAFile;
        if (row.asConfiguration) {
            manager.newComposer();
            EXPECT_EQ(manager.saveConfiguration(name), written);
        } else {
            // Only changes where later saves go and saves nothing itself; the new document on the
            // next line causes the save that meets the link or folder.
            manager.setConfigurationName(name);
            manager.newComposer();
        }
        const std::string out = testing::internal::GetCapturedStdout();
        // The printed line is expected in one combination only: the manager's own save, refused. A
        // refused configuration is told through the return value alone, and the save to "Default"
        // made by the new document succeeds in those rows.
        EXPECT_EQ(out.find("could not be saved") != std::string::npos, !row.asConfiguration && !written)
            << out;

        switch (row.holder) {
        case Holder::linkToAFile: {
            // The link has to remain a link: renaming the new file over the link's own name would
            // save the data but cut the link.
            EXPECT_TRUE(fs::is_symlink(file));
            EXPECT_NE(readFile(target), "the user's file");
            ASSERT_TRUE(XQComposerManager::load(name));
            // Compared with the manager and not with a fixed number, because rows that save to
            // "Default" leave their documents there and the next row's manager starts with them.
            EXPECT_EQ(XQComposerManager::load(name)->composerList().size(), manager.composerList().size());
            struct stat st {};
            ASSERT_EQ(::stat(target.c_str(), &st), 0);
            // The mask drops the bits that give the file type and keeps the permission bits.
            EXPECT_EQ(st.st_mode & 07777, 0644u);
            break;
        }
        case Holder::linkToNothing:
            EXPECT_TRUE(fs::is_symlink(file));
            // Looks at the path without following links, so anything created there, even another
            // link, would be found.
            EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
            break;
        case Holder::linkToAFolder:
            EXPECT_TRUE(fs::is_symlink(file));
            EXPECT_TRUE(fs::is_empty(target));
            break;
        case Holder::folder:
            EXPECT_TRUE(fs::is_directory(fs::symlink_status(file)));
            EXPECT_TRUE(fs::is_empty(file));
            break;
        }
        // Nothing was left beside it either: no partial write lingers in the folder.
        for (const auto& entry : fs::directory_iterator(file.parent_path()))
            EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
    }

    // A regular file of its own is replaced whole and keeps its mode.
    XQComposerManager manager(kApp);
    manager.newComposer();
    const fs::path own = xq::saveablePath({kApp, std::nullopt, "Own"});
    // The old text is not JSON. Saving replaces the file without reading it, so that does not
    // matter.
    writeFile(own, "an earlier save");
    ASSERT_EQ(::chmod(own.c_str(), 0644), 0);
    EXPECT_TRUE(manager.saveConfiguration("Own"));
    EXPECT_FALSE(fs::is_symlink(own));
    struct stat st {};
    ASSERT_EQ(::stat(own.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(XQComposerManager::load("Own")->composerList().size(), manager.composerList().size());
}
