// The product editor against the local test shop: prefill, image drop, create, update, and a
// save the shop refuses.

#include "FocusWalk.h"
#include "TestShop.h"
#include "XQImageCache.h"
#include "XQQueue.h"
#include "XQUICapsuleButton.h"
#include "XQUICaptionText.h"
#include "XQUINumberControl.h"
#include "XQUISegmentedBar.h"
#include "XQUISheetCheck.h"
#include "XQUISwitch.h"
#include "XQUITextField.h"
#include "XQWooProductEditorView.h"
#include "XQWooRequest.h"
#include "XQWooStore.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

using xq::testshop::Fault;
using xq::testshop::Json;
using xq::testshop::Route;

namespace {

// How long a wait for the shop or a worker may last before the test fails. The waits end as soon
// as their condition holds; only a sanitizer build on a machine whose cores are all busy comes near.
constexpr int kPatience = 60000;

// Runs the JSON through the type's own conversion, so a key a test leaves out gets the value that
// conversion gives it. A test can therefore state just the keys it is about.
XQWooProduct product(const Json& json) {
    return json.get<XQWooProduct>();
}

// One row of the prefill table: json goes in, the other members are what must come out. The price
// is expected both in the form and in the text of its field. The status is the form's raw value,
// while barShows is the segment that stands for it; the two differ for "pending". manageStock also
// says whether the quantity control is to be seen, and a row without imageUrl expects the
// placeholder in the well.
struct PrefillCase {
    const char* what;
    Json json;
    QString price;
    bool isVirtual;
    QString status;
    QString barShows;
    bool manageStock;
    int64_t stockQuantity;
    std::optional<int64_t> imageId;
    std::optional<std::string> imageUrl;
};

TEST(ProductEditorPrefill, TakesEachFieldFromTheProduct) {
    // Has no price, status or stock key, so a row that adds none of them shows what the editor
    // falls back to: an empty price, "publish", unmanaged stock and a quantity of 0.
    const Json base{{"id", 17}, {"name", "Brushes"}, {"images", Json::array()}};
    // Works on a copy, so rows do not influence each other. update() replaces whole top-level
    // keys: the "images" of a row takes the place of the empty array instead of being appended to
    // it.
    auto with = [&](Json extra) {
        Json j = base;
        j.update(extra);
        return j;
    };
    // A quantity in the product is enough to turn stock management on: 7 with manage_stock false
    // gives true and 7, while manage_stock true without a quantity gives true and 0. Of two images
    // the first one counts, so ids 5 and 6 give 5. The regular price goes before the price:
    // "12.50" and "9.00" give "12.50".
    const std::vector<PrefillCase> cases = {
        {"regular price wins", with({{"regular_price", "12.50"}, {"price", "9.00"}}), "12.50", false,
         "publish", "Published", false, 0, std::nullopt, std::nullopt},
        {"price without regular price", with({{"price", "9.00"}, {"status", "draft"}}), "9.00", false,
         "draft", "Draft", false, 0, std::nullopt, std::nullopt},
        {"no price at all, pending shows Draft", with({{"status", "pending"}, {"virtual", true}}), "", true,
         "pending", "Draft", false, 0, std::nullopt, std::nullopt},
        {"stock quantity whatever manage_stock says", with({{"stock_quantity", 7}, {"manage_stock", false}}),
         "", false, "publish", "Published", true, 7, std::nullopt, std::nullopt},
        {"managed stock without quantity", with({{"manage_stock", true}}), "", false, "publish", "Published",
         true, 0, std::nullopt, std::nullopt},
        {"image with id and source",
         with({{"images",
                Json::array({Json{{"id", 5}, {"src", "http://127.0.0.1:1/a.png"}}, Json{{"id", 6}}})}}),
         "", false, "publish", "Published", false, 0, 5, "http://127.0.0.1:1/a.png"},
        {"image id without source", with({{"images", Json::array({Json{{"id", 8}}})}}), "", false, "publish",
         "Published", false, 0, 8, std::nullopt},
    };
    // The editor cannot be built without a store. This one has an empty base address, because the
    // fields under test come from the product handed to the editor and not from a shop.
    XQWoo offline("s", "S", "", "ck", "cs", std::nullopt, std::nullopt);
    auto store = XQWooStore::create(offline);
    for (const PrefillCase& c : cases) {
        SCOPED_TRACE(c.what);
        XQWooProductEditorView editor(store, product(c.json));
        editor.loadEditingProduct();
        const auto& form = editor.form();
        EXPECT_EQ(editor.titleText(), "Edit Product");
        EXPECT_EQ(form.name, "Brushes");
        EXPECT_EQ(form.price, c.price);
        EXPECT_EQ(editor.priceField()->lineEdit()->text(), c.price);
        EXPECT_EQ(form.isVirtual, c.isVirtual);
        EXPECT_EQ(form.status, c.status);
        // Checked apart from form.status because the bar has no segment of its own for "pending":
        // it shows Draft while the form keeps "pending", which is what a later save of an
        // untouched status sends.
        EXPECT_TRUE(editor.statusBar()->isSelected(c.barShows));
        EXPECT_EQ(form.manageStock, c.manageStock);
        EXPECT_EQ(form.stockQuantity, c.stockQuantity);
        // The editor is never shown in this test, so isVisible() would be false for every row.
        // isVisibleTo() asks instead whether the control would be seen once the editor is.
        EXPECT_EQ(editor.quantityControl()->isVisibleTo(&editor), c.manageStock);
        EXPECT_EQ(form.existingImageId, c.imageId);
        EXPECT_EQ(form.existingImageUrl, c.imageUrl);
        // With an address the well may be loading or may have failed already, depending on how
        // fast the fetch ends, so its content is compared just for the rows without one. An image
        // id alone, such as 8, still leaves the placeholder.
        if (!c.imageUrl) {
            EXPECT_EQ(editor.imageWell()->content(), XQWooProductImageWell::Content::placeholder);
        }
    }
    // The picture's fetch runs on the pool: it ends before the program does, not during its exit.
    EXPECT_TRUE(xq::Queue::waitForIdle(60000));
}

TEST(ProductEditorPrefill, AnEmptyFormCreatesAndWaitsForATitle) {
    XQWoo offline("s", "S", "", "ck", "cs", std::nullopt, std::nullopt);
    XQWooProductEditorView editor(XQWooStore::create(offline), std::nullopt);
    editor.loadEditingProduct();
    EXPECT_EQ(editor.titleText(), "Create Product");
    EXPECT_EQ(editor.form().status, "publish");
    EXPECT_TRUE(editor.statusBar()->isSelected("Published"));
    EXPECT_FALSE(editor.quantityControl()->isVisibleTo(&editor));
    EXPECT_EQ(editor.imageWell()->content(), XQWooProductImageWell::Content::placeholder);
    EXPECT_FALSE(editor.isSaveEnabled());
    QTest::keyClicks(editor.nameField()->lineEdit(), "  ");
    // Typing alone leaves the text waiting for the field's pause. commit() hands it over at once,
    // so the check of the Save button does not depend on timing.
    editor.nameField()->commit();
    EXPECT_TRUE(editor.isSaveEnabled()); // blanks count as a name
}

// On a small screen, at a larger scale or with the desktop's text larger, the sheet stays within
// the screen's free area: its form scrolls and Cancel and Save stay in view below it. The product
// manages its stock, so the form shows every row; with the lines under its fields and the save's
// failure showing a long reason, each shows all its lines.
TEST(ProductEditorSize, TheSheetFitsSmallScreensWithItsButtonsInView) {
    const QString longReason = QStringLiteral(
        "“12,5,0” is no price the shop takes: type it as 12,50 or 12.50, with no more than two places "
        "after the decimal point and no other characters.");
    XQWoo offline("s", "S", "", "ck", "cs", std::nullopt, std::nullopt);
    const std::shared_ptr<XQWooStore> store = XQWooStore::create(offline);
    const XQWooProduct stocked = product(Json{{"id", 17},
                                              {"name", "Brushes"},
                                              {"images", Json::array()},
                                              {"manage_stock", true},
                                              {"stock_quantity", 12}});
    // The callback builds a new editor for every combination it is called with, so no size, text
    // or message carries over from one to the next. An empty list means that everything fitted;
    // otherwise the faults are printed one to a line.
    const QStringList faults =
        XQUISheetCheck::atEveryTextSizeAndScreen([&](const XQUISheetCheck::Screen& screen) {
            XQWooProductEditorView editor(store, stocked);
            editor.loadEditingProduct();
            EXPECT_TRUE(editor.quantityControl()->isVisibleTo(&editor));
            // Must come before the faults are looked for: the long reason makes the messages wrap
            // over several lines, and it is with that extra height that the form has to scroll
            // rather than push the buttons out.
            XQUISheetCheck::showEveryMessage(&editor, longReason);
            return XQUISheetCheck::faults(&editor, screen.available, XQUISheetCheck::frame,
                                          {editor.cancelButton(), editor.saveButton()},
                                          qobject_cast<QAbstractScrollArea*>(editor.formArea()));
        });
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

// Gives a test its own running shop with one product, number 17, a store that has finished loading
// it, and a PNG on disk together with its bytes. The tests count on this start: one product in the
// store's list, no media in the shop and an empty request log. googletest builds a new fixture for
// each test, so nothing one test changes reaches the next.
class ProductEditorShop : public ::testing::Test {
protected:
    // The order matters. The shop needs its credentials and its product before the store is
    // created, since the wait below is for the store's first load. The log is cleared last, so a
    // test finds none of that loading in it. A failed ASSERT here keeps the test body from running
    // on a half-built fixture.
    void SetUp() override {
        ASSERT_TRUE(shop.start());
        // The key pair and the user with password set here are repeated word for word in the XQWoo
        // below. Change them in both places, or the shop and the store no longer agree.
        shop.setCredentials("ck_test", "cs_test");
        shop.setWordPressUser("editor", "abcd efgh ijkl mnop");
        shop.addProduct(
            Json{{"id", 17},
                 {"name", "Seventeen"},
                 {"regular_price", "4.00"},
                 {"images", Json::array({Json{{"id", 3}, {"src", shop.baseUrl() + "/none.png"}}})}});
        store = XQWooStore::create(XQWoo("shop-1", "Test shop", shop.baseUrl(), "ck_test", "cs_test",
                                         std::string("editor"), std::string("abcd efgh ijkl mnop")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return store->status() == XQWooStore::Status::done; }, kPatience));
        ASSERT_TRUE(dir.isValid());
        // The size of 8 by 6 is checked again where a dropped file is read back, so it must change
        // there too.
        QImage image(8, 6, QImage::Format_ARGB32);
        image.fill(QColor(200, 40, 40, 128));
        pngPath = dir.filePath("red.png");
        ASSERT_TRUE(image.save(pngPath));
        QFile file(pngPath);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The encoded bytes are read back from the file instead of being taken from the image.
        // Tests compare the form and the upload with them byte for byte, which shows that the
        // editor passes the file on without encoding it anew.
        pngBytes = file.readAll();
        shop.clearRequests();
    }
    // A request the shop still holds would keep its worker busy, so the holds go first; otherwise
    // the wait for the pool would use up its ten seconds. The events handled last bring what the
    // workers posted to this thread while the store still exists.
    void TearDown() override {
        shop.releaseAll();
        xq::Queue::waitForIdle(10000);
        QCoreApplication::processEvents();
    }

    // A drop of these files on the well, as the window system delivers it.
    static void drop(XQWooProductEditorView& editor, const QList<QUrl>& urls) {
        // The mime data and the event live on the stack, and the event is handled before this
        // returns. The picture itself is read on the pool afterwards, so a caller has to wait for
        // the form's newImageData before it relies on the drop.
        QMimeData mime;
        mime.setUrls(urls);
        QWidget* well = editor.imageWell();
        QDropEvent event(QPointF(well->width() / 2.0, well->height() / 2.0), Qt::CopyAction, &mime,
                         Qt::LeftButton, Qt::NoModifier);
        // Straight to the widget: the application only routes drops that its drag manager started.
        static_cast<QObject*>(well)->event(&event);
    }

    // Clicks Save and runs the event loop until the editor reports the end of the save. True means
    // that it was accepted. False covers a refusal as well as 15 seconds without an answer, so
    // tests that expect false go on to check the failure text, which tells the two apart.
    static bool saveAndWait(XQWooProductEditorView& editor) {
        bool finished = false, accepted = false;
        // Connected before the click, so a save that ends during the click itself is not missed.
        auto c = QObject::connect(&editor, &XQWooProductEditorView::saveFinished, [&](bool ok) {
            finished = true;
            accepted = ok;
        });
        QTest::mouseClick(editor.saveButton(), Qt::LeftButton);
        bool done = QTest::qWaitFor([&] { return finished; }, 15000);
        // The lambda refers to local variables of this function. Left connected, a save that ends
        // after the wait ran out would write into variables that no longer exist.
        QObject::disconnect(c);
        return done && accepted;
    }

    // Leaves out the GETs, since the store and the pictures read from the shop at moments a test
    // does not control. What remains has a fixed order and count, so tests can address entries by
    // index.
    std::vector<xq::testshop::RecordedRequest> writes() const {
        std::vector<xq::testshop::RecordedRequest> out;
        for (auto& r : shop.requests())
            if (r.method != "GET")
                out.push_back(r);
        return out;
    }

    // Declared before the store, so it is destroyed after it: the store never outlives the shop it
    // talks to.
    xq::testshop::TestShop shop;
    std::shared_ptr<XQWooStore> store;
    QTemporaryDir dir;
    QString pngPath;
    QByteArray pngBytes;
};

TEST_F(ProductEditorShop, ADroppedPngIsUploadedFirstThenTheProductIsCreated) {
    XQWooProductEditorView editor(store, std::nullopt);
    editor.show();
    QFile text(dir.filePath("notes.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture");
    text.close();
    drop(editor, {QUrl::fromLocalFile(text.fileName())});
    // A drop that is ignored leaves no state to wait for, so the loop just runs for a short while
    // before the form is looked at.
    QTest::qWait(50);
    EXPECT_FALSE(editor.form().newImageData.has_value()); // a text file changes nothing

    // The picture is taken although a file that is none comes with it: after the drop the form
    // holds the bytes and the name of the PNG.
    drop(editor, {QUrl::fromLocalFile(pngPath), QUrl::fromLocalFile(text.fileName())});
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor.form().newImageData.has_value(); }, kPatience));
    EXPECT_EQ(*editor.form().newImageData, pngBytes);
    EXPECT_EQ(editor.form().newImageFilename, "red.png");
    EXPECT_EQ(editor.imageWell()->content(), XQWooProductImageWell::Content::newImage);

    QTest::keyClicks(editor.nameField()->lineEdit(), "New brush");
    QTest::keyClicks(editor.priceField()->lineEdit(), "3,50");
    editor.nameField()->commit();
    editor.priceField()->commit();
    ASSERT_TRUE(saveAndWait(editor));
    EXPECT_EQ(editor.result(), QDialog::Accepted);
    EXPECT_FALSE(editor.isVisible());

    auto log = writes();
    // The upload has to come first because the product names its picture by the id the shop gives
    // out for the upload. The check of images[0] below ties the two requests together.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].method, "POST");
    EXPECT_EQ(log[0].target, "/wp-json/wp/v2/media");
    EXPECT_EQ(log[0].header("Content-Type"), "image/jpeg");
    EXPECT_NE(log[0].header("Content-Disposition").find("red.png"), std::string::npos);
    EXPECT_EQ(QByteArray::fromStdString(log[0].body), pngBytes);
    EXPECT_EQ(log[1].method, "POST");
    // rfind with position 0 looks at the start of the string and nowhere else, so this means
    // "begins with" and lets a query string follow the path.
    EXPECT_EQ(log[1].target.rfind("/wp-json/wc/v3/products", 0), 0u);
    Json sent = Json::parse(log[1].body);
    EXPECT_EQ(sent["name"], "New brush");
    EXPECT_EQ(sent["regular_price"], "3.5"); // the window's decimal comma, as the shop writes it
    EXPECT_EQ(sent["status"], "publish");
    EXPECT_FALSE(sent.contains("stock_quantity"));
    int64_t mediaId = shop.media().back()["id"].get<int64_t>();
    EXPECT_EQ(sent["images"][0]["id"], mediaId);
    // The store's list may change after the save has reported its end, hence a wait instead of a
    // plain check. The list starts with product 17, so the new one makes two and stands at the
    // back.
    ASSERT_TRUE(QTest::qWaitFor([&] { return store->productList().size() == 2; }, kPatience));
    EXPECT_EQ(store->productList().back().name, "New brush");
}

// Texts pasted into the editor's one-line fields: what the shop stored is what each field showed.
// The title, a person's words, keeps its blanks, inner ones included; the price goes without the
// blanks and the line break of a spreadsheet's cell.
TEST_F(ProductEditorShop, PastedTextsAreStoredAsTheFieldsShowThem) {
    struct Case {
        const char* name;
        QString title, price;
        std::string storedName, storedPrice;
    };
    // A run of line breaks becomes one blank: the four characters between "First" and "Second"
    // leave a single one. A tab becomes a blank too, but the two blanks typed in "Two  spaces"
    // stay two. In the price the outer blanks, tabs and breaks go, then the comma is read as the
    // decimal sign and closing zeros drop: "3,50" and a line break end as "3.5".
    const Case cases[] = {
        {"two lines", "Blue\nMug", "3,50\n", "Blue Mug", "3.5"},
        {"a tab and inner blanks", "Two  spaces\tinside", " 12\r\n", "Two  spaces inside", "12"},
        {"paragraphs", "First\r\n\r\nSecond", "\t7,5", "First Second", "7.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XQWooProductEditorView editor(store, std::nullopt);
        editor.show();
        editor.activateWindow();
        // setFocus() gives a field the keyboard only in the active window, so the paste below
        // waits for that.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
        for (const auto& [field, text] :
             {std::pair{editor.nameField(), c.title}, std::pair{editor.priceField(), c.price}}) {
            QGuiApplication::clipboard()->setText(text);
            field->lineEdit()->setFocus();
            field->lineEdit()->selectAll();
            QTest::keyClick(field->lineEdit(), Qt::Key_V, Qt::ControlModifier);
            field->commit();
        }
        EXPECT_EQ(editor.nameField()->lineEdit()->text().toStdString(), c.storedName);
        // The shop lives through the whole loop and keeps the products of earlier rows. The count
        // is therefore relative: 1 grows to 2 in the first row, 2 to 3 in the second and 3 to 4 in
        // the last.
        const size_t before = shop.products().size();
        ASSERT_TRUE(saveAndWait(editor));
        const Json products = shop.products();
        ASSERT_EQ(products.size(), before + 1);
        // Searched by name instead of by position. The three stored names differ, so a hit belongs
        // to this row, and a title stored in another form finds nothing and prints the whole list.
        const auto stored = std::find_if(products.begin(), products.end(), [&](const Json& product) {
            return product.value("name", std::string()) == c.storedName;
        });
        ASSERT_NE(stored, products.end()) << products.dump();
        EXPECT_EQ(stored->value("regular_price", std::string()), c.storedPrice);
    }
}

// The editor opened over the window takes the keyboard at once, in its title.
TEST_F(ProductEditorShop, TheSheetTakesTheFocusInItsTitleWhenItShows) {
    QWidget window;
    auto* other = new QLineEdit(&window);
    window.resize(800, 600);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Gives the keyboard to the window behind first, so the sheet has to take it away from another
    // field. The end of the loop restores the same state for the second round.
    other->setFocus();
    for (const std::optional<XQWooProduct>& product :
         {std::optional<XQWooProduct>(), std::optional<XQWooProduct>(store->productList().front())}) {
        SCOPED_TRACE(product ? "Edit" : "+ Product");
        // The sheet deletes itself once it is closed, so it is held by a QPointer. The wait after
        // Escape relies on that pointer turning null.
        QPointer<XQWooProductEditorView> editor = XQWooProductEditorView::open(&window, store, product);
        ASSERT_TRUE(editor);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return QApplication::activeWindow() == editor.data(); }, kPatience));
        EXPECT_EQ(QApplication::focusWidget(), editor->nameField()->lineEdit());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return editor.isNull(); }, kPatience));
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        other->setFocus();
    }
}

// A quantity typed and Save clicked at once (the click leaves the focus in the field) is sent as
// typed, as the text fields' texts are.
TEST_F(ProductEditorShop, AQuantityTypedThenSaveClickedIsSent) {
    XQWooProductEditorView editor(store, std::nullopt);
    editor.show();
    editor.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
    QTest::keyClicks(editor.nameField()->lineEdit(), "Counted");
    editor.nameField()->commit();
    XQUISmallSwitch* manage = nullptr;
    // The switch is found by its words, as text or as accessible name. If they change, the pointer
    // stays null and the assertion below stops the test before the click.
    for (auto* candidate : editor.findChildren<XQUISmallSwitch*>())
        if (candidate->text() == "Manage Stock" || candidate->accessibleName() == "Manage Stock")
            manage = candidate;
    ASSERT_NE(manage, nullptr);
    manage->click();
    ASSERT_TRUE(editor.form().manageStock);
    QLineEdit* quantity = editor.quantityControl()->field();
    quantity->setFocus();
    // The digits must replace what the field already shows; without the selection they would be
    // joined to it.
    quantity->selectAll();
    QTest::keyClicks(quantity, "25");
    ASSERT_TRUE(quantity->hasFocus());
    // The form still has 0 while the field shows 25. This proves that nothing has committed the
    // number yet, so the 25 in the request can only have been fetched by the save.
    EXPECT_EQ(editor.form().stockQuantity, 0);
    ASSERT_TRUE(saveAndWait(editor));
    auto log = writes();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(Json::parse(log[0].body)["stock_quantity"], 25);
}

// A sheet that goes while shown, with its screen deleted under it and texts still waiting for
// their pause, is a sheet closed unsaved: nothing is sent, and its fields write into its form
// while the sheet is whole (the sanitizer build sees any write after that).
TEST_F(ProductEditorShop, ASheetThatGoesWithItsScreenWhileTextsWaitSendsNothing) {
    auto screen = std::make_unique<QWidget>();
    screen->show();
    QPointer<XQWooProductEditorView> editor = XQWooProductEditorView::open(screen.get(), store);
    editor->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor.data()));
    // With an hour to wait, the pause cannot run out during the test. The price is then surely
    // still uncommitted when the screen is deleted.
    for (XQUITextField* field : {editor->nameField(), editor->priceField()})
        field->setCommitDelay(std::chrono::hours(1));
    QTest::keyClicks(editor->nameField()->lineEdit(), "Never sent");
    editor->priceField()->lineEdit()->setFocus();
    QTest::keyClicks(editor->priceField()->lineEdit(), "9.99");
    ASSERT_TRUE(editor->priceField()->hasPendingCommit());
    // Deleting the parent deletes the sheet within the same call, without the event loop, so the
    // pointer can be checked right after it.
    screen.reset();
    EXPECT_TRUE(editor.isNull());
    // A request started during the deletion would still be on its way. The pool is emptied and its
    // posted results are handled before the log is read, so an empty log really means that nothing
    // was sent.
    xq::Queue::waitForIdle(kPatience);
    QCoreApplication::processEvents();
    EXPECT_TRUE(writes().empty());
}

TEST_F(ProductEditorShop, UpdateSendsTheNewImageInPlaceOfTheOldAndKeepsAnUntouchedStatus) {
    // The old image has an id and no source, so there is no old picture to fetch. The id 3 serves
    // as the mark of the old image in the wait at the end.
    Json p{{"id", 17},
           {"name", "Seventeen"},
           {"regular_price", "4.00"},
           {"status", "pending"},
           {"stock_quantity", 7},
           {"images", Json::array({Json{{"id", 3}}})}};
    XQWooProductEditorView editor(store, p.get<XQWooProduct>());
    editor.show();
    drop(editor, {QUrl::fromLocalFile(pngPath)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor.form().newImageData.has_value(); }, kPatience));
    ASSERT_TRUE(saveAndWait(editor));

    auto log = writes();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].target, "/wp-json/wp/v2/media");
    EXPECT_EQ(log[1].method, "PUT");
    EXPECT_EQ(log[1].target.rfind("/wp-json/wc/v3/products/17", 0), 0u);
    Json sent = Json::parse(log[1].body);
    // The bar shows Draft for this product. A save that took the status from the bar would send
    // "draft" and change a product whose status nobody touched.
    EXPECT_EQ(sent["status"], "pending");
    EXPECT_EQ(sent["stock_quantity"], 7);
    EXPECT_EQ(sent["images"][0]["id"], shop.media().back()["id"]);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The list holds one image for product 17 before the save as well, so the count alone
            // would be true at once. The id that is no longer 3 shows that the shop's answer has
            // arrived.
            return !store->productList().empty() && store->productList().front().images.size() == 1 &&
                   store->productList().front().images.front().id != 3;
        },
        kPatience));
}

// The update sends the quantity typed while Manage Stock is on, and no quantity once it is off.
TEST_F(ProductEditorShop, TheQuantityIsOnlySentWhileStockIsManaged) {
    // An empty sentQuantity means that the key must be missing from the request, not that it is
    // null or 0.
    struct Case {
        const char* name;
        bool switchOff;
        std::optional<int64_t> sentQuantity;
    };
    const Case cases[] = {{"managed", false, 12}, {"switched off", true, std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture empties the log once, before the first round. Without this the second round
        // would find two writes where one is expected.
        shop.clearRequests();
        Json p{{"id", 17},
               {"name", "Seventeen"},
               {"regular_price", "4.00"},
               {"stock_quantity", 7},
               {"images", Json::array()}};
        XQWooProductEditorView editor(store, p.get<XQWooProduct>());
        editor.show();
        editor.loadEditingProduct();
        // Set to 12 over the loaded 7, so the request shows whether the typed number or the old
        // one was sent.
        ASSERT_TRUE(editor.quantityControl()->commitText("12"));
        if (c.switchOff) {
            XQUISmallSwitch* manage = nullptr;
            for (auto* candidate : editor.findChildren<XQUISmallSwitch*>())
                if (candidate->text() == "Manage Stock" || candidate->accessibleName() == "Manage Stock")
                    manage = candidate;
            ASSERT_NE(manage, nullptr);
            // The quantity in the product has turned the switch on although manage_stock is
            // missing from it, so one click turns it off.
            manage->click();
            ASSERT_FALSE(editor.form().manageStock);
        }
        ASSERT_TRUE(saveAndWait(editor));
        auto log = writes();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].method, "PUT");
        const Json sent = Json::parse(log[0].body);
        // The flag goes out in both rows: with the switch off the shop is told false, and just the
        // number is left out.
        EXPECT_EQ(sent["manage_stock"], !c.switchOff);
        if (c.sentQuantity)
            EXPECT_EQ(sent["stock_quantity"], *c.sentQuantity);
        else
            EXPECT_FALSE(sent.contains("stock_quantity")) << sent.dump();
    }
}

TEST_F(ProductEditorShop, WhileSavingNothingActsAndAFailedSaveKeepsTheSheetAndSaysWhy) {
    XQWooProductEditorView editor(store, std::nullopt);
    editor.show();
    drop(editor, {QUrl::fromLocalFile(pngPath)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor.form().newImageData.has_value(); }, kPatience));
    QTest::keyClicks(editor.nameField()->lineEdit(), "Refused");
    editor.nameField()->commit();

    // Holds the request for the product but not the image upload before it, so the save stops
    // halfway with the picture already sent. The fault is set up before the click and answers once
    // the hold is released.
    auto held = shop.hold(Route::prefix("POST", "/wp-json/wc/v3/products"));
    shop.addFault(Route::prefix("POST", "/wp-json/wc/v3/products"),
                  Fault::error(400, "woocommerce_rest_invalid", "Invalid regular price."), true);
    QTest::mouseClick(editor.saveButton(), Qt::LeftButton);
    // From here on the save is certainly under way and cannot end by itself, so the checks up to
    // the release do not race against the shop's answer.
    ASSERT_TRUE(held.waitUntilHeld());
    EXPECT_TRUE(editor.isSaving());
    EXPECT_FALSE(editor.saveButton()->isEnabled());
    EXPECT_FALSE(editor.cancelButton()->isEnabled());
    EXPECT_FALSE(editor.formArea()->isEnabled());
    // Escape, Return and closing the window are tried one after the other. Each must leave the
    // sheet open, since its save is still running.
    QTest::keyClick(&editor, Qt::Key_Escape);
    QTest::keyClick(&editor, Qt::Key_Return);
    editor.close();
    EXPECT_TRUE(editor.isVisible());
    held.release();

    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor.isSaving(); }, kPatience));
    EXPECT_TRUE(editor.isVisible());
    EXPECT_EQ(editor.failureText(), "HTTP 400: Invalid regular price.");
    EXPECT_EQ(editor.form().name, "Refused");
    EXPECT_EQ(editor.nameField()->lineEdit()->text(), "Refused");
    // The picture stays in the form after the refusal, so it is still there for another try.
    EXPECT_EQ(editor.form().newImageData, pngBytes);
    EXPECT_TRUE(editor.saveButton()->isEnabled());
    int productWrites = 0;
    // Counts the product requests alone, because the image upload is a write too and is also in
    // the log.
    for (auto& r : writes())
        productWrites += r.target.rfind("/wp-json/wc/v3/products", 0) == 0;
    EXPECT_EQ(productWrites, 1); // Return while saving sent nothing more
    EXPECT_EQ(store->productList().size(), 1u);
}

namespace {
// Runs the application's event loop until something ends it; 7 when the guard (far beyond what
// the loop needs) had to.
int runEventLoopUntilItEnds() {
    // Local to the call, so it is gone when the loop has ended and cannot end the loop of a later
    // case. Its exit code 7 differs from the 0 of quit(), which is how the caller tells the two
    // ends apart.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    guard.start(kPatience);
    return QApplication::exec();
}
} // namespace

// A shop that answers 200 and then sends a byte every half second keeps a save running for as
// long as its budget allows; the application's quit must not wait for it. The quit goes through,
// the sheet goes with it, and neither the store nor the shop holds anything of the save.
TEST_F(ProductEditorShop, TheApplicationsQuitAbandonsASaveToATricklingShop) {
    // The trickling route is the request on which the save gets stuck. In the last row that is the
    // upload, so the request for the product must not follow it.
    const struct {
        const char* what;
        bool edit;
        bool image;
        Route trickling;
    } cases[] = {
        {"a new product", false, false, Route::prefix("POST", "/wp-json/wc/v3/products")},
        {"an edited product", true, false, Route::prefix("PUT", "/wp-json/wc/v3/products/17")},
        {"its image upload", false, true, Route::prefix("POST", "/wp-json/wp/v2/media")},
    };
    QWidget window;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        window.show();
        const Json shopBefore = shop.products();
        const auto listBefore = store->productList();
        std::optional<XQWooProduct> editing;
        if (c.edit)
            editing = listBefore.front();
        QPointer<XQWooProductEditorView> editor = XQWooProductEditorView::open(&window, store, editing);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.data()));
        if (c.image) {
            drop(*editor, {QUrl::fromLocalFile(pngPath)});
            ASSERT_TRUE(QTest::qWaitFor([&] { return editor->form().newImageData.has_value(); }, kPatience));
        }
        editor->nameField()->lineEdit()->selectAll();
        QTest::keyClicks(editor->nameField()->lineEdit(), "Never saved");
        editor->nameField()->commit();
        shop.clearRequests();
        shop.addFault(c.trickling, Fault::trickle(std::chrono::milliseconds(500)));
        QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
        // The quit has to meet a save that has reached the shop. Without this wait it could come
        // before anything was sent, and the test would prove nothing.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !writes().empty(); }, kPatience));
        ASSERT_TRUE(editor->isSaving());

        // quit() does nothing while no event loop runs, so it is called by a timer that fires once
        // the loop below has started.
        QTimer::singleShot(0, [] { QCoreApplication::quit(); });
        EXPECT_EQ(runEventLoopUntilItEnds(), 0);
        // The loop has ended, so nothing would carry out a deleteLater() any more. The pending
        // deletions are sent by hand before the sheet is checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(editor.isNull() || !editor->isVisible());
        // The sizes must agree before front() is read. The name matters for the edited product,
        // which would be called "Never saved" if the abandoned save had still reached the store.
        ASSERT_EQ(store->productList().size(), listBefore.size());
        EXPECT_EQ(store->productList().front().name, listBefore.front().name);
        EXPECT_EQ(shop.products(), shopBefore);
        EXPECT_TRUE(shop.media().empty());
        EXPECT_EQ(writes().size(), 1u);
    }
    shop.stop(); // ends the trickles the quits left behind
}

// The same shop without a quit: the save ends at the budget of a save, says why, and the sheet
// is usable again.
TEST_F(ProductEditorShop, ASaveToATricklingShopEndsAtTheBudgetOfASave) {
    using Transfer = XQWooRequest::Transfer;
    // The budget is a static setting that outlives this test, so the old value is kept and put
    // back. That happens before the assertion on the wait, which would otherwise leave the
    // function with the budget still at 2 seconds.
    const int64_t budget = XQWooRequest::transferBudgetSeconds(Transfer::save);
    XQWooRequest::setTransferBudgetSeconds(Transfer::save, 2);
    XQWooProductEditorView editor(store, std::nullopt);
    editor.show();
    QTest::keyClicks(editor.nameField()->lineEdit(), "Slow");
    editor.nameField()->commit();
    // A byte every half second means about four within the budget of 2 seconds. A limit on silence
    // between bytes would hardly notice this shop; the budget has to cover the transfer as a
    // whole.
    shop.addFault(Route::prefix("POST", "/wp-json/wc/v3/products"),
                  Fault::trickle(std::chrono::milliseconds(500)));
    QTest::mouseClick(editor.saveButton(), Qt::LeftButton);
    EXPECT_TRUE(editor.isSaving());
    const bool ended = QTest::qWaitFor([&] { return !editor.isSaving(); }, kPatience);
    XQWooRequest::setTransferBudgetSeconds(Transfer::save, budget);
    ASSERT_TRUE(ended);
    EXPECT_EQ(editor.failureText(), "The request timed out.");
    EXPECT_TRUE(editor.isVisible());
    EXPECT_TRUE(editor.cancelButton()->isEnabled());
    EXPECT_TRUE(editor.saveButton()->isEnabled());
    EXPECT_EQ(store->productList().size(), 1u);
}

// A save answered with a redirect is not sent on: followed, the PUT would reach the product again
// without its body and its answer would read as saved. The sheet stays open with its values.
TEST_F(ProductEditorShop, ASaveAnsweredWithARedirectKeepsTheSheetAndSaysWhere) {
    // Cuts the scheme off the address, because the failure text names the host and port without
    // it.
    const std::string hostPort = shop.baseUrl().substr(std::string("http://").size());
    // Taken once for all four rounds: none of them may change the shop, so every round is compared
    // with the same state.
    const std::string before = shop.products().dump();
    for (const bool update : {false, true}) {
        // HTTP lets a client turn a POST into a GET after 301, while 308 keeps method and body.
        // Neither may be followed here.
        for (int status : {301, 308}) {
            SCOPED_TRACE((update ? "update, " : "create, ") + std::to_string(status));
            const std::string method = update ? "PUT" : "POST";
            const std::string path = update ? "/wp-json/wc/v3/products/17" : "/wp-json/wc/v3/products";
            std::optional<XQWooProduct> editing;
            if (update)
                editing = shop.products()[0].get<XQWooProduct>();
            XQWooProductEditorView editor(store, editing);
            editor.show();
            // When updating, the field starts with "Seventeen", and the typed name would otherwise
            // be added to it.
            editor.nameField()->lineEdit()->clear();
            QTest::keyClicks(editor.nameField()->lineEdit(), "Moved");
            editor.nameField()->commit();
            shop.addFault(Route::prefix(method, path), Fault::redirect(status, path + "?moved=1"));
            ASSERT_FALSE(saveAndWait(editor));
            // The redirect goes to the path with "?moved=1" behind it. The text names the host,
            // port and path and leaves the query out.
            EXPECT_EQ(editor.failureText().toStdString(), "The shop answered the save with a redirect to " +
                                                              hostPort + path + "; nothing was saved.");
            EXPECT_TRUE(editor.isVisible());
            EXPECT_EQ(editor.nameField()->lineEdit()->text(), "Moved");
            EXPECT_EQ(editor.form().name, "Moved");
            EXPECT_TRUE(editor.saveButton()->isEnabled());
            ASSERT_EQ(store->productList().size(), 1u);
            EXPECT_EQ(store->productList()[0].name, "Seventeen");
            EXPECT_EQ(shop.products().dump(), before);
        }
    }
}

TEST_F(ProductEditorShop, AShopMessageWithMarkupIsShownAsItsPlainWords) {
    XQWooProductEditorView editor(store, std::nullopt);
    editor.show();
    QTest::keyClicks(editor.nameField()->lineEdit(), "Markup");
    editor.nameField()->commit();
    const std::string message = "<img src=\"/dev/zero\"><strong>Price</strong> &amp; <i>stock</i>\nrefused";
    shop.addFault(Route::prefix("POST", "/wp-json/wc/v3/products"), Fault::error(400, "x", message), true);
    ASSERT_FALSE(saveAndWait(editor));
    // The tags are gone with everything inside them, "&amp;" has become "&" and the line break a
    // blank.
    EXPECT_EQ(editor.failureText(), "HTTP 400: Price & stock refused");
    // Once entities are decoded a message can hold angle brackets again, so the label must not
    // guess the format from the text.
    QLabel* label = editor.failureLabel();
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), editor.failureText());
    // A message of markup only says nothing: the status alone is shown.
    shop.clearFaults();
    shop.addFault(Route::prefix("POST", "/wp-json/wc/v3/products"),
                  Fault::error(400, "x", "<img src=\"/dev/zero\">"), true);
    ASSERT_FALSE(saveAndWait(editor));
    EXPECT_EQ(editor.failureText(), "HTTP 400");
    // Drawing the sheet lays the label out: as rich text it would read /dev/zero until memory ran out.
    EXPECT_FALSE(editor.grab().isNull());
}

TEST_F(ProductEditorShop, OnlyARegularImageFileIsReadFromADrop) {
    // Opening a pipe for reading waits until someone writes to it, which nobody does here. Like
    // the other files to be refused it has a name ending in .png, so the name cannot be the reason
    // for the refusal.
    const QString fifo = dir.filePath("pipe.png");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = dir.filePath("folder.png");
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString text = dir.filePath("notes.png");
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a picture");
    }
    const QString svg = dir.filePath("drawing.png"); // an SVG that draws another local file
    {
        QFile f(svg);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" "
                           "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"8\" height=\"6\">"
                           "<image width=\"8\" height=\"6\" xlink:href=\"file://") +
                QFile::encodeName(pngPath) + "\"/></svg>");
    }
    const QString huge = dir.filePath("huge.png"); // a sparse file past the size cap, PNG head first
    {
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(pngBytes);
        // One byte above the limit is the smallest size to be refused. The file begins with a
        // complete PNG, so its size is what sets it apart from the one that is accepted.
        ASSERT_TRUE(f.resize(qint64(XQWooProductEditorView::kMaxDroppedImageBytes) + 1));
    }
    struct Case {
        const char* what;
        QString path;
        bool read;
    } cases[] = {
        {"a named pipe", fifo, false},      {"a folder", folder, false},
        {"not an image", text, false},      {"an SVG naming a local picture", svg, false},
        {"over the size cap", huge, false}, {"a missing file", dir.filePath("gone.png"), false},
        {"a PNG", pngPath, true},
    };
    for (const auto& c : cases) {
        // Called directly on the test's own thread: a read that waited on the pipe would hang
        // right here.
        auto dropped = XQWooProductEditorView::readDroppedImage(c.path);
        EXPECT_EQ(dropped.has_value(), c.read) << c.what;
        if (dropped) {
            EXPECT_EQ(dropped->data, pngBytes);
            EXPECT_EQ(dropped->filename, "red.png");
            EXPECT_EQ(dropped->image.size(), QSize(8, 6));
        }
    }

    // Dropped on the sheet: the pipe ends at once off the window's thread, and a later drop wins
    // over an earlier one.
    XQWooProductEditorView editor(store, std::nullopt);
    editor.show();
    drop(editor, {QUrl::fromLocalFile(fifo)});
    // The read has ended when the pool is idle, and its result reaches the form with the events
    // handled next. Only then does an empty form mean that the pipe was refused and not that it is
    // still being read.
    ASSERT_TRUE(xq::Queue::waitForIdle(30000));
    QCoreApplication::processEvents();
    EXPECT_FALSE(editor.form().newImageData.has_value());
    QImage blue(4, 4, QImage::Format_ARGB32);
    blue.fill(Qt::blue);
    const QString bluePath = dir.filePath("blue.png");
    ASSERT_TRUE(blue.save(bluePath));
    // No events are handled between the two drops, so both reads can be on their way at once. The
    // red picture was dropped last and must win, whichever read ends first.
    drop(editor, {QUrl::fromLocalFile(bluePath)});
    drop(editor, {QUrl::fromLocalFile(pngPath)});
    ASSERT_TRUE(xq::Queue::waitForIdle(30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor.form().newImageData.has_value(); }, kPatience));
    // Gives a late result of the blue picture the chance to arrive and overwrite the red one
    // before the form is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(editor.form().newImageFilename, "red.png");
    EXPECT_EQ(*editor.form().newImageData, pngBytes);
}

TEST_F(ProductEditorShop, TheProductPictureComesOnlyFromTheWebThroughTheImageCache) {
    const QString fifo = dir.filePath("pipe");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // The shop answers both picture paths with prepared bodies. The huge one is the same PNG
    // followed by 33 MiB of zeros, so it begins as a valid picture and differs from the accepted
    // one in its length.
    shop.addFault(Route::prefix("GET", "/pictures/red.png"),
                  Fault::respond(200, pngBytes.toStdString(), "image/png"), true);
    // Larger than the cache takes from the network.
    shop.addFault(
        Route::prefix("GET", "/pictures/huge.png"),
        Fault::respond(200, pngBytes.toStdString() + std::string(std::size_t(33) << 20, '\0'), "image/png"),
        true);
    struct Case {
        const char* what;
        std::string url;
        XQWooProductImageWell::Content shows;
    } cases[] = {
        {"a local PNG", QUrl::fromLocalFile(pngPath).toString().toStdString(),
         XQWooProductImageWell::Content::existingFailed},
        {"a named pipe", QUrl::fromLocalFile(fifo).toString().toStdString(),
         XQWooProductImageWell::Content::existingFailed},
        {"an over-large body", shop.baseUrl() + "/pictures/huge.png",
         XQWooProductImageWell::Content::existingFailed},
        {"a picture from the shop", shop.baseUrl() + "/pictures/red.png",
         XQWooProductImageWell::Content::existingImage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new cache for each row, without a disk directory, so no picture of an earlier row can
        // answer for this one. It is declared before the editor and therefore outlives the well
        // that points to it.
        XQImageCache cache({.diskDirectory = {}, .loader = XQImageCache::networkLoader()});
        Json p{{"id", 17}, {"name", "Seventeen"}, {"images", Json::array({Json{{"id", 3}, {"src", c.url}}})}};
        XQWooProductEditorView editor(store, p.get<XQWooProduct>());
        // Must be set before the product is loaded, because loading starts the fetch of the
        // picture.
        editor.imageWell()->setImageCache(&cache);
        editor.loadEditingProduct();
        // The window's thread is free while the picture is on its way.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return editor.imageWell()->content() != XQWooProductImageWell::Content::loadingExisting; },
            kPatience));
        EXPECT_EQ(editor.imageWell()->content(), c.shows);
        // Work left on the pool could still use the cache, which ends with this round.
        ASSERT_TRUE(xq::Queue::waitForIdle(30000));
    }
}

// The quantity takes whole numbers only: a fraction is refused, saying why, never truncated.
TEST(ProductEditorStock, TheQuantityTakesWholeNumbersOnly) {
    XQWoo offline("s", "S", "", "ck", "cs", std::nullopt, std::nullopt);
    Json p{{"id", 1}, {"name", "A"}, {"stock_quantity", 4}, {"images", Json::array()}};
    XQWooProductEditorView editor(XQWooStore::create(offline), p.get<XQWooProduct>());
    editor.loadEditingProduct();
    XQUINumberControl* quantity = editor.quantityControl();
    // A refused text leaves the form at 4, and the message offers the whole numbers on both sides:
    // 12.9 lies between 12 and 13.
    EXPECT_FALSE(quantity->commitText("12.9"));
    EXPECT_EQ(editor.form().stockQuantity, 4);
    EXPECT_EQ(quantity->refusalMessage()->text(), "12.9 is not a whole number: type 12 or 13.");
    EXPECT_TRUE(quantity->commitText("-3"));
    EXPECT_EQ(editor.form().stockQuantity, -3);
    // 1e300 has no fraction but lies far beyond a 64-bit integer, which ends near 9.2e18. It is
    // refused instead of being cut to the largest value, so the form keeps the -3 from before.
    EXPECT_FALSE(quantity->commitText("1e300"));
    EXPECT_EQ(editor.form().stockQuantity, -3);
}

} // namespace

// Tab goes round the sheet and back to its first field, ending with Cancel and Save; the frame
// that scrolls the form is no stop of its own (it shows no mark), and Shift+Tab goes the same way
// back.
TEST_F(ProductEditorShop, TabGoesRoundTheSheetWithoutStoppingAtItsFrame) {
    // The two modes differ at the end of the round: a new product has no name yet, so its Save is
    // disabled and Tab passes it by, while an existing product brings its name along.
    for (bool editing : {false, true}) {
        SCOPED_TRACE(editing ? "editing" : "creating");
        XQWooProductEditorView editor(
            store, editing ? std::optional<XQWooProduct>(store->productList().front()) : std::nullopt);
        editor.show();
        editor.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
        const auto settle = [] { QCoreApplication::processEvents(); };
        const auto forward = xq::testing::walk(editor.nameField()->lineEdit(), true, settle);
        EXPECT_TRUE(forward.cameBack) << xq::testing::names(forward.stops);
        for (QWidget* stop : forward.stops)
            EXPECT_EQ(qobject_cast<QScrollArea*>(stop), nullptr) << xq::testing::names(forward.stops);
        const auto cancel = std::find(forward.stops.begin(), forward.stops.end(), editor.cancelButton());
        // Must hold before the distance to the end is taken below; with Cancel missing that
        // distance would be 0 and say nothing about Save.
        ASSERT_NE(cancel, forward.stops.end());
        // After Cancel only Save, when it takes clicks.
        EXPECT_EQ(forward.stops.end() - cancel, editor.saveButton()->isEnabled() ? 2 : 1);
        const auto back = xq::testing::walk(editor.nameField()->lineEdit(), false, settle);
        EXPECT_TRUE(back.cameBack);
        // Compares how many stops there are, so a widget that is reached in one direction alone
        // shows up as a difference.
        EXPECT_EQ(back.stops.size(), forward.stops.size());
    }
}
