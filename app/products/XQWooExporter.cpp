/*
 * Exports a product's orders as CSV text or as an Excel workbook. Both paths first turn the orders
 * into rows, with a running count of units that skips refunded and cancelled orders, and then
 * write those rows. CSV is built in memory, while the workbook is made in a temporary folder and
 * read back. Either way the finished bytes reach the destination in one whole-file write, and
 * failures come back as false with a text in the optional error.
 */
#include "XQWooExporter.h"

#include "XQFileWriter.h"
#include "XQFolders.h"
#include "XQText.h"

#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <string_view>
#include <xlsxwriter.h>

namespace {

const char* const kDatePattern = "dd MMM yy [HH:mm]";

std::string dateText(const XQWooOrder& order) {
    return order.dateCreatedText(kDatePattern);
}

std::string billingName(const XQWooOrder& order) {
    return order.billing ? order.billing->name() : std::string();
}

std::string amountText(double amount) {
    return xq::fixedComma2(amount) + " \u20AC";
}

bool fail(std::string* error, std::string text) {
    if (error)
        *error = std::move(text);
    return false;
}

// Cuts a UTF-8 text after `limit` code points.
std::string firstCodePoints(const std::string& text, size_t limit) {
    size_t count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character, so only lead bytes are counted:
        // "è" is two bytes but one code point. The cut falls on a lead byte and never splits a
        // character.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (count == limit)
                return text.substr(0, i);
            ++count;
        }
    }
    return text;
}

} // namespace

std::string XQWooExporter::csvSafeText(std::string text) {
    // Spreadsheets may take a field that begins with one of these characters as a formula. The
    // leading apostrophe makes it text: "=1+1" becomes "'=1+1". Only the first character matters,
    // so the rest stays as it is.
    if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos)
        text.insert(text.begin(), '\'');
    return text;
}

std::string XQWooExporter::cellText(const std::string& text) {
    // Counted in UTF-16 units, as the spreadsheet counts: a character beyond the basic plane
    // (a four-byte UTF-8 sequence) takes two.
    size_t units = 0;
    size_t cut = std::string::npos;             // where the text is cut when it is too long
    const size_t keep = kMaxCellCharacters - 1; // room for the ellipsis
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte & 0xC0) == 0x80)
            continue;
        const size_t width = byte >= 0xF0 ? 2 : 1;
        // Remembers the last place that still leaves room for the ellipsis, but scans on, since
        // the text may yet fit whole. If the limit were 5, "abcde" would come back unchanged,
        // while "abcdef" would be cut at index 4 and give "abcd…", again 5 units.
        if (cut == std::string::npos && units + width > keep)
            cut = i;
        units += width;
        if (units > kMaxCellCharacters)
            return text.substr(0, cut) + "\u2026";
    }
    return text;
}

std::string XQWooExporter::statusText(const XQWooOrder& order) {
    if (order.status == "refunded")
        return "RIMBORSATO";
    if (order.status == "cancelled")
        return "CANCELLATO";
    return "";
}

int64_t XQWooExporter::quantity(const XQWooOrder& order, const XQWooProduct& product) {
    // Zero units keep a refunded or cancelled order from moving the running count, though it still
    // gets its own row.
    return order.refundedOrCancelled() ? 0 : order.units(product.id);
}

XQWooExporter::Row XQWooExporter::csvRow(int64_t progressive, int64_t quantity, const XQWooOrder& order) {
    // An order with a status text leaves its first two columns blank, so the reader doesn't take
    // the unchanged running count for a sale.
    bool counted = statusText(order).empty();
    return {counted ? xq::intString(progressive) : "",
            counted ? xq::intString(quantity) : "",
            xq::intString(order.id),
            csvSafeText(billingName(order)),
            dateText(order),
            amountText(order.totalN()),
            csvSafeText(order.payment_method_title.value_or("")),
            statusText(order)};
}

std::vector<XQWooExporter::Row> XQWooExporter::csvRows(const std::vector<XQWooOrder>& orders,
                                                       const XQWooProduct& product) {
    std::vector<Row> rows;
    // Two more than the orders: the header and the closing total.
    rows.reserve(orders.size() + 2);
    rows.push_back({"N. Progressivo", "Qta", "ID Transazione", "Nome", "Data", "Totale",
                    "Metodo di pagamento", "Rimborsato"});
    int64_t progressive = 0;
    double total = 0;
    for (const auto& order : orders) {
        int64_t q = quantity(order, product);
        // The progressive number counts units, not orders. Quantities of 2, a refunded order and 3
        // give 2, a blank cell and 5, and the last value is also the unit count of the total row.
        progressive = xq::addUnits(progressive, q);
        rows.push_back(csvRow(progressive, q, order));
        total += order.totalN();
    }
    rows.push_back({"Totale", xq::intString(progressive), "", "", "", amountText(total), "", ""});
    return rows;
}

std::string XQWooExporter::csvText(const std::vector<Row>& rows) {
    std::string text;
    for (const auto& row : rows) {
        for (size_t i = 0; i < row.size(); ++i) {
            if (i > 0)
                text += ',';
            const std::string& field = row[i];
            // Quotes are added only where a comma, a line break or a quote would break the row
            // apart. Inside them each quote is doubled, so 5" pipe is written as "5"" pipe".
            if (field.find_first_of(",\n\r\"") == std::string::npos) {
                text += field;
                continue;
            }
            text += '"';
            for (char c : field) {
                if (c == '"')
                    text += '"';
                text += c;
            }
            text += '"';
        }
        text += '\n';
    }
    return text;
}

std::optional<std::string> XQWooExporter::destinationRefusal(const std::string& path) {
    std::string refusal = xq::fileWriteRefusal(path);
    if (refusal.empty())
        return std::nullopt;
    return refusal;
}

bool XQWooExporter::writeCSV(const std::vector<Row>& rows, const std::string& path, std::string* error) {
    // The destination is checked before the text is built, so a refused path costs no work and
    // leaves the target alone.
    if (auto refusal = destinationRefusal(path))
        return fail(error, std::move(*refusal));
    // Through the one writer of whole files: a full disk or a failed write keeps the old file.
    const auto written = xq::writeWholeFile(path, csvText(rows), {.mode = xq::FileWriteMode::userFile});
    return written ? true : fail(error, written.failure);
}

bool XQWooExporter::exportCSV(const std::vector<XQWooOrder>& orders, const XQWooProduct& product,
                              const std::optional<std::string>& destination, std::string* error) {
    // No destination means there is nothing to write, and that counts as success: the error text
    // is left untouched.
    if (!destination)
        return true;
    return writeCSV(csvRows(orders, product), *destination, error);
}

std::vector<std::vector<XQWooExporter::Value>> XQWooExporter::excelRows(const std::vector<XQWooOrder>& orders,
                                                                        const XQWooProduct& product) {
    // Empty dates show a dash in the workbook, where the CSV leaves the field blank.
    auto orDash = [](std::string text) { return text.empty() ? std::string("-") : text; };
    std::vector<std::vector<Value>> rows;
    rows.reserve(orders.size() + 1);
    rows.push_back({std::string("N. Prog."), std::string("Qta"), std::string("ID Transazione"),
                    std::string("Nome"), std::string("Data"), std::string("Totale"),
                    std::string("Metodo di pagamento"), std::string("Rimborsato")});
    int64_t progressive = 0;
    for (const auto& order : orders) {
        int64_t q = quantity(order, product);
        progressive = xq::addUnits(progressive, q);
        bool counted = statusText(order).empty();
        // Uncounted orders hold numeric zeros here instead of the CSV's blanks, so both columns
        // stay numbers. The order id goes in as text, which keeps all its digits whatever its
        // size.
        rows.push_back({counted ? progressive : int64_t{0}, counted ? q : int64_t{0}, xq::intString(order.id),
                        order.billing ? order.billing->name() : std::string("-"), orDash(dateText(order)),
                        amountText(order.totalN()), order.payment_method_title.value_or("-"),
                        statusText(order)});
    }
    return rows;
}

bool XQWooExporter::addRow(const std::vector<Value>& values, int row, lxw_worksheet* sheet,
                           std::string* error) {
    for (size_t i = 0; i < values.size(); ++i) {
        // Callers count rows from 1, as the sheet shows them, while the library counts from 0. Row
        // 2 with value index 2 is therefore written at (1, 2), and an error there names the cell
        // C2.
        auto r = static_cast<lxw_row_t>(row - 1);
        auto c = static_cast<lxw_col_t>(i);
        const Value& v = values[i];
        lxw_error status = LXW_NO_ERROR;
        if (auto d = std::get_if<double>(&v))
            status = worksheet_write_number(sheet, r, c, *d, nullptr);
        else if (auto n = std::get_if<int64_t>(&v))
            status = worksheet_write_number(sheet, r, c, static_cast<double>(*n), nullptr);
        else if (auto s = std::get_if<std::string>(&v))
            status = worksheet_write_string(sheet, r, c, cellText(*s).c_str(), nullptr);
        else if (auto b = std::get_if<bool>(&v))
            status = worksheet_write_string(sheet, r, c, *b ? "S\u00EC" : "No", nullptr);
        // The first cell that fails ends the row, and exportExcel() then gives up the whole
        // workbook rather than deliver one with gaps.
        if (status != LXW_NO_ERROR) {
            char cell[LXW_MAX_CELL_NAME_LENGTH];
            lxw_rowcol_to_cell(cell, r, c);
            return fail(error,
                        std::string("Cell ") + cell + " could not be written: " + lxw_strerror(status));
        }
    }
    return true;
}

std::string XQWooExporter::sheetName(const std::string& productName) {
    std::string name;
    // Excel doesn't allow these characters in a sheet name, so "Kit 1/2" becomes "Kit 1_2".
    for (char c : productName)
        name += std::string_view("[]:*?/\\").find(c) == std::string_view::npos ? c : '_';
    // Excel limits the name to 31 characters. The cut comes before the apostrophes are trimmed,
    // because it can itself leave one at the end, where Excel doesn't accept it.
    name = firstCodePoints(name, 31);
    while (!name.empty() && name.front() == '\'')
        name.erase(name.begin());
    while (!name.empty() && name.back() == '\'')
        name.pop_back();
    return name.empty() ? "Sheet1" : name;
}

bool XQWooExporter::exportExcel(const std::vector<XQWooOrder>& orders, const XQWooProduct& product,
                                const std::optional<std::string>& destination, std::string* error) {
    if (!destination)
        return true;
    if (auto refusal = destinationRefusal(*destination))
        return fail(error, std::move(*refusal));
    // The workbook writer fills a file of its own in a private folder; its bytes then reach the
    // destination through the one writer of whole files, so a full disk keeps the old file.
    QTemporaryDir workFolder;
    if (!workFolder.isValid())
        return fail(error, "The workbook could not be created: " + workFolder.errorString().toStdString());
    const QString tempPath = workFolder.filePath(QStringLiteral("export.xlsx"));

    lxw_workbook* workbook = workbook_new(QFile::encodeName(tempPath).constData());
    if (!workbook)
        return fail(error, "The workbook could not be created.");
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, sheetName(product.name).c_str());
    // The library gives no sheet when it rejects a name, so a plain one is tried before the export
    // is given up.
    if (!sheet)
        sheet = workbook_add_worksheet(workbook, "Sheet1");
    if (!sheet) {
        // Closing is also what frees the workbook, so the failure paths after its creation must go
        // through it too.
        workbook_close(workbook);
        return fail(error, "The workbook could not be created.");
    }
    auto rows = excelRows(orders, product);
    for (size_t i = 0; i < rows.size(); ++i) {
        if (!addRow(rows[i], static_cast<int>(i) + 1, sheet, error)) {
            workbook_close(workbook); // the temporary file goes with `workFolder`
            return false;
        }
    }
    // The library assembles the file only at this call, so the bytes can't be read back earlier.
    // The workbook and its sheet must not be used afterwards, even if closing fails.
    lxw_error status = workbook_close(workbook);
    if (status != LXW_NO_ERROR)
        return fail(error, lxw_strerror(status));

    const auto bytes = xq::readRegularFile(QFile::encodeName(tempPath).toStdString());
    if (!bytes)
        return fail(error, "The workbook could not be read back.");
    const auto written = xq::writeWholeFile(*destination, *bytes, {.mode = xq::FileWriteMode::userFile});
    if (!written)
        return fail(error, written.failure);
    return true;
}
