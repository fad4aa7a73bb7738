/*
 * Drives XQWooExporter's CSV and XLSX exports from orders to finished output and checks the text,
 * the files and the error messages. Orders and products are built as JSON and decoded, then go
 * either to the row and text functions, whose results are compared directly, or to the two export
 * functions, whose files are read back from a temporary folder. A workbook is read by unpacking
 * single XML parts with the external unzip program, which must be installed. The later tests make
 * exports fail through odd destinations, a faked write error and a full disk, and check that
 * earlier files keep their bytes. Some tests change state of the whole process, such as the umask
 * or the write hook, and put it back before they end.
 */
#include "FullDisk.h"
#include "TestTimeZone.h"
#include "XQDecode.h"
#include "XQFileWriter.h"
#include "XQText.h"
#include "XQWooExporter.h"
#include "XQWooStore.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <sstream>
#include <sys/stat.h>

namespace {

// The product the exports are made for.
constexpr int64_t kProduct = 9;

// Line items of the exported product: one line of `units`.
nlohmann::json units(int64_t count) {
    // The outer braces list the array's elements and the next pair makes its one object, so an
    // order sees a list of lines even when there is a single line.
    return nlohmann::json::array(
        {{{"id", 1}, {"name", "Poster"}, {"product_id", kProduct}, {"quantity", count}}});
}

// With `contact` false the order has no buyer, date or payment method at all, which is how the
// tests reach the empty columns. A null `lineItems` leaves the key out of the JSON, a different
// input from an empty array; the quantity test covers both.
XQWooOrder order(int64_t id, const char* total, const char* status, bool contact = true,
                 const nlohmann::json& lineItems = nullptr) {
    // Going through JSON text and the decoder, rather than filling the struct, gives the exporter
    // orders shaped by the same decoding rules as any other decoded order.
    nlohmann::json j{{"id", id}, {"total", total}, {"status", status}};
    if (!lineItems.is_null())
        j["line_items"] = lineItems;
    if (contact) {
        j["billing"] = {{"first_name", "mario"}, {"last_name", "rossi"}};
        j["date_created"] = "2026-12-01T09:30:00";
        j["payment_method_title"] = "PayPal";
    }
    // The check is EXPECT because GoogleTest's ASSERT macros return without a value and so cannot
    // stand in a function that returns one. The JSON given here must decode, since the result is
    // dereferenced next.
    auto o = xq::decode<XQWooOrder>(j.dump());
    EXPECT_TRUE(o.has_value()) << j.dump();
    return *o;
}

// The id is fixed to kProduct, so lines made by units() match whatever name and price a test
// picks. The price is passed as text, which lets a test give one that is no number.
XQWooProduct product(const char* name, const char* price) {
    auto p = xq::decode<XQWooProduct>(nlohmann::json{
        {"id", kProduct}, {"name", name}, {"price", price}, {"images", nlohmann::json::array()}}
                                          .dump());
    EXPECT_TRUE(p.has_value());
    return *p;
}

// Opened without QIODevice::Text, so the bytes come back as they are on disk and line ends can be
// compared exactly.
std::string readFile(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll().toStdString();
}

// Returns one member of the workbook, which is a zip archive. `-p` sends the member's bytes alone
// to standard output, while messages go to standard error and are not read here. A part that is
// not in the archive therefore shows up as a text in which the caller's search finds nothing.
std::string unzipPart(const QString& xlsx, const char* part) {
    QProcess unzip;
    unzip.start("unzip", {"-p", xlsx, part});
    EXPECT_TRUE(unzip.waitForFinished(120000));
    return unzip.readAllStandardOutput().toStdString();
}

// The first column is a running count of units sold, not a row number: 2, then 2+1=3, then 3+1=4
// after two blank rows. Refunded and cancelled orders show an amount of 0,00 and add nothing, so
// the total is 59.80+29.90+29.90=119.60. Amounts are quoted because their decimal comma is also
// the field separator. Order 105 has no contact data and leaves its name, date and payment method
// empty.
TEST(Exporter, CsvGolden) {
    std::vector<XQWooOrder> orders{
        order(101, "59.80", "completed", true, units(2)), order(102, "29.90", "processing", true, units(1)),
        order(103, "29.90", "refunded", true, units(1)), order(104, "29.90", "cancelled", true, units(1)),
        order(105, "29.90", "on-hold", false, units(1))};
    auto text = XQWooExporter::csvText(XQWooExporter::csvRows(orders, product("Poster", "29.90")));
    EXPECT_EQ(text, "N. Progressivo,Qta,ID Transazione,Nome,Data,Totale,Metodo di pagamento,Rimborsato\n"
                    "2,2,101,Mario Rossi,01 Dec 26 [09:30],\"59,80 \u20AC\",PayPal,\n"
                    "3,1,102,Mario Rossi,01 Dec 26 [09:30],\"29,90 \u20AC\",PayPal,\n"
                    ",,103,Mario Rossi,01 Dec 26 [09:30],\"0,00 \u20AC\",PayPal,RIMBORSATO\n"
                    ",,104,Mario Rossi,01 Dec 26 [09:30],\"0,00 \u20AC\",PayPal,CANCELLATO\n"
                    "4,1,105,,,\"29,90 \u20AC\",,\n"
                    "Totale,4,,,,\"119,60 \u20AC\",,\n");
    // Without orders the file still has its header and a totals row of zeros.
    EXPECT_EQ(XQWooExporter::csvText(XQWooExporter::csvRows({}, product("Poster", "1"))),
              "N. Progressivo,Qta,ID Transazione,Nome,Data,Totale,Metodo di pagamento,Rimborsato\n"
              "Totale,0,,,,\"0,00 \u20AC\",,\n");
}

// Both files carry the shop's own time of each order, whatever the zone of the machine that
// exports them; near midnight the day stays too.
TEST(Exporter, BothFilesCarryTheShopsTimeInEveryZone) {
    struct Case {
        const char* created;
        const char* data;
    };
    // The last two times lie ten minutes from midnight, so a conversion between zones would change
    // the day as well as the hour, and for 1 August the month too.
    const Case cases[] = {
        {"2026-03-05T14:07:00", "05 Mar 26 [14:07]"},
        {"2026-03-05T23:50:00", "05 Mar 26 [23:50]"},
        {"2026-08-01T00:10:00", "01 Aug 26 [00:10]"},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Both files are reused by every case. Consecutive cases have different times, so an export
    // that left the previous file in place would fail the search.
    const QString csv = dir.filePath("orders.csv"), xlsx = dir.filePath("orders.xlsx");
    for (const char* zone : xq::test::kOtherTimeZones) {
        xq::test::ScopedTimeZone inZone(zone);
        // C libraries commonly treat an unknown zone name as UTC without complaint, and the test
        // would then pass without having tried the zone.
        ASSERT_TRUE(inZone.isReal()) << zone << " is not known here";
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(zone) + " " + c.created);
            XQWooOrder o = order(7, "10", "completed");
            // Replaces the fixed date that order() sets, after decoding.
            o.date_created = c.created;
            std::string error;
            ASSERT_TRUE(XQWooExporter::exportCSV({o}, product("P", "10"), csv.toStdString(), &error))
                << error;
            // The neighbouring name and commas tie the time to its own column and make the match
            // cover the whole field.
            EXPECT_NE(readFile(csv).find(std::string(",Mario Rossi,") + c.data + ","), std::string::npos)
                << readFile(csv);
            ASSERT_TRUE(XQWooExporter::exportExcel({o}, product("P", "10"), xlsx.toStdString(), &error))
                << error;
            const std::string strings = unzipPart(xlsx, "xl/sharedStrings.xml");
            // The brackets of the XML tags on both sides make this a match of a whole cell text,
            // not of a part of one.
            EXPECT_NE(strings.find(std::string(">") + c.data + "<"), std::string::npos) << strings;
        }
    }
}

// A field is quoted only when it holds a quote, a line break or a comma, and an inner quote is
// doubled. The last field is empty and unquoted, which is why the row ends in a bare comma.
TEST(Exporter, CsvQuoting) {
    EXPECT_EQ(XQWooExporter::csvText({{"a\"b", "line\nbreak", "plain", "x,y", ""}}),
              "\"a\"\"b\",\"line\nbreak\",plain,\"x,y\",\n");
}

// The Qta column counts the units of the product the order sold, as the ITEMS counter does: not
// the order's total divided by the price, which counts the other products' amounts as this one's
// units and a discounted unit as none.
TEST(Exporter, QuantitiesAreTheUnitsOfTheProductsLineItems) {
    using json = nlohmann::json;
    // A null argument leaves its key out of the line item, so a case can describe a line without a
    // product or without a quantity.
    auto line = [](json productId, json quantity) {
        json item{{"id", 1}, {"name", "Line"}};
        if (!productId.is_null())
            item["product_id"] = productId;
        if (!quantity.is_null())
            item["quantity"] = quantity;
        return item;
    };
    // The product costs 10, so dividing totals by the price would give 21 for the first case and 0
    // for the second, where 1 is right in both. Several lines of the same product add up, 2+3=5. A
    // line without a quantity counts 0, and a line without a product is not this product's even
    // with a quantity of 7.
    struct Case {
        const char* what;
        const char* total;
        const char* status;
        json lineItems;
        int64_t quantity;
    } cases[] = {
        {"one mug and two teapots", "210.00", "completed", json{line(kProduct, 1), line(20, 2)}, 1},
        {"one mug with a 10 % coupon", "9.00", "completed", json{line(kProduct, 1)}, 1},
        {"the mug on two lines", "50.00", "processing", json{line(kProduct, 2), line(kProduct, 3)}, 5},
        {"refunded", "40.00", "refunded", json{line(kProduct, 4)}, 0},
        {"cancelled", "20.00", "cancelled", json{line(kProduct, 2)}, 0},
        {"without line items", "10.00", "completed", nullptr, 0},
        {"empty line items", "10.00", "completed", json::array(), 0},
        {"a line without quantity, one without product", "10.00", "completed",
         json{line(kProduct, nullptr), line(nullptr, 7)}, 0},
        {"only other products", "10.00", "completed", json{line(20, 3)}, 0},
        {"no total at all", "", "on-hold", json{line(kProduct, 2)}, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XQWooExporter::quantity(order(1, c.total, c.status, true, c.lineItems), product("P", "10")),
                  c.quantity)
            << c.what;
    // The price plays no part: no price, or an unreadable one, changes nothing.
    for (const char* price : {"0", "abc", "1e300"})
        EXPECT_EQ(
            XQWooExporter::quantity(order(1, "59.80", "completed", true, units(3)), product("P", price)), 3)
            << price;
}

// The same orders through both exports to real files: the Qta column, the progressive number and
// the CSV's totals row follow the units, and the totals row is what the ITEMS counter says of the
// orders that are neither refunded nor cancelled.
TEST(Exporter, BothFilesCountTheUnitsSold) {
    using json = nlohmann::json;
    // Two objects in braces make a JSON array. Only the first line belongs to kProduct, so this
    // order counts 1 and its two teapots must not appear in any column.
    const json mugAndTeapots{{{"id", 1}, {"name", "Mug"}, {"product_id", kProduct}, {"quantity", 1}},
                             {{"id", 2}, {"name", "Teapot"}, {"product_id", 20}, {"quantity", 2}}};
    struct Row {
        XQWooOrder order;
        const char* progressive; // CSV columns 1 and 2; empty for refunded and cancelled orders
        const char* quantity;
    };
    // The running count goes 1, 1+1=2, two blanks, 2+0=2 and 2+3=5. Order 205 has no line items
    // but is a sale, so it shows a quantity of 0 and repeats the count, whereas refunded and
    // cancelled orders show blanks.
    const Row rows[] = {
        {order(201, "210.00", "completed", true, mugAndTeapots), "1", "1"},
        {order(202, "9.00", "completed", true, units(1)), "2", "1"},
        {order(203, "40.00", "refunded", true, units(4)), "", ""},
        {order(204, "20.00", "cancelled", true, units(2)), "", ""},
        {order(205, "10.00", "processing"), "2", "0"},
        {order(206, "30.00", "on-hold", true, units(3)), "5", "3"},
    };
    // `orders` goes to the exports whole; `counted` leaves out the refunded and cancelled ones
    // because it feeds the store's own counter, to be compared with the totals row.
    std::vector<XQWooOrder> orders, counted;
    for (const Row& r : rows) {
        orders.push_back(r.order);
        if (!r.order.refundedOrCancelled())
            counted.push_back(r.order);
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString csv = dir.filePath("orders.csv"), xlsx = dir.filePath("orders.xlsx");
    std::string error;
    ASSERT_TRUE(XQWooExporter::exportCSV(orders, product("Mug", "10"), csv.toStdString(), &error)) << error;
    ASSERT_TRUE(XQWooExporter::exportExcel(orders, product("Mug", "10"), xlsx.toStdString(), &error))
        << error;

    std::istringstream lines(readFile(csv));
    std::string line;
    std::getline(lines, line); // the header
    for (const Row& r : rows) {
        ASSERT_TRUE(std::getline(lines, line));
        // Searching backwards from position 0 can match only at the start of the line, so this is
        // a starts-with test. The comma after the id keeps 201 from matching a longer number.
        EXPECT_EQ(
            line.rfind(std::string(r.progressive) + "," + r.quantity + "," + xq::intString(r.order.id) + ",",
                       0),
            0u)
            << line;
    }
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line.rfind("Totale,5,", 0), 0u) << line;
    // Ties the two counts together: 1+1+0+3=5 units, in the file's totals row and in the store's
    // counter.
    EXPECT_EQ(XQWooStore::orderCount(kProduct, counted), 5);

    // In the workbook a refunded or cancelled order's two numbers are 0.
    const std::string sheet = unzipPart(xlsx, "xl/worksheets/sheet1.xml");
    // The same running count and quantity as in `rows`, but with zeros where the CSV has blanks.
    const char* cells[][2] = {{"1", "1"}, {"2", "1"}, {"0", "0"}, {"0", "0"}, {"2", "0"}, {"5", "3"}};
    for (int i = 0; i < 6; ++i) {
        // Worksheet rows count from 1 and the header takes the first, so order 0 is in row 2.
        const std::string r = std::to_string(i + 2);
        // A cell without a `t` attribute holds a number, while text cells carry t="s" and an
        // index. Matching the exact markup therefore also proves that both cells are numeric.
        const std::string expected = "<c r=\"A" + r + "\"><v>" + cells[i][0] + "</v></c><c r=\"B" + r +
                                     "\"><v>" + cells[i][1] + "</v></c>";
        EXPECT_NE(sheet.find(expected), std::string::npos) << expected << "\n" << sheet;
    }
}

// Quantities near 2^63 from a shop: the running count stays at the largest count instead of
// wrapping to a negative one, in both files.
TEST(Exporter, ARunningCountPastSixtyFourBitsStaysAtTheLargest) {
    // 2^63-1. Adding 1 to it in plain signed arithmetic would overflow, which is undefined
    // behaviour in C++.
    const int64_t most = std::numeric_limits<int64_t>::max();
    struct Case {
        std::vector<int64_t> quantities;
        // The expected running count after each order. In the last case most-1 plus 1 reaches the
        // largest value exactly, which is the boundary where no capping is needed yet; the others
        // go past it or start on it.
        std::vector<int64_t> progressive;
    } cases[] = {
        {{most, 1}, {most, most}},
        {{1, most}, {1, most}},
        {{most, most, most}, {most, most, most}},
        {{most - 1, 1}, {most - 1, most}},
    };
    for (const auto& c : cases) {
        std::vector<XQWooOrder> orders;
        // The ids 1, 2, 3 come from the vector's size before each push.
        for (int64_t q : c.quantities)
            orders.push_back(order(int64_t(orders.size()) + 1, "10", "completed", true, units(q)));
        const auto csv = XQWooExporter::csvRows(orders, product("P", "10"));
        const auto excel = XQWooExporter::excelRows(orders, product("P", "10"));
        // Row 0 is the header in both results, hence i + 1. Only the running count is capped; each
        // order's own quantity is written as it came.
        for (size_t i = 0; i < orders.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(csv[i + 1][0], xq::intString(c.progressive[i]));
            EXPECT_EQ(csv[i + 1][1], xq::intString(c.quantities[i]));
            // std::get throws if the cell holds another type, so this also checks that the
            // workbook's count is an integer and not text.
            EXPECT_EQ(std::get<int64_t>(excel[i + 1][0]), c.progressive[i]);
        }
        // The last CSV row is the totals row, whose second column must be capped like the running
        // count.
        EXPECT_EQ(csv.back()[1], xq::intString(c.progressive.back()));
    }
}

TEST(Exporter, SheetNames) {
    struct Case {
        std::string product;
        std::string sheet;
    } cases[] = {
        {"Poster", "Poster"},
        {"A/B [x]: *?\\", "A_B _x__ ___"},
        {"", "Sheet1"},
        {"''", "Sheet1"},
        {"'quoted'", "quoted"},
        {std::string(40, 'x'), std::string(31, 'x')},
        {"\u00E8" + std::string(35, 'a'), "\u00E8" + std::string(30, 'a')}, // characters, not bytes
    };
    for (const auto& c : cases)
        EXPECT_EQ(XQWooExporter::sheetName(c.product), c.sheet) << c.product;
}

TEST(Exporter, ExcelWorkbookReadsBack) {
    QTemporaryDir dir;
    const QString path = dir.filePath("orders.xlsx");
    // The third order has an empty status and no contact data. It still counts as sold, which
    // makes the running count 2, 0 for the refunded order, then 3.
    std::vector<XQWooOrder> orders{order(101, "59.80", "completed", true, units(2)),
                                   order(103, "29.90", "refunded", true, units(1)),
                                   order(105, "29.90", "", false, units(1))};
    std::string error;
    ASSERT_TRUE(
        XQWooExporter::exportExcel(orders, product("Poster: A/B", "29.90"), path.toStdString(), &error))
        << error;
    // Hidden files are listed too, so a temporary file left by the export would be seen.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"orders.xlsx"});

    const std::string workbook = unzipPart(path, "xl/workbook.xml");
    // The colon and the slash of the product's name may not stand in a sheet name and are replaced
    // before it reaches the workbook.
    EXPECT_NE(workbook.find("name=\"Poster_ A_B\""), std::string::npos) << workbook;
    const std::string sheet = unzipPart(path, "xl/worksheets/sheet1.xml");
    const std::string strings = unzipPart(path, "xl/sharedStrings.xml");
    // Three rows: the header and two orders, no totals row.
    EXPECT_NE(sheet.find("<row r=\"3\""), std::string::npos);
    // The header is row 1, so the three orders end at row 4. A row 5 would be a totals row, which
    // the CSV has and the workbook does not.
    EXPECT_NE(sheet.find("<row r=\"4\""), std::string::npos);
    EXPECT_EQ(sheet.find("<row r=\"5\""), std::string::npos);
    // Progressive and quantity are numbers; the refunded order's are 0; the id is text.
    EXPECT_NE(sheet.find("<c r=\"A2\"><v>2</v></c><c r=\"B2\"><v>2</v></c><c r=\"C2\" t=\"s\">"),
              std::string::npos)
        << sheet;
    EXPECT_NE(sheet.find("<c r=\"A3\"><v>0</v></c><c r=\"B3\"><v>0</v></c>"), std::string::npos);
    EXPECT_NE(sheet.find("<c r=\"A4\"><v>3</v></c>"), std::string::npos);
    // Cell texts are kept in a table shared by the whole workbook, so this proves that each text
    // is present but not in which cell. The header "N. Prog." is shorter than the CSV's "N.
    // Progressivo".
    for (const char* text : {"N. Prog.", "Metodo di pagamento", "RIMBORSATO", "101", "-", "59,80 \u20AC"})
        EXPECT_NE(strings.find(std::string(">") + text + "<"), std::string::npos) << text;
}

TEST(Exporter, AFailedExportKeepsTheOldFileAndSaysWhy) {
    QTemporaryDir dir;
    const QString csv = dir.filePath("old.csv"), xlsx = dir.filePath("old.xlsx");
    // Both files get known bytes before any export runs, and they are compared at the end, after
    // all the failures.
    for (const QString& p : {csv, xlsx}) {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old bytes");
    }
    // A folder we may not write into: as root, permissions do not stop us, so the destination
    // lies under a regular file instead.
    const std::string blocked = (dir.filePath("old.csv") + "/inside.csv").toStdString();
    std::string error;
    EXPECT_FALSE(XQWooExporter::exportCSV({order(1, "1", "completed")}, product("P", "1"), blocked, &error));
    EXPECT_FALSE(error.empty());
    // Emptied so that the next check sees a message from the Excel export and not the one left by
    // the CSV export.
    error.clear();
    EXPECT_FALSE(XQWooExporter::exportExcel({order(1, "1", "completed")}, product("P", "1"),
                                            (dir.filePath("old.xlsx") + "/inside.xlsx").toStdString(),
                                            &error));
    EXPECT_FALSE(error.empty());
    // A destination that is a folder is refused, and nothing is left behind.
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.xlsx"));
    EXPECT_FALSE(
        XQWooExporter::exportExcel({}, product("P", "1"), dir.filePath("folder.xlsx").toStdString(), &error));
    EXPECT_EQ(readFile(csv), "old bytes");
    EXPECT_EQ(readFile(xlsx), "old bytes");
    // The three entries are old.csv, old.xlsx and folder.xlsx; a fourth would be something a
    // failed export left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 3);
    // No destination: nothing to do.
    EXPECT_TRUE(XQWooExporter::exportCSV({}, product("P", "1"), std::nullopt));
    // With no destination the call succeeds although nothing is written, so a caller cannot read
    // `true` as proof that a file exists.
    EXPECT_TRUE(XQWooExporter::exportExcel({}, product("P", "1"), std::nullopt));
}

// A destination that exists and is no regular file is refused by both exports and left as it
// was: a named pipe stays a pipe (a reader would otherwise wait on it for ever, or find a file
// in its place), a folder a folder, a link to a pipe a link.
TEST(Exporter, BothExportsRefuseADestinationThatIsNoRegularFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string pipe = dir.filePath("pipe").toStdString();
    // A named pipe can be made without special rights, unlike a device file, so the test runs as
    // any user.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    const std::string link = dir.filePath("link").toStdString();
    ASSERT_EQ(::symlink(pipe.c_str(), link.c_str()), 0);

    // lstat looks at the path itself and does not follow links, so the link is reported as a link
    // and not as the pipe behind it. A path that has gone gives 0, which equals none of the
    // expected kinds.
    auto kind = [](const std::string& path) {
        struct stat info {};
        return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & S_IFMT : 0;
    };
    struct Case {
        const char* name;
        std::string path;
        mode_t kind;
        std::string error;
    };
    // For a link the message names both the link and what it leads to, since the path the user
    // chose does not show the cause by itself.
    const Case cases[] = {
        {"named pipe", pipe, S_IFIFO, "The destination is not a regular file."},
        {"folder", dir.filePath("folder").toStdString(), S_IFDIR, "The destination is not a regular file."},
        {"link to a named pipe", link, S_IFLNK,
         "The link " + link + " leads to a named pipe (" + pipe + "), not a regular file."},
    };
    using Export = bool (*)(const std::vector<XQWooOrder>&, const XQWooProduct&,
                            const std::optional<std::string>&, std::string*);
    // Default arguments are not part of a function pointer's type, so both exports fit one type
    // but calls through it must pass all four arguments.
    const std::pair<const char*, Export> exports[] = {{"CSV", &XQWooExporter::exportCSV},
                                                      {"XLSX", &XQWooExporter::exportExcel}};
    for (const auto& [format, run] : exports) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(format) + " onto a " + c.name);
            std::string error;
            EXPECT_FALSE(run({order(1, "10", "completed")}, product("P", "10"), c.path, &error));
            EXPECT_EQ(error, c.error);
            EXPECT_EQ(kind(c.path), c.kind);
        }
    }
    // The link's own kind would look right even if the pipe behind it had been replaced, so the
    // pipe is checked again after all the cases. The listing below includes QDir::System because
    // Qt leaves pipes out without it.
    EXPECT_EQ(kind(pipe), mode_t(S_IFIFO));
    // Nothing was left beside them.
    EXPECT_EQ(
        QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
        (QStringList{"folder", "link", "pipe"}));
}

TEST(Exporter, CsvReplacesAnExistingFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("o.csv");
    {
        // The inner scope closes the file, and so flushes the old text to disk, before the export
        // replaces it.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("a much longer old content that must not survive at the end of the file");
    }
    ASSERT_TRUE(XQWooExporter::exportCSV({}, product("P", "1"), path.toStdString()));
    // Start, end and middle are checked in turn: the header comes first, the last row is ended by
    // a line break, and none of the old text remains.
    EXPECT_EQ(readFile(path).substr(0, 3), "N. ");
    EXPECT_EQ(readFile(path).back(), '\n');
    EXPECT_EQ(readFile(path).find("old content"), std::string::npos);
}

} // namespace

// A spreadsheet takes a cell that starts with =, +, -, @, a tab or a carriage return as a possible
// formula, and a leading apostrophe makes it plain text. Only the first character decides: "Mario
// = Rossi" stays as it is, and a text that already starts with an apostrophe gets no second one.
TEST(Exporter, CsvTextsThatAFormulaWouldStartGetAnApostrophe) {
    struct Case {
        const char* text;
        const char* written;
    } cases[] = {
        {"=HYPERLINK(\"http://x\",\"y\")", "'=HYPERLINK(\"http://x\",\"y\")"},
        {"+39 333", "'+39 333"},
        {"-2+3", "'-2+3"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tTab", "'\tTab"},
        {"\rReturn", "'\rReturn"},
        {"Mario = Rossi", "Mario = Rossi"},
        {"'quoted", "'quoted"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XQWooExporter::csvSafeText(c.text), c.written) << c.text;

    // In a whole file: the name and the payment method are guarded; the amounts stay numbers.
    nlohmann::json j{{"id", 7},
                     {"total", "-5.00"},
                     {"status", "completed"},
                     {"billing", {{"first_name", "=cmd"}, {"last_name", "x"}}},
                     {"payment_method_title", "@pay"}};
    // Decoded here instead of through order(), which fixes the buyer's name and the payment
    // method.
    auto o = xq::decode<XQWooOrder>(j.dump());
    ASSERT_TRUE(o.has_value());
    const auto rows = XQWooExporter::csvRows({*o}, product("P", "5"));
    // Header, one order and totals. This must hold before rows 1 and 2 are indexed below.
    ASSERT_EQ(rows.size(), 3u);
    // Only the first character is compared, because names are recased on export ("mario" becomes
    // "Mario") and this test does not depend on how.
    EXPECT_EQ(rows[1][3].front(), '\'') << rows[1][3];
    EXPECT_EQ(rows[1][6], "'@pay");
    // A negative amount starts with a minus sign but gets no apostrophe, since it is written by
    // the exporter as an amount and not taken from free text.
    EXPECT_EQ(rows[1][5], "-5,00 \u20AC");
    EXPECT_EQ(rows[2][5], "-5,00 \u20AC");
}

TEST(Exporter, AnOverLongTextIsCutToTheCellLimitWithAnEllipsis) {
    // The limit counts UTF-16 units, neither bytes nor visible characters. The 40,000 case needs
    // it to be below that number.
    const size_t limit = XQWooExporter::kMaxCellCharacters;
    const std::string ellipsis = "\u2026";
    const std::string wide = "\U0001F600"; // two UTF-16 units
    struct Case {
        const char* what;
        std::string text;
        std::string cell;
    } cases[] = {
        {"short", "Mario", "Mario"},
        {"exactly the limit", std::string(limit, 'a'), std::string(limit, 'a')},
        {"one over", std::string(limit + 1, 'a'), std::string(limit - 1, 'a') + ellipsis},
        {"40,000", std::string(40000, 'n'), std::string(limit - 1, 'n') + ellipsis},
        {"accented letters count once", std::string(limit - 1, 'a') + "\u00E8",
         std::string(limit - 1, 'a') + "\u00E8"},
        {"accented, one over", std::string(limit, 'a') + "\u00E8", std::string(limit - 1, 'a') + ellipsis},
        {"a wide character that fits", std::string(limit - 2, 'a') + wide,
         std::string(limit - 2, 'a') + wide},
        {"a wide character counts twice", std::string(limit - 1, 'a') + wide,
         std::string(limit - 1, 'a') + ellipsis},
        {"never cut inside a wide character", std::string(limit - 2, 'a') + wide + "b",
         std::string(limit - 2, 'a') + ellipsis},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XQWooExporter::cellText(c.text), c.cell) << c.what;
}

TEST(Exporter, AFortyThousandCharacterNameIsInTheWorkbookCut) {
    QTemporaryDir dir;
    const QString path = dir.filePath("long.xlsx");
    // Built by hand because order() has a fixed short name.
    nlohmann::json j{{"id", 1},
                     {"total", "1"},
                     {"status", "completed"},
                     {"billing", {{"first_name", std::string(40000, 'n')}, {"last_name", ""}}}};
    auto o = xq::decode<XQWooOrder>(j.dump());
    ASSERT_TRUE(o.has_value());
    std::string error;
    ASSERT_TRUE(XQWooExporter::exportExcel({*o}, product("P", "1"), path.toStdString(), &error)) << error;
    const std::string sheet = unzipPart(path, "xl/worksheets/sheet1.xml");
    // Checked apart from the text, so that a cell left out of the sheet is told from one that was
    // cut wrongly. Column D of row 2 is the first order's name.
    EXPECT_NE(sheet.find("<c r=\"D2\" t=\"s\">"), std::string::npos) << "the name cell is missing";
    const std::string strings = unzipPart(path, "xl/sharedStrings.xml");
    // The name's first letter is capitalised, so the expected text is one N, limit-2 of n and the
    // ellipsis, which together fill the limit exactly.
    EXPECT_NE(strings.find(">N" + std::string(XQWooExporter::kMaxCellCharacters - 2, 'n') + "\u2026<"),
              std::string::npos);
}

// Both exports get the mode a new file of the user's gets: all that the umask leaves of 0666.
TEST(Exporter, BothFilesFollowTheUmask) {
    // umask can only be read by setting it, so the first call stores a passing value and keeps the
    // old one. It belongs to the whole process and must be put back at the end for the tests that
    // follow.
    const mode_t saved = ::umask(022);
    for (const mode_t mask : {mode_t(022), mode_t(077), mode_t(002), mode_t(027)}) {
        SCOPED_TRACE(testing::Message() << std::oct << mask);
        ::umask(mask);
        // A new folder for each mask means the exports create their files instead of replacing
        // ones whose mode came from an earlier mask.
        QTemporaryDir dir;
        const std::vector<XQWooOrder> orders{order(101, "59.80", "completed")};
        std::string error;
        const QString csv = dir.filePath("orders.csv");
        const QString xlsx = dir.filePath("orders.xlsx");
        ASSERT_TRUE(XQWooExporter::exportCSV(orders, product("Poster", "29.90"), csv.toStdString(), &error))
            << error;
        ASSERT_TRUE(
            XQWooExporter::exportExcel(orders, product("Poster", "29.90"), xlsx.toStdString(), &error))
            << error;
        for (const QString& path : {csv, xlsx}) {
            struct stat info {};
            ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
            // Masking with 0777 removes the file type bits. Mask 022 must give 0644, 077 gives
            // 0600, 002 gives 0664 and 027 gives 0640.
            EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask) << path.toStdString();
        }
    }
    ::umask(saved);
}

namespace {

using ExportFunction = bool (*)(const std::vector<XQWooOrder>&, const XQWooProduct&,
                                const std::optional<std::string>&, std::string*);
// The label serves as the trace text and also, in lower case, as the file extension in the tests
// below.
const std::pair<const char*, ExportFunction> kExports[] = {{"CSV", &XQWooExporter::exportCSV},
                                                           {"XLSX", &XQWooExporter::exportExcel}};

} // namespace

// A write that fails underneath (a full disk): the export says so with the system's reason and
// the file exported before stays as it was, with nothing left beside it.
TEST(Exporter, AFailedWriteKeepsTheOldExportWhole) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string old(1092, 'o');
    for (const auto& [format, run] : kExports) {
        SCOPED_TRACE(format);
        // Each format gets its own file in the one folder, so the listing at the end must hold
        // exactly these two.
        const QString path = dir.filePath(QStringLiteral("orders.") + QString(format).toLower());
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(old.data(), qint64(old.size()));
        }
        // Every write now fails as on a full disk: -1 with errno set, the way the system call
        // reports it. Nothing reaches the file, so the export has to notice the failure by the
        // return value.
        xq::setFileWriteFaultsForTesting({[](int, const void*, size_t) -> ssize_t {
                                              errno = ENOSPC;
                                              return -1;
                                          },
                                          {}});
        std::string error;
        // The result is kept and checked later, so that the hook is removed before any assertion
        // or other file work runs.
        const bool written =
            run({order(1, "10", "completed")}, product("P", "10"), path.toStdString(), &error);
        xq::setFileWriteFaultsForTesting({});
        EXPECT_FALSE(written);
        // The system's own text for ENOSPC with a full stop added, so it depends on the C
        // library's wording.
        EXPECT_EQ(error, "No space left on device.");
        EXPECT_EQ(readFile(path), old);
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"orders.csv", "orders.xlsx"}));
}

// A destination whose path holds a NUL byte (a product's name cut short by the system calls) is
// refused by both exports: the file the cut name would reach is not touched.
TEST(Exporter, BothExportsRefuseAPathHoldingANul) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string aliases = dir.filePath(".bash_aliases").toStdString();
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the exports run.
    std::ofstream(aliases) << "alias ll='ls -l'\n";
    for (const auto& [format, run] : kExports) {
        SCOPED_TRACE(format);
        std::string error;
        // The length 9 has to be given: without it the string would end at the leading NUL and be
        // empty. A system call given this path as a C string would stop there too and reach
        // .bash_aliases itself.
        const std::string path = aliases + std::string("\0 Deluxe.", 9) + format;
        EXPECT_FALSE(run({order(1, "10", "completed")}, product("P", "10"), path, &error));
        EXPECT_EQ(error, "The file name holds a NUL character.");
    }
    std::ifstream in(aliases);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "alias ll='ls -l'\n");
}

// On a real full file system both exports fail and keep the old files.
TEST(ExporterOnAFullDisk, KeepsTheOldExportsWhole) {
    // An empty path ends the test here without trying the exports.
    const std::filesystem::path disk = xq::test::onAFullDisk(512);
    if (disk.empty())
        return;
    const std::string old(1092, 'o');
    // The old files must be written before the disk is filled, as there is no room for them
    // afterwards.
    for (const char* name : {"orders.csv", "orders.xlsx"})
        ASSERT_TRUE(xq::writeWholeFile(disk / name, old));
    ASSERT_TRUE(xq::test::fillFileSystem(disk));
    std::vector<XQWooOrder> orders;
    // Two hundred rows of more than 50 bytes make the new CSV over 10,000 bytes, far larger than
    // the 1,092 bytes of the old file.
    for (int i = 0; i < 200; ++i)
        orders.push_back(order(100 + i, "29.90", "completed"));
    for (const auto& [format, run] : kExports) {
        SCOPED_TRACE(format);
        const QString path = QString::fromStdString((disk / "orders.").string()) + QString(format).toLower();
        std::string error;
        EXPECT_FALSE(run(orders, product("Poster", "29.90"), path.toStdString(), &error));
        // The same message as with the faked write error, this time from a real failure of the
        // file system.
        EXPECT_EQ(error, "No space left on device.");
        EXPECT_EQ(readFile(path), old);
    }
}
