#pragma once

#include "Ledra.h"
#include "XQDate.h"
#include "XQPressureTask.h"

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

// The extra data the application keeps for one WooCommerce product (WooCommerce holds none of
// it): a launch date, the last known sales figure, a sales target. Keyed by the product id alone.
struct XQWooProductComplementaryData {
    struct Metadata {
        // The product's launch date.
        std::optional<xq::Date> eventDate;
        // The number of the product's orders that are neither refunded nor cancelled, at the last
        // completed download of its orders.
        std::optional<int64_t> totalSales;
        // When totalSales was last set.
        std::optional<xq::Date> lastUpdate;
        // The sales target in units.
        std::optional<int64_t> salesTarget;
        // A stock figure shown when the shop gives none; only ever read from saved or remote records.
        std::optional<int64_t> stockQuantity;

        bool operator==(const Metadata&) const = default;
    };

    std::string id;
    int64_t productId = 0;
    // When the metadata last changed, on any machine: of a local and a remote copy the later wins.
    xq::Date modificationDate;
    // Read freely; the store changes it (which stamps the record and schedules its upload).
    Metadata metadata;
    // The record's upload debounce. Shared by every copy of the record value, so changes made
    // through different copies coalesce into one upload; never coded.
    std::shared_ptr<xq::XQPressureTask> ledraQueue = std::make_shared<xq::XQPressureTask>();

    // A new record for the product: a new id, the given modification date, empty metadata.
    static XQWooProductComplementaryData make(int64_t productId, xq::Date modificationDate);

    // Equal in id, product, modification date and metadata (the debounce task is not compared).
    bool operator==(const XQWooProductComplementaryData& other) const {
        return id == other.id && productId == other.productId && modificationDate == other.modificationDate &&
               metadata == other.metadata;
    }

    // The compact coded form: {"id","productId","modificationDate","metadata":{…}}, dates as seconds
    // since 2001-01-01 00:00:00 UTC with their fraction, metadata keys only when set.
    nlohmann::ordered_json toJSON() const;
    // Reads the coded form; throws std::exception when a required key is missing, a value has the
    // wrong kind or a date lies outside the calendar's years (earliestComplementaryDate to
    // latestComplementaryDate). Unknown keys are ignored; a metadata key that is null counts as missing. The
    // record gets a debounce task of its own.
    static XQWooProductComplementaryData fromJSON(const nlohmann::json& json);
    // The JSON text of a record, or nothing.
    static std::optional<XQWooProductComplementaryData> decode(std::string_view text);

    // The record's remote form: its compact JSON text, Base64-encoded.
    std::string meta64() const;
    // Writes this record into the remote table "ProductComplementaryData" under its own id,
    // replacing the copy there; blocking. Whether the write succeeded.
    bool uploadToLedra(xq::LedraClient& client) const;
};

// The date as the coded form will read it back: a date that has been through
// seconds-since-2001 once stays the same through every later round trip, so a stamped date
// compares equal to its uploaded and downloaded copy.
xq::Date complementaryDataDate(xq::Date date);

// The dates a record can hold: those of the calendar and of the launch-date field, from the year
// 100 to the year 9999 (UTC). A coded date outside them (the saved file, the record store) is no
// date, like one that is no number.
inline constexpr xq::Date earliestComplementaryDate{-59011459200.0}; // 0100-01-01 00:00:00
inline constexpr xq::Date latestComplementaryDate{253402300799.0};   // 9999-12-31 23:59:59

// The remote table of the extra product data.
inline constexpr const char* complementaryDataTable = "ProductComplementaryData";

// The fetched remote records turned into records, in their order: each record's meta64 is read
// first as the record's JSON, then as Base64 of it; a record that is neither is skipped.
std::vector<XQWooProductComplementaryData> decodeLedraRecords(const std::vector<xq::LedraRecord>& records);
