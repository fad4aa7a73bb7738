// The application as a person meets it: the program itself on an X display with a window manager
// (tests/desktop-session gives it one), against the local test shop, driven through the X server.
// What only shows there: which window holds the keyboard after a click, where typed keys land, what
// a date typed into a field or over its calendar stores.

#include "DesktopDriver.h"
#include "Ledra.h"
#include "TestShop.h"
#include "XQWooProductComplementaryData.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <string_view>

using desktop::Element;
using desktop::WindowId;
using Json = xq::testshop::Json;

namespace {

QString application() {
    const char* path = std::getenv("XQ_DESKTOP_APPLICATION");
    return path ? QString::fromLocal8Bit(path) : QString();
}

// One run of the application against a shop of its own, with a configuration, data and cache
// folders of its own that name the shop and select it.
class Session {
public:
    Session() {
        shop.generate(4, 30, 7);
        const auto [key, secret] = xq::testshop::TestShop::credentialsForSeed(7);
        shop.setCredentials(key, secret);
        started = shop.start();
        if (!started || !folder.isValid())
            return;
        const QString config = folder.filePath(QStringLiteral("config/XQWooTest/default"));
        QDir().mkpath(config);
        QFile list(config + QStringLiteral("/default.json"));
        list.open(QIODevice::WriteOnly);
        list.write(
            QStringLiteral("{\"wooList\":[{\"id\":\"desk\",\"title\":\"Desk Shop\",\"serverUrl\":\"%1\","
                           "\"user\":{\"user\":\"%2\",\"hidden\":\"%3\"}}],\"currentStoreId\":\"desk\"}\n")
                .arg(QString::fromStdString(shop.baseUrl()), QString::fromStdString(key),
                     QString::fromStdString(secret))
                .toUtf8());
        list.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), folder.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), folder.filePath(QStringLiteral("cache")));
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("en_US.UTF-8"));
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        this->environment = environment;
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setStandardOutputFile(folder.filePath(QStringLiteral("output.txt")));
        process.start(application(), {});
        started = process.waitForStarted(30000);
        if (started)
            tree = std::make_unique<desktop::Accessibility>(pid());
    }

    // The program started once more, as a person would start it again: the same environment.
    // `startupId` is the launcher's startup notification id, when one started it.
    std::unique_ptr<QProcess> startAgain(const QString& startupId = {}) {
        auto again = std::make_unique<QProcess>();
        QProcessEnvironment startEnvironment = environment;
        if (!startupId.isEmpty())
            startEnvironment.insert(QStringLiteral("DESKTOP_STARTUP_ID"), startupId);
        again->setProcessEnvironment(startEnvironment);
        again->setProcessChannelMode(QProcess::MergedChannels);
        again->setStandardOutputFile(folder.filePath(QStringLiteral("again-%1.txt").arg(++starts)));
        again->start(application(), {});
        return again;
    }

    // Every file in the configuration and data folders, with its bytes.
    std::map<QString, QByteArray> files() const {
        std::map<QString, QByteArray> found;
        for (const char* sub : {"config", "data"}) {
            QDirIterator it(folder.filePath(QString::fromLatin1(sub)),
                            QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                QFile file(path);
                found[path] = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
            }
        }
        return found;
    }

    QString listFile() const {
        return folder.filePath(QStringLiteral("config/XQWooTest/default/default.json"));
    }
    QString lockFile() const { return folder.filePath(QStringLiteral("config/XQWooTest/running.lock")); }

    ~Session() {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(30000)) {
                process.kill();
                process.waitForFinished(30000);
            }
        }
        shop.stop();
    }

    long pid() const { return long(process.processId()); }

    // The application's output so far, for a failure's message.
    std::string output() const {
        QFile file(folder.filePath(QStringLiteral("output.txt")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return file.readAll().right(4000).toStdString();
    }

    // The main window once it is the active window and shows `name` (an element every screen
    // starts with once the shop's lists came).
    bool waitForWindow(const std::string& name) {
        return x.waitUntil(
            [&] {
                const auto windows = x.clientWindows(pid());
                for (WindowId window : windows)
                    if (x.transientFor(window) == 0)
                        main = window;
                return main != 0 && x.activeWindow() == main && tree->find(name).has_value();
            },
            startMs);
    }

    // A window's name as its accessibility tree says it: its title without the application's
    // name, which the X server's title carries after a dash.
    std::string windowName(WindowId window) {
        std::string title = x.title(window);
        const std::string dash = " \xe2\x80\x94 ";
        if (const size_t at = title.rfind(dash); at != std::string::npos)
            title.resize(at);
        return title == "XQWooTest" ? std::string() : title;
    }

    // The newest window over the main window (a sheet or a question); 0 when none.
    WindowId sheet() {
        WindowId found = 0;
        for (WindowId window : x.clientWindows(pid()))
            if (window != main && x.transientFor(window) == main)
                found = window;
        return found;
    }

    std::optional<Element> waitFor(const std::string& name, const std::string& role = {},
                                   const std::string& window = {}, int timeoutMs = 15000) {
        std::optional<Element> element;
        x.waitUntil([&] { return (element = tree->find(name, role, window)).has_value(); }, timeoutMs);
        return element;
    }

    // Shows the tab `title`: a segment of the window's tab picker, whose name lists its segments.
    bool showTab(const std::string& title) {
        const std::vector<std::string> tabs{"Products", "Coupons", "Search"};
        const auto picker = waitFor("Products, Coupons, Search");
        const auto at = std::find(tabs.begin(), tabs.end(), title);
        if (!picker || at == tabs.end())
            return false;
        const int index = int(at - tabs.begin());
        x.click(picker->x + picker->width * (2 * index + 1) / (2 * int(tabs.size())), picker->centreY());
        return true;
    }

    bool clickOn(const std::string& name, const std::string& role = {}, const std::string& window = {}) {
        const auto element = waitFor(name, role, window);
        if (element)
            x.click(element->centreX(), element->centreY());
        return element.has_value();
    }

    // What the program's start and the shop's first lists may take on a loaded machine.
    static constexpr int startMs = 60000;

    xq::testshop::TestShop shop;
    QTemporaryDir folder;
    QProcess process;
    bool started = false;
    QProcessEnvironment environment;
    int starts = 0;
    desktop::Display x;
    std::unique_ptr<desktop::Accessibility> tree;
    WindowId main = 0;
};

class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(application().isEmpty()) << "XQ_DESKTOP_APPLICATION names no program";
        session = std::make_unique<Session>();
        ASSERT_TRUE(session->x.ok()) << "no X display";
        ASSERT_TRUE(session->x.waitForWindowManager()) << "no window manager on the display";
        ASSERT_TRUE(session->started) << "the shop or the application did not start";
        ASSERT_TRUE(session->waitForWindow("Add Store")) << session->output();
        // The shop in the sidebar, selected: its screens show once its lists came.
        ASSERT_TRUE(session->clickOn("", "list item"));
        ASSERT_TRUE(session->waitFor("Products, Coupons, Search", {}, {}, Session::startMs))
            << session->output();
    }

    std::unique_ptr<Session> session;
};

// --- The sheets and questions, opened by a click or a double click ---

constexpr std::string_view kCouponsPath = "/wp-json/wc/v3/coupons";

struct Opener {
    const char* name;
    const char* tab;    // the tab to show first; nothing for the sidebar
    bool selectFirst;   // select the tab's first product or coupon first
    const char* button; // the opener's accessible name
    bool hasField;      // typing goes to a field of the sheet
    int gapMs;          // 0: one click; else a double click with this gap
};

void PrintTo(const Opener& opener, std::ostream* out) {
    *out << opener.name;
}

class SheetOpeners : public DesktopTest, public ::testing::WithParamInterface<Opener> {};

// Whatever the clicks, the sheet that opened holds the keyboard: it is the active window, what is
// typed lands in its first field, Escape closes it and gives the main window the keyboard back.
TEST_P(SheetOpeners, TheOpenSheetHoldsTheKeyboard) {
    const Opener& row = GetParam();
    Session& s = *session;
    if (row.tab) {
        ASSERT_TRUE(s.showTab(row.tab)) << "no tab " << row.tab;
    }
    std::string selected;
    if (row.selectFirst) {
        const Json records = std::string(row.tab) == "Products" ? s.shop.products() : s.shop.coupons();
        selected = records.at(0).at(std::string(row.tab) == "Products" ? "name" : "code").get<std::string>();
        ASSERT_TRUE(s.clickOn(selected)) << "no " << selected << " in the list";
    }
    // The shop row's buttons are drawn in the row, which the list's accessibility tree does not
    // open up: the settings button stands at the selected row's right end, before the trash.
    const auto opener = std::string(row.button) == "Settings" ? [&] {
        auto item = s.waitFor("", "list item");
        if (item) {
            item->x = item->x + item->width - 38 - item->height / 2;
            item->width = item->height;
        }
        return item;
    }()
                                                               : s.waitFor(row.button);
    ASSERT_TRUE(opener) << "no button " << row.button;
    const size_t coupons = s.shop.coupons().size();

    if (row.gapMs == 0)
        s.x.click(opener->centreX(), opener->centreY());
    else
        s.x.doubleClick(opener->centreX(), opener->centreY(), row.gapMs);
    WindowId sheet = 0;
    ASSERT_TRUE(s.x.waitUntil([&] { return (sheet = s.sheet()) != 0; })) << "no sheet opened";
    // The window manager has handled both clicks, then whatever the application asked of it.
    ASSERT_TRUE(s.x.syncWithWindowManager());
    EXPECT_TRUE(s.x.waitUntil([&] { return s.x.activeWindow() == sheet; }))
        << "the active window is " << s.x.activeWindow() << " (" << s.x.title(s.x.activeWindow())
        << "), not the sheet " << sheet << " (" << s.x.title(sheet) << ")";
    const std::string title = s.windowName(sheet);

    s.x.watchKeys(sheet);
    s.x.type("xq");
    EXPECT_TRUE(s.x.waitUntil([&] { return s.x.keysDeliveredTo(sheet) >= 2; }))
        << "the keys typed went elsewhere than the sheet";
    if (row.hasField) {
        std::optional<Element> field;
        EXPECT_TRUE(s.x.waitUntil([&] {
            field = s.tree->focused(title);
            return field && field->text.find("xq") != std::string::npos;
        })) << "the sheet's focused field holds '"
            << (field ? field->text : std::string("(none)")) << "'";
    }

    s.x.key("Escape");
    EXPECT_TRUE(s.x.waitUntil([&] { return s.sheet() == 0; })) << "Escape left the sheet open";
    EXPECT_TRUE(s.x.waitUntil([&] { return s.x.activeWindow() == s.main; }));
    // Escape over a coupon's sheet or question is its Cancel: nothing goes to the shop. A change
    // it sent wrongly would reach the shop a moment later, from the application's pool: the
    // coupon list's Refresh, pressed now, joins the pool after it (the pool starts its tasks in
    // the order they came), so once the shop has logged the Refresh's request it has logged the
    // wrong one too.
    if (row.tab && std::string(row.tab) == "Coupons") {
        const size_t logged = s.shop.requests().size();
        ASSERT_TRUE(s.clickOn("Refresh", {}, s.windowName(s.main)));
        EXPECT_TRUE(s.x.waitUntil([&] {
            const auto requests = s.shop.requests();
            return std::any_of(requests.begin() + std::ptrdiff_t(std::min(logged, requests.size())),
                               requests.end(), [](const xq::testshop::RecordedRequest& request) {
                                   return request.method == "GET" && request.target.starts_with(kCouponsPath);
                               });
        })) << "the list's Refresh asked the shop nothing";
        for (const auto& request : s.shop.requests())
            EXPECT_FALSE(request.method != "GET" && request.target.starts_with(kCouponsPath))
                << request.method << " " << request.target << " after Escape";
    }
    EXPECT_EQ(s.shop.coupons().size(), coupons);
}

INSTANTIATE_TEST_SUITE_P(
    Openers, SheetOpeners,
    ::testing::Values(Opener{"ShopSettingsClick", nullptr, false, "Settings", true, 0},
                      Opener{"ShopSettingsDoubleClick", nullptr, false, "Settings", true, 120},
                      Opener{"AddStoreClick", nullptr, false, "Add Store", true, 0},
                      Opener{"AddStoreDoubleClick", nullptr, false, "Add Store", true, 120},
                      Opener{"NewProductClick", "Products", false, "Product", true, 0},
                      Opener{"NewProductDoubleClick", "Products", false, "Product", true, 120},
                      Opener{"EditProductClick", "Products", true, "Edit Product", true, 0},
                      Opener{"EditProductDoubleClick", "Products", true, "Edit Product", true, 120},
                      Opener{"NewCouponClick", "Coupons", false, "Coupon", true, 0},
                      Opener{"NewCouponDoubleClick", "Coupons", false, "Coupon", true, 120},
                      Opener{"EditCouponClick", "Coupons", true, "Edit", true, 0},
                      Opener{"EditCouponDoubleClick", "Coupons", true, "Edit", true, 120},
                      Opener{"DeleteCouponClick", "Coupons", true, "Delete", false, 0},
                      Opener{"DeleteCouponDoubleClick", "Coupons", true, "Delete", false, 120}),
    [](const ::testing::TestParamInfo<Opener>& info) { return std::string(info.param.name); });

// A shop's sheet done after a change makes the sidebar's rows anew, its Settings button with them:
// the keyboard goes back to the shop list that held that row, not on to the next button of the
// window (Add Store), so the next Down moves in the list.
TEST_F(DesktopTest, SheetOpenersGiveTheKeyboardBackToTheShopListAfterDone) {
    Session& s = *session;
    const auto item = s.waitFor("", "list item");
    ASSERT_TRUE(item);
    s.x.click(item->x + item->width - 38, item->centreY());
    WindowId sheet = 0;
    ASSERT_TRUE(s.x.waitUntil([&] { return (sheet = s.sheet()) != 0; })) << "no sheet opened";
    ASSERT_TRUE(s.x.waitUntil([&] { return s.x.activeWindow() == sheet; }));
    const std::string title = s.windowName(sheet);
    s.x.type("Renamed");
    ASSERT_TRUE(s.x.waitUntil([&] {
        const auto field = s.tree->focused(title);
        return field && field->text == "Renamed";
    }));
    s.x.key("Return");
    ASSERT_TRUE(s.x.waitUntil([&] { return s.sheet() == 0; })) << "Return left the sheet open";
    ASSERT_TRUE(s.x.waitUntil([&] { return s.x.activeWindow() == s.main; }));
    std::optional<Element> focused;
    EXPECT_TRUE(s.x.waitUntil([&] {
        focused = s.tree->focused();
        // The list, or its row, as the accessibility tree reports the list's current item.
        return focused && (focused->role == "list" || focused->role == "list item");
    })) << "the keyboard is at "
        << (focused ? focused->role + " '" + focused->name + "'" : std::string("nothing"));
}

// --- The date fields: the launch date of a product, the expiry of a coupon ---

// The extra data the record store holds for product `productId`, read from the store's file as
// the application left it; nothing when it holds no record of it.
std::optional<XQWooProductComplementaryData::Metadata> storedExtraData(const QString& file,
                                                                       int64_t productId) {
    std::optional<XQWooProductComplementaryData::Metadata> found;
    if (!QFile::exists(file))
        return found;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("readBack"));
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        if (db.open()) {
            QSqlQuery query(db);
            std::vector<xq::LedraRecord> records;
            if (query.exec(QStringLiteral("SELECT meta64 FROM \"Ledra\" WHERE table_name = '%1'")
                               .arg(QString::fromLatin1(complementaryDataTable))))
                while (query.next()) {
                    xq::LedraRecord record;
                    record.meta64 = query.value(0).toString().toStdString();
                    records.push_back(std::move(record));
                }
            for (const auto& record : decodeLedraRecords(records))
                if (record.productId == productId)
                    found = record.metadata;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("readBack"));
    return found;
}

// The launch date of extra data, as an ISO day; empty for none.
std::string launchDay(const std::optional<XQWooProductComplementaryData::Metadata>& data) {
    if (!data || !data->eventDate)
        return {};
    return QDateTime::fromMSecsSinceEpoch(qint64(data->eventDate->timeIntervalSince1970() * 1000.0))
        .date()
        .toString(Qt::ISODate)
        .toStdString();
}

struct DateRow {
    const char* name;
    bool expiry;       // the coupon editor's expiry; else the product's launch date
    bool overCalendar; // typed over the open calendar; else Ctrl+A and typed into the field
};

void PrintTo(const DateRow& row, std::ostream* out) {
    *out << row.name;
}

class DateFields : public DesktopTest, public ::testing::WithParamInterface<DateRow> {};

// Ctrl+A and an ISO date typed store that day, year and all, once the edit ends (Return in the
// launch date, Tab out of the expiry); the field shows it in the locale's form. Digits and Return
// typed over the open calendar store no day nobody typed: the field shows the stored date again, the
// refusal under it quotes what was typed, the stored date stays.
TEST_P(DateFields, StoreTheDayTyped) {
    const DateRow& row = GetParam();
    Session& s = *session;
    std::string window;
    int64_t productId = 0;
    int64_t couponId = 0;
    std::string storedBefore;
    if (row.expiry) {
        ASSERT_TRUE(s.showTab("Coupons"));
        std::string code;
        for (const auto& coupon : s.shop.coupons())
            if (coupon.value("date_expires", Json()).is_string()) {
                code = coupon.at("code").get<std::string>();
                couponId = coupon.at("id").get<int64_t>();
                storedBefore = coupon.at("date_expires").get<std::string>().substr(0, 10);
                break;
            }
        ASSERT_FALSE(code.empty()) << "the shop has no coupon with an expiry";
        ASSERT_TRUE(s.clickOn(code));
        ASSERT_TRUE(s.clickOn("Edit"));
        WindowId sheet = 0;
        ASSERT_TRUE(s.x.waitUntil([&] { return (sheet = s.sheet()) != 0 && s.x.activeWindow() == sheet; }));
        window = s.windowName(sheet);
    } else {
        ASSERT_TRUE(s.showTab("Products"));
        const Json product = s.shop.products().at(0);
        productId = product.at("id").get<int64_t>();
        ASSERT_TRUE(s.clickOn(product.at("name").get<std::string>()));
        window = s.windowName(s.main);
    }
    const std::string label = row.expiry ? "Expiry Date" : "LAUNCH DATE";
    std::optional<Element> field;
    ASSERT_TRUE(s.x.waitUntil([&] { return (field = s.tree->fieldBeside(label, window)).has_value(); }))
        << "no field beside " << label;
    const std::string shownBefore = field->text;
    const QString ledra = s.folder.filePath(QStringLiteral("data/XQWooTest/ledra.sqlite"));
    if (!row.expiry)
        storedBefore = launchDay(storedExtraData(ledra, productId));

    // The field's text holds the keyboard once clicked (the innermost element that says it has
    // the focus: the field and the row around it say so too, as its focus goes to the text).
    s.x.click(field->centreX(), field->centreY());
    std::optional<Element> focused;
    const auto fieldFocused = [&, at = *field] {
        focused = s.tree->focused(window);
        return focused && focused->centreX() >= at.x && focused->centreX() < at.x + at.width &&
               focused->centreY() >= at.y && focused->centreY() < at.y + at.height;
    };
    ASSERT_TRUE(s.x.waitUntil(fieldFocused))
        << "the field did not take the focus; it is with "
        << (focused ? focused->role + " '" + focused->name + "'" : std::string("nothing"));
    std::string expected;
    std::string shownAfter;
    if (row.overCalendar) {
        s.x.key("alt+Down");
        ASSERT_TRUE(s.x.waitUntil([&] { return !s.x.popups(s.pid()).empty(); })) << "no calendar opened";
        s.x.type("2027");
        s.x.key("Return");
        ASSERT_TRUE(s.x.waitUntil([&] { return s.x.popups(s.pid()).empty(); })) << "the calendar stayed open";
        // "2027" is no whole date: refused, quoted, and the field shows the stored date again.
        std::optional<Element> refusal;
        EXPECT_TRUE(s.x.waitUntil([&] {
            return (refusal = s.tree->findStartingWith("\u201C2027\u201D is no date", window)).has_value();
        })) << "no refusal of 2027 shows";
        expected = storedBefore;
        shownAfter = shownBefore;
    } else {
        s.x.key("ctrl+a");
        s.x.type("2027-01-31");
        s.x.key(row.expiry ? "Tab" : "Return");
        expected = "2027-01-31";
        shownAfter = "1/31/2027";
    }
    EXPECT_TRUE(s.x.waitUntil([&] {
        field = s.tree->fieldBeside(label, window);
        return field && field->text == shownAfter;
    })) << "the field shows '"
        << (field ? field->text : std::string()) << "', not '" << shownAfter << "'";

    if (row.expiry) {
        if (row.overCalendar) {
            // The Save after a refused expiry stops, giving the field the focus back; the next one
            // sends the expiry shown.
            s.x.key("Tab");
            ASSERT_TRUE(s.x.waitUntil([&] { return !fieldFocused(); })) << "Tab left the focus in the field";
            ASSERT_TRUE(s.clickOn("Save", {}, window));
            ASSERT_TRUE(s.x.waitUntil(fieldFocused)) << "the refused expiry did not stop the Save";
        }
        ASSERT_TRUE(s.clickOn("Save", {}, window));
        EXPECT_TRUE(s.x.waitUntil([&] { return s.sheet() == 0; })) << "the coupon was not saved";
        std::string stored;
        for (const auto& coupon : s.shop.coupons())
            if (coupon.at("id").get<int64_t>() == couponId &&
                coupon.value("date_expires", Json()).is_string())
                stored = coupon.at("date_expires").get<std::string>().substr(0, 10);
        EXPECT_EQ(stored, expected);
    } else if (!row.overCalendar) {
        std::string stored;
        EXPECT_TRUE(s.x.waitUntil([&] {
            stored = launchDay(storedExtraData(ledra, productId));
            return stored == expected;
        })) << "the record store holds '"
            << stored << "'";
    } else {
        // A day stored wrongly would reach the record store a moment later. The product's sales
        // target, typed now, goes up in the same record as its launch date, after it: once the
        // store holds the target, it holds every launch date set before it.
        const auto before = storedExtraData(ledra, productId);
        const int64_t target = before && before->salesTarget == 4321 ? 4322 : 4321;
        std::optional<Element> targetField;
        ASSERT_TRUE(s.x.waitUntil([&] {
            return (targetField = s.tree->fieldBeside("SALES TARGET", window)).has_value();
        })) << "no sales target field";
        s.x.click(targetField->centreX(), targetField->centreY());
        ASSERT_TRUE(s.x.waitUntil([&] {
            focused = s.tree->focused(window);
            return focused && focused->centreX() >= targetField->x &&
                   focused->centreX() < targetField->x + targetField->width;
        })) << "the sales target did not take the focus";
        s.x.key("ctrl+a");
        s.x.type(std::to_string(target));
        s.x.key("Return");
        std::optional<XQWooProductComplementaryData::Metadata> stored;
        EXPECT_TRUE(s.x.waitUntil([&] {
            stored = storedExtraData(ledra, productId);
            return stored && stored->salesTarget == target;
        })) << "the record store never took the sales target "
            << target;
        EXPECT_EQ(launchDay(stored), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Dates, DateFields,
                         ::testing::Values(DateRow{"LaunchDateTyped", false, false},
                                           DateRow{"LaunchDateOverCalendar", false, true},
                                           DateRow{"ExpiryTyped", true, false},
                                           DateRow{"ExpiryOverCalendar", true, true}),
                         [](const ::testing::TestParamInfo<DateRow>& info) {
                             return std::string(info.param.name);
                         });

// --- One running copy per configuration folder ---

QByteArray bytesOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::string outputOf(const QString& path) {
    return bytesOf(path).right(4000).toStdString();
}

class OneCopy : public DesktopTest {
protected:
    // Waits for `process` to end: its status, -1 when it did not end within the bound (it is killed
    // then), -2 when it crashed.
    static int endOf(QProcess& process, int timeoutMs = 15000) {
        if (!process.waitForFinished(timeoutMs)) {
            process.kill();
            process.waitForFinished(30000);
            return -1;
        }
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    }

    std::string againOutput() const {
        return outputOf(session->folder.filePath(QStringLiteral("again-%1.txt").arg(session->starts)));
    }
};

struct ForwardRow {
    const char* name;
    bool minimized; // the running copy's window minimized first
    bool sheet;     // a sheet open over it (a new product's), which then holds the keyboard
};

void PrintTo(const ForwardRow& row, std::ostream* out) {
    *out << row.name;
}

class OneCopyComesForward : public OneCopy, public ::testing::WithParamInterface<ForwardRow> {};

// Another program's window holds the keyboard (the running copy's window minimized, or under it)
// when the program is started again: the later start ends at once with status 0, and the running
// copy's window comes back, unminimized, as the window manager's active window, and the launcher's
// startup notification of the later start ends. There is still one window of the program, and the
// shop list was not written.
TEST_P(OneCopyComesForward, ALaterStartBringsTheRunningWindowForward) {
    const ForwardRow& row = GetParam();
    Session& s = *session;
    WindowId front = s.main;
    if (row.sheet) {
        ASSERT_TRUE(s.showTab("Products"));
        ASSERT_TRUE(s.clickOn("Product"));
        ASSERT_TRUE(s.x.waitUntil([&] { return (front = s.sheet()) != 0 && s.x.activeWindow() == front; }))
            << "no sheet opened";
        // The window manager has handled what the sheet asked of it as it showed, and the sheet's
        // field holds the keyboard: nothing of its showing comes after the other window's click.
        ASSERT_TRUE(s.x.syncWithWindowManager());
        const std::string title = s.windowName(front);
        ASSERT_TRUE(s.x.waitUntil([&] { return s.tree->focused(title).has_value(); }))
            << "the sheet's field took no keyboard";
    }
    const WindowId other = s.x.openWindow("Another Program");
    ASSERT_NE(other, 0u) << "the other program's window did not show";
    if (row.minimized) {
        s.x.minimize(s.main);
        ASSERT_TRUE(s.x.waitUntil([&] { return s.x.minimized(s.main); })) << "the window was not minimized";
    }
    s.x.clickWindow(other);
    ASSERT_TRUE(s.x.waitUntil([&] { return s.x.activeWindow() == other; }))
        << "the other program's window is not active: " << s.x.activeWindow();
    const QByteArray list = bytesOf(s.listFile());
    ASSERT_FALSE(list.isEmpty());
    // As a launcher starts it: with a startup notification id that carries the time of the
    // person's action.
    const unsigned long clicked = s.x.serverTime();
    ASSERT_NE(clicked, 0u);
    const std::string startupId =
        "launcher-" + std::to_string(s.pid()) + "-desk_TIME" + std::to_string(clicked);

    QElapsedTimer clock;
    clock.start();
    auto again = s.startAgain(QString::fromStdString(startupId));
    ASSERT_TRUE(again->waitForStarted(30000));
    EXPECT_EQ(endOf(*again), 0) << againOutput();
    EXPECT_LT(clock.elapsed(), 10000) << "the later start took " << clock.elapsed() << " ms";

    EXPECT_TRUE(s.x.waitUntil([&] { return s.x.activeWindow() == front && !s.x.minimized(s.main); }))
        << "the active window is " << s.x.activeWindow() << " (" << s.x.title(s.x.activeWindow())
        << "), not the program's " << front << (s.x.minimized(s.main) ? "; it is minimized" : "");
    // The launcher's startup notification ended: its busy pointer and entry go.
    std::vector<std::string> startups;
    EXPECT_TRUE(s.x.waitUntil([&] {
        startups = s.x.startupMessages();
        return std::find(startups.begin(), startups.end(), "remove: ID=\"" + startupId + "\"") !=
               startups.end();
    })) << "the startup notification "
        << startupId << " did not end";
    std::vector<WindowId> windows;
    for (WindowId window : s.x.clientWindows())
        if (window != other && s.x.transientFor(window) == 0)
            windows.push_back(window);
    EXPECT_EQ(windows, std::vector<WindowId>{s.main}) << "the program shows more windows than its one";
    EXPECT_EQ(bytesOf(s.listFile()), list) << "the later start wrote the shop list";

    // The running copy ends as a person quits it, taking its lock along.
    if (row.sheet) {
        s.x.key("Escape");
        EXPECT_TRUE(s.x.waitUntil([&] { return s.sheet() == 0; })) << "Escape left the sheet open";
    }
    s.x.close(s.main);
    EXPECT_EQ(endOf(s.process, 30000), 0) << s.output();
    EXPECT_FALSE(QFile::exists(s.lockFile())) << "the copy that ended left its lock";
}

INSTANTIATE_TEST_SUITE_P(Starts, OneCopyComesForward,
                         ::testing::Values(ForwardRow{"UnderAnotherWindow", false, false},
                                           ForwardRow{"Minimized", true, false},
                                           ForwardRow{"SheetShowing", false, true}),
                         [](const ::testing::TestParamInfo<ForwardRow>& info) {
                             return std::string(info.param.name);
                         });

// A copy killed leaves its lock behind: a new start takes it over and opens its window.
TEST_F(OneCopy, ANewStartTakesOverTheLockOfAKilledCopy) {
    Session& s = *session;
    s.process.kill();
    ASSERT_TRUE(s.process.waitForFinished(30000));
    ASSERT_TRUE(QFile::exists(s.lockFile())) << "the killed copy left no lock";

    auto again = s.startAgain();
    ASSERT_TRUE(again->waitForStarted(30000));
    const long pid = long(again->processId());
    desktop::Accessibility tree(pid);
    WindowId window = 0;
    EXPECT_TRUE(s.x.waitUntil(
        [&] {
            for (WindowId shown : s.x.clientWindows(pid))
                if (s.x.transientFor(shown) == 0)
                    window = shown;
            return window != 0 && s.x.activeWindow() == window && tree.find("Add Store").has_value();
        },
        Session::startMs))
        << "the new start opened no window: " << againOutput();
    // The lock names the new copy now.
    EXPECT_TRUE(bytesOf(s.lockFile()).startsWith(QByteArray::number(qint64(pid)) + '\n'))
        << bytesOf(s.lockFile()).toStdString();
    if (window != 0)
        s.x.close(window);
    EXPECT_EQ(endOf(*again, 30000), 0) << againOutput();
}

struct RefusalRow {
    const char* name;
    // The lock names a copy on this host (another machine); else the running copy is stopped.
    const char* host;
};

void PrintTo(const RefusalRow& row, std::ostream* out) {
    *out << row.name;
}

// How a text stands on the screen, as its pixels show it.
struct Drawn {
    bool onScreen = false; // the whole element is on the screen
    bool inked = false;    // something is drawn in it
    bool cut = false;      // a line runs on past its right edge
    bool dark = false;     // drawn on a dark ground
};

// Reads `element` off the screen: its ground is its most common colour, and its ink whatever
// differs from that clearly. A line that runs past the element's right edge leaves ink in its
// last columns; a whole one ends before them.
Drawn drawnText(desktop::Display& x, const Element& element) {
    Drawn drawn;
    const std::vector<unsigned long> pixels = x.pixels(element.x, element.y, element.width, element.height);
    if (pixels.empty())
        return drawn;
    drawn.onScreen = true;
    std::map<unsigned long, int> counts;
    for (unsigned long pixel : pixels)
        ++counts[pixel];
    const unsigned long ground =
        std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
            return a.second < b.second;
        })->first;
    const auto channel = [](unsigned long pixel, int shift) { return int(pixel >> shift & 0xff); };
    drawn.dark = channel(ground, 16) + channel(ground, 8) + channel(ground, 0) < 3 * 128;
    for (int row = 0; row < element.height; ++row)
        for (int column = 0; column < element.width; ++column) {
            const unsigned long pixel = pixels[size_t(row) * size_t(element.width) + size_t(column)];
            bool ink = false;
            for (int shift : {16, 8, 0})
                ink = ink || std::abs(channel(pixel, shift) - channel(ground, shift)) > 64;
            if (!ink)
                continue;
            drawn.inked = true;
            if (column >= element.width - 2)
                drawn.cut = true;
        }
    return drawn;
}

class OneCopyRefuses : public OneCopy, public ::testing::WithParamInterface<RefusalRow> {};

// A running copy that is stopped, or a lock held on another machine: the later start says so in
// a window of its own, dark as the program's, every line whole on a 1366×768 screen, with what
// the person can do, and ends with a failure once its OK is pressed, having written nothing in
// the configuration and data folders.
TEST_P(OneCopyRefuses, ALaterStartSaysWhyAndWritesNothing) {
    const RefusalRow& row = GetParam();
    Session& s = *session;
    std::string text, advice;
    std::vector<std::string> named;
    // A stopped copy is woken whatever fails, so that it can end.
    struct Wake {
        explicit Wake(long pid) : pid(pid) {}
        ~Wake() { ::kill(pid_t(pid), SIGCONT); }
        long pid;
    };
    std::optional<Wake> woken;
    if (row.host) {
        // The running copy ends as a person quits it, and takes its lock along; a lock in the
        // same form then names a copy on another machine.
        s.x.close(s.main);
        ASSERT_EQ(endOf(s.process, 30000), 0) << s.output();
        ASSERT_FALSE(QFile::exists(s.lockFile())) << "the copy that ended left its lock";
        QFile lock(s.lockFile());
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        lock.write(QByteArray("4242\nXQWooTest\n") + row.host +
                   "\n0123456789abcdef0123456789abcdef\n01234567-89ab-cdef-0123-456789abcdef\n");
        lock.close();
        text = std::string("XQWooTest is already running on ") + row.host +
               " (process 4242) with this configuration folder.";
        advice = "Quit it there first.";
        named = {s.lockFile().toStdString()};
    } else {
        ASSERT_EQ(::kill(pid_t(s.pid()), SIGSTOP), 0);
        woken.emplace(s.pid());
        const std::string pid = std::to_string(s.pid());
        text = "XQWooTest is already running (process " + pid + ") but is stopped.";
        advice = "Continue it";
        named = {"\u201Ckill -CONT " + pid + "\u201D", "\u201Cfg\u201D", "\u201Ckill -9 " + pid + "\u201D"};
    }
    const auto before = s.files();

    QElapsedTimer clock;
    clock.start();
    auto again = s.startAgain();
    ASSERT_TRUE(again->waitForStarted(30000));
    desktop::Accessibility tree(long(again->processId()));
    std::optional<Element> shown;
    EXPECT_TRUE(s.x.waitUntil([&] { return (shown = tree.find(text)).has_value(); }, Session::startMs))
        << "no message '" << text << "'; the later start's output: " << againOutput();
    // The running copy is asked for no longer than its bound (3 s), and the program's start.
    EXPECT_LT(clock.elapsed(), 12000) << "the message came after " << clock.elapsed() << " ms";
    std::optional<Element> informative = tree.findStartingWith(advice);
    for (const std::string& words : named)
        EXPECT_TRUE(informative && informative->name.find(words) != std::string::npos)
            << "the advice says '" << (informative ? informative->name : std::string("(none)"))
            << "', without " << words;
    // Read off the screen once the window has taken its size and drawn its texts: a text drawn
    // as the window still sizes itself may be cut for a moment; a cut one stays so.
    for (const std::optional<Element>& said : {shown, informative}) {
        if (!said)
            continue;
        std::optional<Element> now;
        Drawn drawn;
        EXPECT_TRUE(s.x.waitUntil([&] {
            now = tree.find(said->name);
            drawn = now ? drawnText(s.x, *now) : Drawn{};
            return drawn.inked && !drawn.cut && drawn.dark;
        })) << "'"
            << said->name << "' is "
            << (!now              ? "gone"
                : !drawn.onScreen ? "not wholly on the screen"
                : !drawn.inked    ? "not drawn"
                : drawn.cut       ? "cut: a line runs past its edge"
                                  : "drawn on a light ground")
            << " (" << (now ? now->width : 0) << "x" << (now ? now->height : 0) << " at "
            << (now ? now->x : 0) << "," << (now ? now->y : 0) << ")";
    }
    const auto ok = tree.find("OK", "push button");
    EXPECT_TRUE(ok) << "the message has no OK";
    if (ok)
        s.x.click(ok->centreX(), ok->centreY());
    const int status = endOf(*again);
    EXPECT_GT(status, 0) << againOutput();
    EXPECT_TRUE(s.files() == before) << "the later start wrote in the configuration or data folders";

    if (!row.host) {
        // Woken, the running copy ends as a person quits it, taking its lock along.
        woken.reset();
        s.x.close(s.main);
        EXPECT_EQ(endOf(s.process, 30000), 0) << s.output();
        EXPECT_FALSE(QFile::exists(s.lockFile())) << "the copy that ended left its lock";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Starts, OneCopyRefuses,
    ::testing::Values(RefusalRow{"Stopped", nullptr}, RefusalRow{"LockOnAnotherMachine", "far-away.example"},
                      // 60 characters
                      RefusalRow{"LockOnAMachineWithALongName",
                                 "build-server-with-a-rather-long-name.office.far-away.example"}),
    [](const ::testing::TestParamInfo<RefusalRow>& info) { return std::string(info.param.name); });

} // namespace
