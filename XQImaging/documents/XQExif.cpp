/*
 * Reads an image file's metadata into one nested dictionary and derives the shot date, the
 * position and their JSON form from it. The file's bytes are loaded whole and routed by content:
 * HEIF goes through libheif, other recognised raster formats through QImageReader for the size and
 * exiv2 for the tags. Both routes end in the same tag conversion, so callers see one layout
 * whatever the format. The outcome travels as a state beside the dictionary, which lets the two
 * public helpers report the same failure differently. Only the resolution query decodes pixels.
 */
#include "XQExif.h"

#include "XQFolders.h"
#include "XQImage.h"
#include "XQImageCodecs.h"
#include "XQNumberText.h"
#include "XQRasterFormat.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QVariantList>
#include <cmath>
#include <ctime>
#include <fstream>
#include <iterator>
#include <libheif/heif.h>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// exiv2 0.27 hands its objects out in std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

namespace xq {
namespace {

enum class Source {
    unreadable, // no image source: the file cannot be opened
    noPicture,  // a source without a first picture
    picture,
};

// Starts as unreadable, so returning a default-constructed value means the file could not be
// opened; the readers raise the state as they get further.
struct Properties {
    Source source = Source::unreadable;
    QVariantMap dict;
};

// The callback exiv2 invokes around its XMP registry: `data` is the mutex handed over in
// prepareExiv2, and each locking call must be matched by an unlocking one.
void lockXmp(void* data, bool lock) {
    auto* mutex = static_cast<std::mutex*>(data);
    if (lock)
        mutex->lock();
    else
        mutex->unlock();
}

// Once per process: exiv2's warnings stay off standard error, and its XMP toolkit (which a JPEG's
// XMP packet wakes) is set up before any thread parses, with a lock for its registry.
void prepareExiv2() {
    static std::once_flag once;
    // Static because exiv2 keeps the pointer after initialize returns; a local mutex would be gone
    // by the next callback.
    static std::mutex xmpMutex;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize(lockXmp, &xmpMutex);
    });
}

bool isRationalType(Exiv2::TypeId type) {
    return type == Exiv2::unsignedRational || type == Exiv2::signedRational || type == Exiv2::tiffFloat ||
           type == Exiv2::tiffDouble;
}

bool isIntegerType(Exiv2::TypeId type) {
    switch (type) {
    case Exiv2::unsignedByte:
    case Exiv2::unsignedShort:
    case Exiv2::unsignedLong:
    case Exiv2::signedByte:
    case Exiv2::signedShort:
    case Exiv2::signedLong:
    case Exiv2::tiffIfd:
        return true;
    default:
        return false;
    }
}

// A zero denominator becomes NaN instead of a division, and valueOf then drops the tag if it is a
// single number or a folded angle. Inside a list the NaN stays, so the other entries keep their
// positions.
double rationalAt(const Exiv2::Exifdatum& datum, long i) {
    const Exiv2::TypeId type = datum.typeId();
    if (type == Exiv2::unsignedRational || type == Exiv2::signedRational) {
        const Exiv2::Rational r = datum.toRational(i);
        return r.second == 0 ? std::nan("") : double(r.first) / double(r.second);
    }
    return double(datum.toFloat(i));
}

// Trailing NULs are cut because they would count as characters of the QString, and a date carrying
// one could not match the exact pattern in parseLocal.
QString textOf(const Exiv2::Exifdatum& datum) {
    std::string text = datum.toString();
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    return QString::fromStdString(text);
}

bool isByteType(Exiv2::TypeId type) {
    return type == Exiv2::unsignedByte || type == Exiv2::signedByte || type == Exiv2::undefined;
}

// One tag's value as the dictionary holds it; an invalid QVariant leaves the tag out. What one
// tag may hold is bounded (kMaxTagBytes, kMaxTagValues), so a file that carries a tag of many
// megabytes costs its own bytes, not one value object per byte.
QVariant valueOf(const Exiv2::Exifdatum& datum, bool degrees) {
    const Exiv2::TypeId type = datum.typeId();
    const long count = datum.count();
    // Checked before anything is converted, so an oversized tag never gets as far as allocating a
    // string or a list.
    if (datum.size() > XQExif::kMaxTagBytes)
        return {};
    // Texts are taken before the count test below, so an empty text stays in the dictionary as an
    // empty string, while an empty numeric tag is left out.
    if (type == Exiv2::asciiString || type == Exiv2::string || type == Exiv2::comment)
        return textOf(datum);
    if (count <= 0)
        return {};
    // Byte tags beyond a short list are kept as the bytes themselves.
    if (isByteType(type) && count > 64) {
        QByteArray bytes(qsizetype(datum.size()), Qt::Uninitialized);
        datum.copy(reinterpret_cast<Exiv2::byte*>(bytes.data()), Exiv2::littleEndian);
        return bytes;
    }
    // The byte limit alone would let long lists through: 5,000 shorts take only 10,000 bytes but
    // would become 5,000 QVariants. Long byte tags have already returned above, so this does not
    // touch them.
    if (count > XQExif::kMaxTagValues)
        return {};
    if (isRationalType(type)) {
        // Degrees, minutes and seconds: 48/1, 51/1, 30/1 gives 48 + 0.85 + 0.00833 = 48.85833. One
        // NaN part makes the sum non-finite and drops the tag. An angle with any other count falls
        // through to the plain number or list below.
        if (degrees && count == 3) {
            const double folded =
                rationalAt(datum, 0) + rationalAt(datum, 1) / 60.0 + rationalAt(datum, 2) / 3600.0;
            return std::isfinite(folded) ? QVariant(folded) : QVariant();
        }
        if (count == 1) {
            const double v = rationalAt(datum, 0);
            return std::isfinite(v) ? QVariant(v) : QVariant();
        }
        QVariantList list;
        for (long i = 0; i < count; ++i)
            list.append(rationalAt(datum, i));
        return list;
    }
    // Undefined bytes that get here number at most 64 and are given as numbers: an ExifVersion of
    // "0232" becomes the list 48, 50, 51, 50.
    if (isIntegerType(type) || (type == Exiv2::undefined && count <= 64)) {
        if (count == 1)
            return QVariant(qlonglong(datum.toLong(0)));
        QVariantList list;
        for (long i = 0; i < count; ++i)
            list.append(qlonglong(datum.toLong(i)));
        return list;
    }
    return {};
}

// Sorts the tags into three maps by exiv2 group and attaches only the non-empty ones at the end.
// If reading a tag throws, `dict` is therefore still as it was. When a name occurs twice in a
// group, the later usable value replaces the earlier one.
void addExif(const Exiv2::ExifData& exif, QVariantMap& dict) {
    QVariantMap tiff, photo, gps;
    for (const Exiv2::Exifdatum& datum : exif) {
        const std::string group = datum.groupName();
        std::string name = datum.tagName();
        QVariantMap* target = nullptr;
        bool degrees = false;
        if (group == "Image") {
            target = &tiff;
        } else if (group == "Photo") {
            target = &photo;
        } else if (group == "GPSInfo") {
            target = &gps;
            // The prefix goes first because the comparisons below use the short names:
            // "GPSLatitude" becomes "Latitude". The length test keeps a tag named just "GPS" from
            // ending up with an empty key.
            if (name.rfind("GPS", 0) == 0 && name.size() > 3)
                name = name.substr(3);
            degrees = name == "Latitude" || name == "Longitude" || name == "DestLatitude" ||
                      name == "DestLongitude";
        }
        // Tags of other groups, such as those describing the embedded thumbnail, are skipped so
        // they cannot overwrite the main picture's values.
        if (!target)
            continue;
        const QVariant value = valueOf(datum, degrees);
        if (value.isValid())
            target->insert(QString::fromStdString(name), value);
    }
    // Copied, not moved: the value can be read at the top level and in "{TIFF}" as well.
    if (tiff.contains("Orientation"))
        dict.insert("Orientation", tiff.value("Orientation"));
    if (!tiff.isEmpty())
        dict.insert("{TIFF}", tiff);
    if (!photo.isEmpty())
        dict.insert("{Exif}", photo);
    if (!gps.isEmpty())
        dict.insert("{GPS}", gps);
}

void decodeExifBlock(const uint8_t* data, size_t size, QVariantMap& dict) {
    // exiv2 takes the length as a long, so a larger size would turn negative in the cast.
    if (size == 0 || size > size_t(LONG_MAX))
        return;
    // exiv2 throws on malformed data. Swallowing it here keeps the pixel size that the caller has
    // already stored in `dict`.
    try {
        Exiv2::ExifData exif;
        Exiv2::ExifParser::decode(exif, data, long(size));
        addExif(exif, dict);
    } catch (...) {
    }
}

struct HeifContextFree {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HeifHandleRelease {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};

// A HEIF file: its primary picture's size, and the Exif block after its four-byte offset to the
// TIFF header.
Properties heifProperties(const std::string& bytes) {
    Properties result{Source::noPicture, {}};
    // The context reads `bytes` in place, so the string must outlive it. The handle below is
    // declared later and is therefore released before the context.
    std::unique_ptr<heif_context, HeifContextFree> ctx(heif_context_alloc());
    if (!ctx ||
        heif_context_read_from_memory_without_copy(ctx.get(), bytes.data(), bytes.size(), nullptr).code !=
            heif_error_Ok)
        return result;
    heif_image_handle* raw = nullptr;
    if (heif_context_get_primary_image_handle(ctx.get(), &raw).code != heif_error_Ok || !raw)
        return result;
    std::unique_ptr<heif_image_handle, HeifHandleRelease> handle(raw);
    result.source = Source::picture;
    result.dict.insert("PixelWidth", qlonglong(heif_image_handle_get_width(handle.get())));
    result.dict.insert("PixelHeight", qlonglong(heif_image_handle_get_height(handle.get())));
    heif_item_id id = 0;
    // Asks for one ID only, so when a picture carries several Exif blocks just the first one
    // listed is used.
    if (heif_image_handle_get_list_of_metadata_block_IDs(handle.get(), "Exif", &id, 1) < 1)
        return result;
    const size_t size = heif_image_handle_get_metadata_size(handle.get(), id);
    // At least four bytes are needed for the offset, and that also keeps `size - 4` below from
    // wrapping round. The upper bound of 64 MiB limits the allocation that follows.
    if (size < 4 || size > (size_t(64) << 20))
        return result;
    std::vector<uint8_t> block(size);
    if (heif_image_handle_get_metadata(handle.get(), id, block.data()).code != heif_error_Ok)
        return result;
    // The offset is big-endian and counts from the byte after itself. In a block of 110 bytes
    // starting 00 00 00 06, the TIFF header is at byte 10 and 100 bytes are decoded.
    const size_t offset = size_t(block[0]) << 24 | size_t(block[1]) << 16 | size_t(block[2]) << 8 | block[3];
    // Compared without adding to `offset`, so a huge value cannot overflow; passing the test
    // leaves at least one byte to decode.
    if (offset < size - 4)
        decodeExifBlock(block.data() + 4 + offset, size - 4 - offset, result.dict);
    return result;
}

Properties readProperties(const std::filesystem::path& url) {
    const auto bytes = readRegularFile(url);
    if (!bytes)
        return {};
    prepareExiv2();
    const auto* data = reinterpret_cast<const uint8_t*>(bytes->data());
    if (bytes->size() >= 12) {
        const heif_filetype_result kind = heif_check_filetype(data, int(std::min<size_t>(bytes->size(), 64)));
        // HEIF files with an unsupported brand take this route too: if libheif cannot open them
        // the result is noPicture, and Qt is not tried.
        if (kind == heif_filetype_yes_supported || kind == heif_filetype_yes_unsupported)
            return heifProperties(*bytes);
    }
    Properties result{Source::noPicture, {}};
    // Wraps the bytes without copying them, so `bytes` has to stay alive as long as the buffer and
    // the reader do.
    QByteArray raw = QByteArray::fromRawData(bytes->data(), qsizetype(bytes->size()));
    QBuffer buffer(&raw);
    buffer.open(QIODevice::ReadOnly);
    const char* format = rasterImageFormat(*bytes);
    if (!format)
        return result;
    QImageReader reader(&buffer, format);
    // With both kinds of detection off, the reader uses only the format named by rasterImageFormat
    // and does not try other plugins.
    reader.setAutoDetectImageFormat(false);
    reader.setDecideFormatFromContent(false);
    const QSize size = reader.size();
    if (!reader.canRead() || !size.isValid())
        return result;
    result.source = Source::picture;
    result.dict.insert("PixelWidth", qlonglong(size.width()));
    result.dict.insert("PixelHeight", qlonglong(size.height()));
    if (bytes->size() > size_t(LONG_MAX))
        return result;
    try {
        auto image = Exiv2::ImageFactory::open(data, long(bytes->size()));
        if (image.get()) {
            image->readMetadata();
            addExif(image->exifData(), result.dict);
        }
    } catch (...) {
        // Metadata exiv2 cannot read leaves the picture's own properties.
    }
    return result;
}

// The text as local wall-clock time; nothing unless it is exactly "yyyy:MM:dd HH:mm:ss".
std::optional<Date> parseLocal(std::string_view text) {
    const auto asUTC = Date::parse(text, "yyyy:MM:dd HH:mm:ss");
    if (!asUTC)
        return std::nullopt;
    const auto seconds = static_cast<std::time_t>(std::floor(asUTC->secondsSince1970));
    std::tm fields{};
    if (!gmtime_r(&seconds, &fields))
        return std::nullopt;
    // gmtime_r leaves this at 0, meaning no daylight saving, which would put summer dates an hour
    // off; -1 makes mktime work it out for the date.
    fields.tm_isdst = -1;
    // A result of -1 is also the valid second before 1970 began, so only errno tells it from a
    // failure. It is cleared first because an earlier call may have left it set.
    errno = 0;
    const std::time_t local = std::mktime(&fields);
    if (local == std::time_t(-1) && errno != 0)
        return std::nullopt;
    return Date::fromUnix(double(local));
}

// Both levels are checked for type, since the dictionary can come from a caller and a tag stored
// as numbers is not a text.
std::optional<QString> dateTimeOriginal(const QVariantMap& dict) {
    const QVariant exif = dict.value("{Exif}");
    if (exif.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariant text = exif.toMap().value("DateTimeOriginal");
    if (text.typeId() != QMetaType::QString)
        return std::nullopt;
    return text.toString();
}

// Lists and texts give nothing, so a latitude that valueOf could not fold into one number counts
// as absent.
std::optional<double> numberIn(const QVariantMap& map, const char* key) {
    const QVariant v = map.value(key);
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        if (const double d = v.toDouble(); std::isfinite(d))
            return d;
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

std::optional<double> jsonNumber(const nlohmann::ordered_json& json, const char* key) {
    const auto it = json.find(key);
    if (it == json.end() || !it->is_number())
        return std::nullopt;
    return it->get<double>();
}

void requireObject(const nlohmann::ordered_json& json, const char* what) {
    if (!json.is_object())
        throw XQDecodingError("", std::string(what) + ": expected a keyed object, found " + json.type_name());
}

} // namespace

QVariantMap XQExif::exifDict(const std::filesystem::path& of) {
    Properties properties = readProperties(of);
    if (properties.source == Source::unreadable) {
        printLine("Failed to create image source");
        return {};
    }
    // A file without a picture gives an empty dictionary here and prints nothing, unlike in
    // getExifData.
    return properties.dict;
}

std::optional<Date> XQExif::convertEXIFDateTimeToDate(std::string_view dateTimeOriginal) {
    if (auto date = parseLocal(dateTimeOriginal))
        return date;
    printLine("Failed to convert EXIF DateTime to Date");
    return std::nullopt;
}

XQExif::BasicData XQExif::basicData(const std::filesystem::path& of) {
    BasicData data;
    const QVariantMap dict = exifDict(of);
    if (dict.isEmpty())
        return data;
    // A missing date is passed over silently, while one that does not parse prints the conversion
    // message.
    if (const auto text = dateTimeOriginal(dict))
        data.shotDate = convertEXIFDateTimeToDate(text->toStdString());
    const QVariant gps = dict.value("{GPS}");
    if (gps.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = gps.toMap();
        data.coordinates.lat = numberIn(map, "Latitude");
        data.coordinates.lon = numberIn(map, "Longitude");
    }
    return data;
}

// Non-finite values are left out because JSON has no number for them.
nlohmann::ordered_json XQExif::BasicData::Coordinates::toJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    if (lat && std::isfinite(*lat))
        json["lat"] = *lat;
    if (lon && std::isfinite(*lon))
        json["lon"] = *lon;
    return json;
}

XQExif::BasicData::Coordinates XQExif::BasicData::Coordinates::fromJson(const nlohmann::ordered_json& json) {
    requireObject(json, "coordinates");
    return Coordinates{jsonNumber(json, "lat"), jsonNumber(json, "lon")};
}

nlohmann::ordered_json XQExif::BasicData::toJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    if (shotDate && std::isfinite(shotDate->secondsSince1970))
        json["shotDate"] = shotDate->timeIntervalSinceReferenceDate();
    // Written even when both values are absent, as an empty object.
    json["coordinates"] = coordinates.toJson();
    return json;
}

XQExif::BasicData XQExif::BasicData::fromJson(const nlohmann::ordered_json& json) {
    requireObject(json, "BasicData");
    BasicData data;
    if (const auto seconds = jsonNumber(json, "shotDate"))
        data.shotDate = Date::fromReference(*seconds);
    // The type is tested first so that a malformed "coordinates" leaves the position absent;
    // Coordinates::fromJson would throw on it.
    if (const auto it = json.find("coordinates"); it != json.end() && it->is_object())
        data.coordinates = Coordinates::fromJson(*it);
    return data;
}

std::optional<QVariantMap> XQImageHelperExif::getExifData(const std::filesystem::path& of) {
    Properties properties = readProperties(of);
    if (properties.source == Source::unreadable) {
        printLine("Error creating image source");
        return std::nullopt;
    }
    if (properties.source == Source::noPicture) {
        printLine("Error retrieving properties");
        return std::nullopt;
    }
    return properties.dict;
}

std::optional<Date> XQImageHelperExif::getShotDateFromExif(const QVariantMap& exifData) {
    const auto text = dateTimeOriginal(exifData);
    if (!text)
        return std::nullopt;
    // Calls parseLocal directly, because convertEXIFDateTimeToDate would print a message on
    // failure.
    return parseLocal(text->toStdString());
}

std::optional<Date> XQImageHelperExif::exifShotDate(const std::filesystem::path& of) {
    const auto data = getExifData(of);
    if (!data)
        return std::nullopt;
    return getShotDateFromExif(*data);
}

// Decodes the whole picture, so it costs far more than reading "PixelWidth" from the dictionary,
// and a file with a readable header but undecodable pixels gives nothing.
std::optional<std::pair<int, int>> XQImageHelperExif::resolution(const std::filesystem::path& of) {
    const auto bytes = readRegularFile(of);
    if (!bytes)
        return std::nullopt;
    const auto decoded = codecs::decode(*bytes);
    if (!decoded || decoded->pixels.isNull())
        return std::nullopt;
    return std::pair{decoded->pixels.width(), decoded->pixels.height()};
}

} // namespace xq

namespace {
// Depends on the order of its arguments, so swapping latitude and longitude normally changes the
// hash.
size_t mix(size_t seed, size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}
// An absent value hashes to 0. Mixing a present one with seed 1 keeps 0.0 apart from absent even
// where std::hash gives 0 for it.
size_t hashOptional(const std::optional<double>& v) {
    return v ? mix(1, std::hash<double>{}(*v)) : 0;
}
} // namespace

size_t std::hash<xq::XQExif::BasicData::Coordinates>::operator()(
    const xq::XQExif::BasicData::Coordinates& c) const noexcept {
    return mix(hashOptional(c.lat), hashOptional(c.lon));
}

size_t std::hash<xq::XQExif::BasicData>::operator()(const xq::XQExif::BasicData& d) const noexcept {
    const std::optional<double> seconds =
        d.shotDate ? std::optional<double>(d.shotDate->secondsSince1970) : std::nullopt;
    return mix(hashOptional(seconds), std::hash<xq::XQExif::BasicData::Coordinates>{}(d.coordinates));
}

#pragma GCC diagnostic pop
