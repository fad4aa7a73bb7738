/*
 * Turns the extra data of one product into JSON and back, and carries that JSON to and from the
 * remote table as Base64. Reading is strict: fromJSON and its helpers throw at the first value
 * that does not fit, so a record is read whole or not at all. decode turns the exception into an
 * empty result, which lets decodeLedraRecords try a second form of the text. The store's loading
 * of its saved list calls fromJSON directly, so there one bad record fails the list.
 */
#include "XQWooProductComplementaryData.h"

#include "XQBase64.h"
#include "XQId.h"
#include "XQText.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

using json = nlohmann::json;

// Being [[noreturn]] lets readInteger end in a call to this without returning a value.
[[noreturn]] void misfit(const std::string& what) {
    throw std::runtime_error("extra product data: " + what);
}

// Null counts as missing. The result refers into object and must not outlive it.
const json& required(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        misfit(std::string("missing key ") + key);
    return *it;
}

int64_t readInteger(const json& value, const char* key) {
    if (value.is_number_integer())
        return value.get<int64_t>();
    if (value.is_number_unsigned()) {
        const auto u = value.get<uint64_t>();
        if (u > uint64_t(std::numeric_limits<int64_t>::max()))
            misfit(std::string(key) + " is out of range");
        return int64_t(u);
    }
    if (value.is_number_float()) {
        // A whole number written with a fraction part ("5.0") reads as that number.
        const double d = value.get<double>();
        // The upper bound, 2^63, is excluded because int64_t ends one below it, while -2^63 fits.
        // The range is tested before the cast because casting a double out of range is undefined.
        // 5.0 gives 5; 5.5 falls through to the rejection.
        if (std::isfinite(d) && std::trunc(d) == d && d >= -9.2233720368547758e18 &&
            d < 9.2233720368547758e18)
            return int64_t(d);
    }
    misfit(std::string(key) + " is not an integer");
}

// Whole and fractional numbers are both accepted. Dates before 2001 are negative: -86400 is
// 2000-12-31.
xq::Date readDate(const json& value, const char* key) {
    if (!value.is_number())
        misfit(std::string(key) + " is not a date");
    const double seconds = value.get<double>();
    // Also NaN and the infinities.
    if (!(seconds >= earliestComplementaryDate.timeIntervalSinceReferenceDate() &&
          seconds <= latestComplementaryDate.timeIntervalSinceReferenceDate()))
        misfit(std::string(key) + " is not a date of the calendar");
    return xq::Date::fromReference(seconds);
}

// Only an absent or null key gives nothing; a present value of the wrong kind, such as a quoted
// "10", throws and rejects the whole record.
std::optional<int64_t> optionalInteger(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    return readInteger(*it, key);
}

std::optional<xq::Date> optionalDate(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    return readDate(*it, key);
}

} // namespace

xq::Date complementaryDataDate(xq::Date date) {
    return xq::Date::fromReference(date.timeIntervalSinceReferenceDate());
}

XQWooProductComplementaryData XQWooProductComplementaryData::make(int64_t productId,
                                                                  xq::Date modificationDate) {
    XQWooProductComplementaryData record;
    record.id = xq::XQId::newId();
    record.productId = productId;
    record.modificationDate = complementaryDataDate(modificationDate);
    return record;
}

nlohmann::ordered_json XQWooProductComplementaryData::toJSON() const {
    // Created as an object because a default value would be null: with no field set this is
    // written as {}, whereas fromJSON refuses a null metadata.
    nlohmann::ordered_json meta = nlohmann::ordered_json::object();
    if (metadata.eventDate)
        meta["eventDate"] = metadata.eventDate->timeIntervalSinceReferenceDate();
    if (metadata.totalSales)
        meta["totalSales"] = *metadata.totalSales;
    if (metadata.lastUpdate)
        meta["lastUpdate"] = metadata.lastUpdate->timeIntervalSinceReferenceDate();
    if (metadata.salesTarget)
        meta["salesTarget"] = *metadata.salesTarget;
    if (metadata.stockQuantity)
        meta["stockQuantity"] = *metadata.stockQuantity;

    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["id"] = id;
    out["productId"] = productId;
    out["modificationDate"] = modificationDate.timeIntervalSinceReferenceDate();
    out["metadata"] = std::move(meta);
    return out;
}

XQWooProductComplementaryData XQWooProductComplementaryData::fromJSON(const json& value) {
    if (!value.is_object())
        misfit("a record is not an object");
    XQWooProductComplementaryData record;
    const json& id = required(value, "id");
    if (!id.is_string())
        misfit("id is not a text");
    record.id = id.get<std::string>();
    record.productId = readInteger(required(value, "productId"), "productId");
    record.modificationDate = readDate(required(value, "modificationDate"), "modificationDate");
    const json& meta = required(value, "metadata");
    if (!meta.is_object())
        misfit("metadata is not an object");
    record.metadata.eventDate = optionalDate(meta, "eventDate");
    record.metadata.totalSales = optionalInteger(meta, "totalSales");
    record.metadata.lastUpdate = optionalDate(meta, "lastUpdate");
    record.metadata.salesTarget = optionalInteger(meta, "salesTarget");
    record.metadata.stockQuantity = optionalInteger(meta, "stockQuantity");
    return record;
}

std::optional<XQWooProductComplementaryData> XQWooProductComplementaryData::decode(std::string_view text) {
    try {
        // The parsed value is a temporary that lives until fromJSON has returned; the record keeps
        // copies, not references into it.
        return fromJSON(xq::parseJson(text));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string XQWooProductComplementaryData::meta64() const {
    return xq::base64Encode(xq::jsonText(toJSON()));
}

bool XQWooProductComplementaryData::uploadToLedra(xq::LedraClient& client) const {
    xq::LedraRecord remote;
    remote.table = complementaryDataTable;
    remote.id = id;
    remote.meta64 = meta64();
    // Both dates are the time of the upload. The date that decides a merge is modificationDate,
    // which travels inside meta64.
    remote.date0 = xq::Date::now();
    remote.date1 = xq::Date::now();
    return client.newRecord(remote, true);
}

std::vector<XQWooProductComplementaryData> decodeLedraRecords(const std::vector<xq::LedraRecord>& records) {
    std::vector<XQWooProductComplementaryData> decoded;
    for (const auto& remote : records) {
        const std::string text = remote.meta64.value_or(std::string());
        // Rows written by uploadToLedra fail this first try, since a record's JSON starts with a
        // brace, which Base64 never contains. A text such as 1234, valid as both, is refused here
        // for not being an object.
        if (auto record = XQWooProductComplementaryData::decode(text)) {
            decoded.push_back(std::move(*record));
            continue;
        }
        if (auto plain = xq::base64Decode(text))
            if (auto record = XQWooProductComplementaryData::decode(*plain))
                decoded.push_back(std::move(*record));
    }
    return decoded;
}
