#include "XQWooExporter.h"

#include "XQText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string_view>
#include <sys/stat.h>
#include <xlsxwriter.h>

namespace {

// The process's file mode creation mask, read without changing it where the system tells it.
mode_t currentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0)
            return mode_t(std::stoul(line.substr(6), nullptr, 8));
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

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
    return order.refundedOrCancelled() ? 0 : order.units(product.id);
}

XQWooExporter::Row XQWooExporter::csvRow(int64_t progressive, int64_t quantity, const XQWooOrder& order) {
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
    rows.reserve(orders.size() + 2);
    rows.push_back({"N. Progressivo", "Qta", "ID Transazione", "Nome", "Data", "Totale",
                    "Metodo di pagamento", "Rimborsato"});
    int64_t progressive = 0;
    double total = 0;
    for (const auto& order : orders) {
        int64_t q = quantity(order, product);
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
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode))
        return std::nullopt; // a new file, or one the writer itself cannot reach and says why
    return std::string("The destination is not a regular file.");
}

bool XQWooExporter::writeCSV(const std::vector<Row>& rows, const std::string& path, std::string* error) {
    if (auto refusal = destinationRefusal(path))
        return fail(error, std::move(*refusal));
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly))
        return fail(error, file.errorString().toStdString());
    const std::string text = csvText(rows);
    if (file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()))
        return fail(error, file.errorString().toStdString());
    if (!file.commit())
        return fail(error, file.errorString().toStdString());
    return true;
}

bool XQWooExporter::exportCSV(const std::vector<XQWooOrder>& orders, const XQWooProduct& product,
                              const std::optional<std::string>& destination, std::string* error) {
    if (!destination)
        return true;
    return writeCSV(csvRows(orders, product), *destination, error);
}

std::vector<std::vector<XQWooExporter::Value>> XQWooExporter::excelRows(const std::vector<XQWooOrder>& orders,
                                                                        const XQWooProduct& product) {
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
    for (char c : productName)
        name += std::string_view("[]:*?/\\").find(c) == std::string_view::npos ? c : '_';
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
    const QString target = QString::fromStdString(*destination);
    if (auto refusal = destinationRefusal(*destination))
        return fail(error, std::move(*refusal));
    const QFileInfo info(target);
    // A unique name beside the destination; the workbook writer fills it in.
    QTemporaryFile temp(info.absolutePath() + "/.export-XXXXXX.xlsx");
    if (!temp.open())
        return fail(error, temp.errorString().toStdString());
    const QString tempPath = temp.fileName();
    temp.close();

    lxw_workbook* workbook = workbook_new(QFile::encodeName(tempPath).constData());
    if (!workbook)
        return fail(error, "The workbook could not be created.");
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, sheetName(product.name).c_str());
    if (!sheet)
        sheet = workbook_add_worksheet(workbook, "Sheet1");
    if (!sheet) {
        workbook_close(workbook);
        return fail(error, "The workbook could not be created.");
    }
    auto rows = excelRows(orders, product);
    for (size_t i = 0; i < rows.size(); ++i) {
        if (!addRow(rows[i], static_cast<int>(i) + 1, sheet, error)) {
            workbook_close(workbook); // the temporary file goes with `temp`
            return false;
        }
    }
    lxw_error status = workbook_close(workbook);
    if (status != LXW_NO_ERROR)
        return fail(error, lxw_strerror(status));

    // The temporary file was made private; the export gets the mode any new file of the user's
    // gets (as the CSV does), before it takes the destination's place.
    if (::chmod(QFile::encodeName(tempPath).constData(), 0666 & ~currentUmask()) != 0)
        return fail(error,
                    std::string("The file could not be given its permissions: ") + std::strerror(errno));
    // Replace the destination in one step; the temporary file goes on any failure.
    if (std::rename(QFile::encodeName(tempPath).constData(), QFile::encodeName(target).constData()) != 0)
        return fail(error, std::string("The file could not be moved into place: ") + std::strerror(errno));
    temp.setAutoRemove(false);
    return true;
}
