#pragma once

#include "XQDate.h"

#include <QVariantMap>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <utility>

namespace xq {

// The metadata of an image file, read without decoding its pixels (exiv2 for JPEG, PNG, TIFF,
// WebP and the like; for HEIF the Exif block libheif finds).
//
// The property dictionary of the file's first picture: "PixelWidth", "PixelHeight", the
// "Orientation" when recorded, and nested dictionaries "{TIFF}" (the main image tags: "Make",
// "Model", "DateTime", …), "{Exif}" (the photograph tags: "DateTimeOriginal", "ExposureTime",
// …) and "{GPS}" (the GPS tags without their "GPS" prefix: "Latitude", "LatitudeRef",
// "Longitude", …). Rationals are doubles, integers qlonglong, texts QString, several values a
// list (a QByteArray for byte tags of more than 64 bytes); "Latitude" and "Longitude" of three rationals are
// folded into decimal degrees (never negative: the hemisphere stays in the "…Ref" texts).
//
// Dates are read as local wall-clock time in the process's time zone.
struct XQExif {
    XQExif() = delete;

    // What one tag may hold: a tag over 64 KiB, or a list of more than 4,096 numbers, is left
    // out. Byte tags of more than 64 bytes are kept as a QByteArray of those bytes.
    static constexpr long kMaxTagBytes = 64 * 1024;
    static constexpr long kMaxTagValues = 4096;

    struct BasicData {
        struct Coordinates {
            std::optional<double> lat;
            std::optional<double> lon;

            // {"lat", "lon"}, each only when present; reading is lenient: a missing or unreadable
            // value is absent. Throws XQDecodingError when `json` is not an object.
            nlohmann::ordered_json toJson() const;
            static Coordinates fromJson(const nlohmann::ordered_json& json);
            bool operator==(const Coordinates&) const = default;
        };

        std::optional<Date> shotDate;
        Coordinates coordinates;

        // {"shotDate": seconds since 2001 (only when present), "coordinates": {…}}; reading is
        // lenient like the coordinates'. Throws XQDecodingError when `json` is not an object.
        nlohmann::ordered_json toJson() const;
        static BasicData fromJson(const nlohmann::ordered_json& json);
        bool operator==(const BasicData&) const = default;
    };

    // Empty when nothing can be read; prints "Failed to create image source" when the file cannot
    // be opened at all.
    static QVariantMap exifDict(const std::filesystem::path& of);
    // "yyyy:MM:dd HH:mm:ss" as local time; prints "Failed to convert EXIF DateTime to Date" and
    // gives nothing for any other text.
    static std::optional<Date> convertEXIFDateTimeToDate(std::string_view dateTimeOriginal);
    // The shot date and the GPS position; never fails, missing parts are absent.
    static BasicData basicData(const std::filesystem::path& of);
};

// The image helper's metadata reading: the same dictionary with other failure results.
struct XQImageHelperExif {
    XQImageHelperExif() = delete;

    // Nothing when the file cannot be opened (prints "Error creating image source") or holds no
    // picture (prints "Error retrieving properties").
    static std::optional<QVariantMap> getExifData(const std::filesystem::path& of);
    // The "{Exif}" "DateTimeOriginal" as local time; nothing, silently, when missing or unread.
    static std::optional<Date> getShotDateFromExif(const QVariantMap& exifData);
    static std::optional<Date> exifShotDate(const std::filesystem::path& of);
    // (width, height) in pixels of the decoded picture; nothing when it does not decode.
    static std::optional<std::pair<int, int>> resolution(const std::filesystem::path& of);
};

} // namespace xq

template <> struct std::hash<xq::XQExif::BasicData::Coordinates> {
    size_t operator()(const xq::XQExif::BasicData::Coordinates& c) const noexcept;
};
template <> struct std::hash<xq::XQExif::BasicData> {
    size_t operator()(const xq::XQExif::BasicData& d) const noexcept;
};
