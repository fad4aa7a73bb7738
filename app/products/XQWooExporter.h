#pragma once

#include "XQWooOrder.h"
#include "XQWooProduct.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

struct lxw_worksheet;

// Writes one product's orders as a CSV file (with a closing "Totale" row) or as a one-sheet XLSX
// workbook. Both files reach the destination through the one writer of whole files
// (xq::writeWholeFile): written beside it, checked and synced, and moved over it only when
// complete, so a failed export (a full disk among the reasons) leaves an existing file as it was.
class XQWooExporter {
public:
    // A cell of the workbook: empty, a double, an integer, a text, or a yes/no ("Sì"/"No").
    using Value = std::variant<std::monostate, double, int64_t, std::string, bool>;
    using Row = std::vector<std::string>;

    // "RIMBORSATO", "CANCELLATO" or "".
    static std::string statusText(const XQWooOrder& order);
    // The units of the product the order sold, as the ITEMS counter counts them (XQWooOrder::units):
    // the quantities of its line items of this product; 0 for a refunded or cancelled order. The
    // progressive number is their running sum, held at the limits of int64_t.
    static int64_t quantity(const XQWooOrder& order, const XQWooProduct& product);

    // Header, one row per order in the given order, totals row.
    static std::vector<Row> csvRows(const std::vector<XQWooOrder>& orders, const XQWooProduct& product);
    static Row csvRow(int64_t progressive, int64_t quantity, const XQWooOrder& order);
    // UTF-8 without byte-order mark, commas, LF; a field with a comma, a line feed, a carriage
    // return or a double quote is quoted, inner quotes doubled.
    static std::string csvText(const std::vector<Row>& rows);
    // Why a file may not be written at `path`: it holds a NUL byte, or it exists and is not a
    // regular file (a folder, a named pipe, a device) or is a link. Nothing when it may. Both
    // exports ask before they write, so that they never replace such an entry with a file.
    static std::optional<std::string> destinationRefusal(const std::string& path);
    // False with a reason in `error` when the file cannot be written.
    static bool writeCSV(const std::vector<Row>& rows, const std::string& path, std::string* error = nullptr);

    // Nothing to do without a destination (true). False with a reason when the file could not be
    // written; the caller then opens or reveals nothing.
    static bool exportCSV(const std::vector<XQWooOrder>& orders, const XQWooProduct& product,
                          const std::optional<std::string>& destination, std::string* error = nullptr);
    static bool exportExcel(const std::vector<XQWooOrder>& orders, const XQWooProduct& product,
                            const std::optional<std::string>& destination, std::string* error = nullptr);

    // The workbook's rows of the orders: header, then one row per order (no totals row).
    static std::vector<std::vector<Value>> excelRows(const std::vector<XQWooOrder>& orders,
                                                     const XQWooProduct& product);
    // Puts value i into column i + 1 of the 1-based row, texts through cellText(). False with the
    // cell and the writer's reason in `error` when a cell cannot be written.
    static bool addRow(const std::vector<Value>& values, int row, lxw_worksheet* sheet,
                       std::string* error = nullptr);

    // The most characters a workbook cell holds.
    static constexpr size_t kMaxCellCharacters = 32767;
    // The text itself when it fits a cell; else its beginning and "…", exactly
    // kMaxCellCharacters long (counted in UTF-16 units, as spreadsheets count).
    static std::string cellText(const std::string& text);
    // A text a spreadsheet would read as a formula (it begins with =, +, -, @, a tab or a carriage
    // return) with an apostrophe in front; any other text as it is. For the CSV's texts from the
    // shop (names, payment methods), never for its numbers and amounts.
    static std::string csvSafeText(std::string text);
    // A name the workbook accepts: none of [ ] : * ? / \, no apostrophe at either end, at most 31
    // characters, "Sheet1" when nothing is left.
    static std::string sheetName(const std::string& productName);
};
