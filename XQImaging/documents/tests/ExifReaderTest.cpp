/*
 * Writes small JPEG, HEIF, PNG and text files into a temporary folder and checks what XQExif and
 * XQImageHelperExif read back from them. Lists of Tag become exiv2 data in exifOf; exiv2 writes
 * that into a JPEG, or it is encoded to a block that libheif stores in a HEIF picture. The fixture
 * sets the process time zone before each test and puts it back afterwards, because the dates in
 * the files carry no zone. Messages on standard output are part of the checked behaviour, so many
 * calls sit between CaptureStdout and GetCapturedStdout. The last test needs no files and checks
 * the JSON form and hash of BasicData.
 */
#include "ImageFixtures.h"
#include "XQExif.h"

#include <QBuffer>
#include <QImageWriter>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <libheif/heif.h>
#include <thread>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

namespace {

using namespace xq;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// One Exif tag to write: its exiv2 key, value type and value text.
struct Tag {
    std::string key;
    Exiv2::TypeId type;
    // Read according to `type`: as unsignedRational, "45/1 30/1 0/1" becomes three fractions.
    std::string value;
};

// Each value is created empty for its type and then parsed from the text. exiv2 stores its own
// copy, so `value` may go at the end of each round. Adding does not replace an earlier entry with
// the same key.
Exiv2::ExifData exifOf(const std::vector<Tag>& tags) {
    Exiv2::ExifData exif;
    for (const Tag& tag : tags) {
        auto value = Exiv2::Value::create(tag.type);
        value->read(tag.value);
        exif.add(Exiv2::ExifKey(tag.key), value.get());
    }
    return exif;
}

// Encodes in memory. The conversion to RGB32 drops any alpha channel, which JPEG cannot store.
std::string jpegBytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.write(image.convertToFormat(QImage::Format_RGB32));
    return bytes.toStdString();
}

// A JPEG photograph whose metadata exiv2 writes.
void writeJpegWithExif(const std::filesystem::path& path, const std::vector<Tag>& tags) {
    // The picture has to be on disk before exiv2 can open it. Its 16 by 8 pixels are the size that
    // later tests expect to read back.
    fixture::writeFile(path, jpegBytes(fixture::quadrants(16, 8)));
    auto image = Exiv2::ImageFactory::open(path.string());
    // Reading first lets exiv2 keep whatever else the file holds. setExifData replaces the Exif
    // part in memory, and the file changes only with writeMetadata.
    image->readMetadata();
    image->setExifData(exifOf(tags));
    image->writeMetadata();
}

// A HEIF picture (libheif, HEVC) carrying the metadata in its Exif block.
void writeHeifWithExifBlock(const std::filesystem::path& path, const Exiv2::Blob& blob) {
    // An ASSERT that fails here returns from this helper only, not from the test, so a caller that
    // must stop has to ask HasFatalFailure afterwards.
    heif_context* ctx = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    ASSERT_EQ(heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder).code, heif_error_Ok);
    heif_encoder_set_lossy_quality(encoder, 50);
    const int side = 64;
    heif_image* image = nullptr;
    ASSERT_EQ(heif_image_create(side, side, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image).code,
              heif_error_Ok);
    ASSERT_EQ(heif_image_add_plane(image, heif_channel_interleaved, side, side, 8).code, heif_error_Ok);
    // libheif may pad its rows, so row y begins at y * stride and not at y * side * 3.
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    // x counts bytes, three to a pixel. The sum wraps at 256: x = 100 and y = 10 give 310, stored
    // as 54.
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side * 3; ++x)
            plane[y * stride + x] = uint8_t(x * 3 + y);
    // The handle stands for the encoded picture. Metadata is attached through it, so encoding
    // comes first, then the Exif block, then the file.
    heif_image_handle* handle = nullptr;
    ASSERT_EQ(heif_context_encode_image(ctx, image, encoder, nullptr, &handle).code, heif_error_Ok);
    ASSERT_EQ(heif_context_add_exif_metadata(ctx, handle, blob.data(), int(blob.size())).code, heif_error_Ok);
    ASSERT_EQ(heif_context_write_to_file(ctx, path.c_str()).code, heif_error_Ok);
    heif_image_handle_release(handle);
    heif_image_release(image);
    heif_encoder_release(encoder);
    heif_context_free(ctx);
}

// Takes the same tags as the JPEG writer, so both containers can be tested with equal metadata.
void writeHeifWithExif(const std::filesystem::path& path, const std::vector<Tag>& tags) {
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exifOf(tags));
    writeHeifWithExifBlock(path, blob);
}

// A little-endian TIFF Exif block by hand (exiv2's encoder drops large tags): "Make" = "Acme"
// and the byte tag 0xbeef holding `payload`, both in the main image directory.
Exiv2::Blob exifBlockWithByteTag(const std::vector<Exiv2::byte>& payload) {
    Exiv2::Blob blob;
    // Low byte first: 0xBEEF is written as EF BE. u32 builds on this and writes its low half
    // first.
    auto u16 = [&](uint32_t v) {
        blob.push_back(Exiv2::byte(v));
        blob.push_back(Exiv2::byte(v >> 8));
    };
    auto u32 = [&](uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    // 8 + 2 + 24 + 4 = 38, the offset of the first byte after the directory, where "Acme" is put.
    const uint32_t entries = 8 + 2 + 2 * 12 + 4; // header, count, two entries, next directory
    blob = {'I', 'I', 42, 0};
    // The directory starts right behind the eight header bytes.
    u32(8);
    u16(2);
    // The count of 5 includes the closing zero. Five bytes do not fit the entry's four-byte value
    // field, so the field holds the offset 38 instead.
    u16(0x010F), u16(2), u32(5), u32(entries); // Make, ASCII, at the end of the directory
    u16(0xBEEF), u16(1), u32(uint32_t(payload.size()));
    // A payload of more than four bytes is reached by offset: 38 + 6 = 44, past the five bytes of
    // "Acme" with its zero and the padding byte. Changing the text or the padding means changing
    // this 6.
    u32(payload.size() <= 4 ? 0 : entries + 6);
    // Zero ends the chain: no further directory follows.
    u32(0);
    // The explicit length 5 takes in the literal's closing zero.
    for (char c : std::string("Acme", 5))
        blob.push_back(Exiv2::byte(c));
    blob.push_back(0); // word alignment
    blob.insert(blob.end(), payload.begin(), payload.end());
    return blob;
}

// The bytes a property value holds: its own payload, and one QVariant per element of a list.
size_t bytesHeld(const QVariant& value) {
    // Recurses through lists and maps, so a whole metadata dictionary can be measured with one
    // call.
    switch (value.typeId()) {
    case QMetaType::QByteArray:
        return size_t(value.toByteArray().size());
    case QMetaType::QString:
        // QString holds UTF-16, two bytes a unit.
        return size_t(value.toString().size()) * 2;
    case QMetaType::QVariantList: {
        size_t total = 0;
        // Every element costs at least a QVariant, even a number that counts 0 by itself. Bytes
        // kept as a list of numbers therefore weigh many times more than the same bytes in a
        // QByteArray.
        for (const QVariant& element : value.toList())
            total += sizeof(QVariant) + bytesHeld(element);
        return total;
    }
    case QMetaType::QVariantMap: {
        size_t total = 0;
        // toMap returns a new map on each call; the named copy makes begin and end belong to the
        // same one.
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            total += size_t(it.key().size()) * 2 + sizeof(QVariant) + bytesHeld(it.value());
        return total;
    }
    // Numbers and other types add nothing here; the container around them has already counted
    // their QVariant.
    default:
        return 0;
    }
}

// The result is dereferenced unchecked, so the text must fit the pattern exactly.
Date utc(const char* text) {
    return *Date::parse(text, "yyyy:MM:dd HH:mm:ss");
}

// 18:05:09 on a July day in Rome is 16:05:09 UTC, the time the tests expect.
const Tag kShot{"Exif.Photo.DateTimeOriginal", Exiv2::asciiString, "2023:07:14 18:05:09"};
const Tag kNorth{"Exif.GPSInfo.GPSLatitudeRef", Exiv2::asciiString, "N"};
const Tag kSouth{"Exif.GPSInfo.GPSLatitudeRef", Exiv2::asciiString, "S"};
// Degrees, minutes, seconds: 45 + 30/60 + 0/3600 = 45.5.
const Tag kLat{"Exif.GPSInfo.GPSLatitude", Exiv2::unsignedRational, "45/1 30/1 0/1"};
const Tag kEast{"Exif.GPSInfo.GPSLongitudeRef", Exiv2::asciiString, "E"};
const Tag kWest{"Exif.GPSInfo.GPSLongitudeRef", Exiv2::asciiString, "W"};
// 9 + 15/60 = 9.25.
const Tag kLon{"Exif.GPSInfo.GPSLongitude", Exiv2::unsignedRational, "9/1 15/1 0/1"};

// Shot dates are local wall-clock time: the tests read them in Rome (UTC+2 in July, +1 in
// January).
class ExifFiles : public testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        // Copied into a string because the pointer from getenv may no longer hold after setenv. An
        // empty optional records that TZ was not set, which differs from set to nothing.
        m_oldTz = tz ? std::optional<std::string>(tz) : std::nullopt;
        setenv("TZ", "Europe/Rome", 1);
        // Makes the C library take up the new TZ for local time.
        tzset();
    }
    void TearDown() override {
        // A variable that did not exist is removed again and not left behind empty.
        if (m_oldTz)
            setenv("TZ", m_oldTz->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    // `name` comes without its extension. Two calls with one name in the same test write the same
    // file.
    std::filesystem::path jpeg(const std::string& name, const std::vector<Tag>& tags) {
        const auto path = dir / (name + ".jpg");
        writeJpegWithExif(path, tags);
        return path;
    }
    fixture::TempDir dir;

private:
    std::optional<std::string> m_oldTz;
};

TEST_F(ExifFiles, ShotDateAndPosition) {
    const auto heif = dir / "photo.heic";
    writeHeifWithExif(heif, {kShot, kNorth, kLat, kEast, kLon});
    // Without a written HEIF file the cases below would only report follow-on errors.
    ASSERT_FALSE(HasFatalFailure());
    const auto png = dir / "plain.png";
    fixture::writeFile(png, fixture::pngBytes(fixture::quadrants(8, 8)));
    const auto notAPicture = dir / "notes.txt";
    fixture::writeFile(notAPicture, "no picture here\n");
    const auto at = utc("2023:07:14 16:05:09");
    const std::optional<double> none;

    // `printed` is the exact expected output, so "" demands silence. Date, latitude and longitude
    // are read independently: a bad one comes back empty and the others stay. Seconds count as
    // 1/3600 of a degree, so 10/1 0/1 36/1 gives 10 + 36/3600 = 10.01. A text file is silently
    // empty, while a missing file or a folder prints a message.
    const struct {
        const char* name;
        std::filesystem::path file;
        std::optional<Date> shotDate;
        std::optional<double> lat, lon;
        const char* printed;
    } cases[] = {
        {"north and east", jpeg("ne", {kShot, kNorth, kLat, kEast, kLon}), at, 45.5, 9.25, ""},
        {"south and west give the same numbers", jpeg("sw", {kShot, kSouth, kLat, kWest, kLon}), at, 45.5,
         9.25, ""},
        {"winter time", jpeg("winter", {{kShot.key, Exiv2::asciiString, "2023:01:14 18:05:09"}}),
         utc("2023:01:14 17:05:09"), none, none, ""},
        {"seconds fold into degrees",
         jpeg("seconds", {{kLat.key, Exiv2::unsignedRational, "10/1 0/1 36/1"}, kLon}), std::nullopt, 10.01,
         9.25, ""},
        {"a date written with dashes",
         jpeg("dashes", {{kShot.key, Exiv2::asciiString, "2023-07-14 18:05:09"}, kLat, kLon}), std::nullopt,
         45.5, 9.25, "Failed to convert EXIF DateTime to Date\n"},
        {"a text latitude", jpeg("textlat", {kShot, {kLat.key, Exiv2::asciiString, "45.5"}, kLon}), at, none,
         9.25, ""},
        {"a latitude over zero", jpeg("zero", {{kLat.key, Exiv2::unsignedRational, "45/0 0/1 0/1"}, kLon}),
         std::nullopt, none, 9.25, ""},
        {"no GPS block", jpeg("nogps", {kShot}), at, none, none, ""},
        {"HEIF Exif block", heif, at, 45.5, 9.25, ""},
        {"PNG without metadata", png, std::nullopt, none, none, ""},
        {"not a picture", notAPicture, std::nullopt, none, none, ""},
        {"no such file", dir / "missing.jpg", std::nullopt, none, none, "Failed to create image source\n"},
        {"a folder", dir.path(), std::nullopt, none, none, "Failed to create image source\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureStdout();
        const XQExif::BasicData data = XQExif::basicData(c.file);
        EXPECT_EQ(GetCapturedStdout(), c.printed);
        EXPECT_EQ(data.shotDate, c.shotDate);
        // Both sides must agree on presence before either is dereferenced. A failure here ends the
        // test, so later cases do not run.
        ASSERT_EQ(data.coordinates.lat.has_value(), c.lat.has_value());
        if (c.lat) {
            EXPECT_NEAR(*data.coordinates.lat, *c.lat, 1e-9);
        }
        ASSERT_EQ(data.coordinates.lon.has_value(), c.lon.has_value());
        if (c.lon) {
            EXPECT_NEAR(*data.coordinates.lon, *c.lon, 1e-9);
        }
    }
}

// Pixel size and orientation sit at the top level; the other tags are grouped in nested
// dictionaries.
TEST_F(ExifFiles, PropertyDictionary) {
    const auto file = jpeg("photo", {kShot,
                                     kSouth,
                                     kLat,
                                     kWest,
                                     kLon,
                                     {"Exif.Image.Make", Exiv2::asciiString, "Acme"},
                                     {"Exif.Image.Orientation", Exiv2::unsignedShort, "6"}});
    CaptureStdout();
    const QVariantMap dict = XQExif::exifDict(file);
    EXPECT_EQ(GetCapturedStdout(), "");
    // The stored size is reported as it is: orientation 6 means a quarter turn, yet width and
    // height stay 16 and 8.
    EXPECT_EQ(dict.value("PixelWidth").toLongLong(), 16);
    EXPECT_EQ(dict.value("PixelHeight").toLongLong(), 8);
    EXPECT_EQ(dict.value("Orientation").toLongLong(), 6);
    EXPECT_EQ(dict.value("{TIFF}").toMap().value("Make").toString(), "Acme");
    EXPECT_EQ(dict.value("{Exif}").toMap().value("DateTimeOriginal").toString(), "2023:07:14 18:05:09");
    // Keys in this group lose their GPS prefix: GPSLatitudeRef is found as LatitudeRef.
    const QVariantMap gps = dict.value("{GPS}").toMap();
    EXPECT_EQ(gps.value("LatitudeRef").toString(), "S");
    EXPECT_EQ(gps.value("LongitudeRef").toString(), "W");
    // The three fractions arrive folded into one positive number, with the hemisphere kept apart
    // in LatitudeRef.
    EXPECT_DOUBLE_EQ(gps.value("Latitude").toDouble(), 45.5);

    const auto helper = XQImageHelperExif::getExifData(file);
    ASSERT_TRUE(helper);
    EXPECT_EQ(*helper, dict);
}

// A byte tag is held as its bytes, and what one tag may hold is bounded: a 16 MiB tag (one value
// object per byte cost over a gigabyte) is left out, the rest of the metadata still read.
TEST_F(ExifFiles, ByteTagsAreKeptAsBytesWithinABoundPerTag) {
    struct Case {
        const char* name;
        size_t size;
        bool kept;
    };
    // 16 << 20 is 16,777,216 bytes. The second case follows kMaxTagBytes, so it stays just over
    // the limit when that constant changes.
    const Case cases[] = {{"16 MiB", size_t(16) << 20, false},
                          {"one past the bound", size_t(XQExif::kMaxTagBytes) + 1, false},
                          {"1,000 bytes", 1000, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Exiv2::byte> payload(c.size);
        // Multiples of 7 wrap at 256 and pass through all 256 byte values before repeating, so
        // lost or shifted bytes show in the comparison.
        for (size_t i = 0; i < payload.size(); ++i)
            payload[i] = Exiv2::byte(i * 7);
        // Each case writes the same file anew before reading it.
        const auto file = dir / "big.heic";
        writeHeifWithExifBlock(file, exifBlockWithByteTag(payload));

        const QVariantMap dict = XQExif::exifDict(file);
        const QVariantMap tiff = dict.value("{TIFF}").toMap();
        EXPECT_EQ(tiff.value("Make").toString(), "Acme");
        // This tag is looked up by its number in hexadecimal. A missing key gives an invalid
        // QVariant, which is how a dropped tag is recognised.
        const QVariant note = tiff.value("0xbeef");
        EXPECT_EQ(note.isValid(), c.kept);
        if (c.kept) {
            ASSERT_EQ(note.typeId(), QMetaType::QByteArray);
            EXPECT_EQ(note.toByteArray(),
                      QByteArray(reinterpret_cast<const char*>(payload.data()), qsizetype(payload.size())));
        }
        // Twice the bound leaves room for keys and small tags, but not for a large tag spread over
        // one QVariant per byte.
        EXPECT_LE(bytesHeld(dict), size_t(XQExif::kMaxTagBytes) * 2);
    }
}

// The image helper's readers: other messages, nothing instead of empty dictionaries, and a
// silent date parse.
TEST_F(ExifFiles, ImageHelperReaders) {
    const auto photo = jpeg("photo", {kShot});
    const auto dashes = jpeg("dashes", {{kShot.key, Exiv2::asciiString, "2023-07-14 18:05:09"}});
    const auto notAPicture = dir / "notes.txt";
    fixture::writeFile(notAPicture, "no picture here\n");
    // Here a text file that is no picture has a message of its own, whereas basicData stays silent
    // about it.
    const struct {
        const char* name;
        std::filesystem::path file;
        std::optional<Date> shotDate;
        const char* printed;
    } cases[] = {
        {"a photograph", photo, utc("2023:07:14 16:05:09"), ""},
        {"a date with dashes", dashes, std::nullopt, ""},
        {"no such file", dir / "missing.jpg", std::nullopt, "Error creating image source\n"},
        {"not a picture", notAPicture, std::nullopt, "Error retrieving properties\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureStdout();
        // The call has to come before GetCapturedStdout, which ends the capture.
        EXPECT_EQ(XQImageHelperExif::exifShotDate(c.file), c.shotDate);
        EXPECT_EQ(GetCapturedStdout(), c.printed);
    }

    CaptureStdout();
    EXPECT_FALSE(XQImageHelperExif::getShotDateFromExif({}));
    // The date is a number here, not text, and counts as no date.
    EXPECT_FALSE(
        XQImageHelperExif::getShotDateFromExif({{"{Exif}", QVariantMap{{"DateTimeOriginal", 20230714}}}}));
    EXPECT_EQ(XQImageHelperExif::getShotDateFromExif(
                  {{"{Exif}", QVariantMap{{"DateTimeOriginal", "2023:07:14 18:05:09"}}}}),
              utc("2023:07:14 16:05:09"));
    EXPECT_EQ(GetCapturedStdout(), "");

    // The inner parentheses keep the macro from splitting its arguments at the comma in the pair.
    EXPECT_EQ(XQImageHelperExif::resolution(photo), (std::pair{16, 8}));
    EXPECT_FALSE(XQImageHelperExif::resolution(notAPicture));
    EXPECT_FALSE(XQImageHelperExif::resolution(dir / "missing.jpg"));
}

TEST_F(ExifFiles, DateTextParsing) {
    // The whole text must match: a missing time, month 13 or a trailing Z each give no date. The
    // December case is one hour from UTC, not two, because winter time applies.
    const struct {
        const char* text;
        std::optional<Date> expected;
    } cases[] = {
        {"2023:07:14 18:05:09", utc("2023:07:14 16:05:09")},
        {"2023:12:31 23:59:59", utc("2023:12:31 22:59:59")},
        {"2023-07-14 18:05:09", std::nullopt},
        {"2023:07:14", std::nullopt},
        {"2023:13:14 18:05:09", std::nullopt},
        {"2023:07:14 18:05:09Z", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CaptureStdout();
        EXPECT_EQ(XQExif::convertEXIFDateTimeToDate(c.text), c.expected);
        // One capture per case: a failure prints this line once, a success nothing.
        EXPECT_EQ(GetCapturedStdout(), c.expected ? "" : "Failed to convert EXIF DateTime to Date\n");
    }
}

// The readers keep no state: threads reading at once see what one thread sees.
TEST_F(ExifFiles, ReadersRunOnManyThreadsAtOnce) {
    // Written before the threads start; from then on the file is only read.
    const auto file = jpeg("photo", {kShot, kSouth, kLat, kWest, kLon});
    const XQExif::BasicData expected = XQExif::basicData(file);
    // Guards against a comparison of empty with empty, which would pass without proving anything.
    ASSERT_TRUE(expected.shotDate);
    // The threads only count; the one check is made on the main thread after they end. Four
    // threads with ten rounds of two comparisons make 80 in all.
    std::atomic<int> mismatches = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10; ++i) {
                if (!(XQExif::basicData(file) == expected))
                    ++mismatches;
                if (XQImageHelperExif::exifShotDate(file) != expected.shotDate)
                    ++mismatches;
            }
        });
    // The threads hold references to locals of this test, so they must finish before it returns.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches, 0);
}

TEST(XQExifBasicData, CodedFormIsLenient) {
    using Json = nlohmann::ordered_json;
    using BasicData = XQExif::BasicData;
    const BasicData full{Date::fromReference(711043509), {45.5, 9.25}};
    // A member of the wrong type is read as absent and its neighbours are kept: with the text "x"
    // as latitude, the longitude 9.25 survives.
    const struct {
        const char* name;
        const char* json;
        BasicData expected;
    } reads[] = {
        {"empty object", "{}", {}},
        {"text latitude", R"({"coordinates": {"lat": "45.5"}})", {}},
        {"text latitude keeps the longitude",
         R"({"coordinates": {"lat": "x", "lon": 9.25}})",
         {{}, {{}, 9.25}}},
        {"coordinates not an object",
         R"({"coordinates": [1, 2], "shotDate": 711043509})",
         {Date::fromReference(711043509), {}}},
        {"date as text",
         R"({"shotDate": "yesterday", "coordinates": {"lat": 45.5, "lon": 9.25}})",
         {{}, {45.5, 9.25}}},
        {"everything", R"({"shotDate": 711043509, "coordinates": {"lat": 45.5, "lon": 9.25}})", full},
    };
    for (const auto& c : reads) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BasicData::fromJson(Json::parse(c.json)), c.expected);
    }
    // Leniency stops at the top level: anything but an object throws.
    for (const char* bad : {"[]", "3", "\"text\"", "null"})
        EXPECT_THROW(BasicData::fromJson(Json::parse(bad)), XQDecodingError) << bad;

    // ordered_json keeps insertion order, so the exact text can be compared. An absent date is
    // left out, while "coordinates" is written even when empty.
    EXPECT_EQ(BasicData{}.toJson().dump(), R"({"coordinates":{}})");
    EXPECT_EQ(full.toJson().dump(), R"({"shotDate":711043509.0,"coordinates":{"lat":45.5,"lon":9.25}})");
    EXPECT_EQ(BasicData::fromJson(full.toJson()), full);
    // JSON has no infinity, so such a latitude is omitted and the longitude still written.
    const BasicData notFinite{std::nullopt, {std::numeric_limits<double>::infinity(), 1.0}};
    EXPECT_EQ(notFinite.toJson().dump(), R"({"coordinates":{"lon":1.0}})");

    // Equal values must hash alike, also after a round trip through JSON.
    EXPECT_EQ(std::hash<BasicData>{}(full), std::hash<BasicData>{}(BasicData::fromJson(full.toJson())));
    EXPECT_NE(full, (BasicData{full.shotDate, {9.25, 45.5}}));
    // A latitude of 0.0 is a real position and must not hash like an absent one.
    EXPECT_NE(std::hash<BasicData>{}(BasicData{}), std::hash<BasicData>{}(BasicData{{}, {0.0, {}}}));
}

} // namespace

#pragma GCC diagnostic pop
