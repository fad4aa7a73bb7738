/*
 * Checks the PNG, JPEG and HEIF encoders, the JSON form of an image and the file savers, on
 * pictures made in memory and files in a temporary folder. Byte limits for the size-seeking savers
 * come from reference encodings made in the same test, not from fixed numbers. Noise serves where
 * the encoded size must react to quality or dimensions, flat quadrants where colours are compared.
 * Standard output is captured around the size searches, partly to check their lines and partly to
 * keep the test log quiet.
 */
#include "ImageFixtures.h"
#include "XQBase64.h"
#include "XQFileWriter.h"
#include "XQImage.h"
#include "XQImageCodecs.h"
#include "XQImageHelper.h"

#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace xq;
using fixture::TempDir;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// The line feed that ends the text adds no empty entry, so back() is the last line printed. Empty
// text gives an empty list, on which front() and back() must not be called.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

// rfind with position 0 can match at the very start alone, which makes it a starts-with test.
size_t countPrefix(const std::vector<std::string>& all, const std::string& prefix) {
    return size_t(
        std::count_if(all.begin(), all.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

TEST(XQImageEncoders, PngRecordsThePointSizeAsResolution) {
    const auto image = XQImage::fromCGImage(fixture::quadrants(100, 100));
    const auto half = image->pngData(CGSize(50, 50));
    ASSERT_TRUE(half);
    EXPECT_EQ(fixture::decodeBytes(*half).size(), QSize(100, 100));
    // 100 pixels over 50 points are 2 pixels a point, and 2 × 72 = 144 dpi. Without a size
    // argument the image counts one pixel a point, hence 72.
    EXPECT_EQ(codecs::recordedDpi(*half), std::make_pair(144.0, 144.0));
    EXPECT_EQ(codecs::recordedDpi(*image->pngData()), std::make_pair(72.0, 72.0));
    // Read back, the recorded resolution gives the point size again.
    EXPECT_EQ(XQImage::fromData(*half)->image().size(), CGSize(50, 50));
}

// Noise compresses badly, so the gap between quality 0 and quality 1 shows clearly in the byte
// counts.
TEST(XQImageEncoders, JpegFollowsTheQualityAndNeedsPixels) {
    const auto image = XQImage::fromCGImage(fixture::noise(64, 64));
    const auto low = image->jpegData(0.0), high = image->jpegData(1.0);
    ASSERT_TRUE(low && high);
    EXPECT_LT(low->size(), high->size());
    // An image made from a size alone holds no pixels, and each of the three encoders then gives
    // nothing rather than an empty picture.
    EXPECT_FALSE(XQImage::withSize(CGSize(10, 10))->jpegData(0.5));
    EXPECT_FALSE(XQImage::withSize(CGSize(10, 10))->pngData());
    EXPECT_FALSE(XQImage::withSize(CGSize(10, 10))->heifData(0.5, true));
}

TEST(XQImageEncoders, HeifRoutesAndRoundTrip) {
    QImage picture = fixture::quadrants(64, 48);
    const auto image = XQImage::fromCGImage(picture);
    // Opaque pixels as they are: RGB.
    const auto direct = image->heifData(0.8, false);
    ASSERT_TRUE(direct);
    const auto decoded = XQImage::fromData(*direct);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->size(), CGSize(64, 48));
    // HEIF is lossy here, so colours are compared with a tolerance of 40, at points near opposite
    // corners and well away from the borders between the quadrants.
    EXPECT_TRUE(fixture::near(fixture::at(*decoded->cgImage(), 5, 5), fixture::red, 40));
    EXPECT_TRUE(fixture::near(fixture::at(*decoded->cgImage(), 60, 44), fixture::white, 40));

    // With alpha: RGBA through the snapshot; transparency survives.
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 10; ++x)
            picture.setPixelColor(x, y, fixture::clear);
    const auto withAlpha = XQImage::fromCGImage(picture)->heifData(0.9, true);
    ASSERT_TRUE(withAlpha);
    const auto back = XQImage::fromData(*withAlpha);
    ASSERT_TRUE(back);
    // Column 3 lies inside the ten cleared columns and column 40 outside them. The limits 20 and
    // 235 instead of 0 and 255 leave room for lossy coding of the alpha channel.
    EXPECT_LT(fixture::at(*back->cgImage(), 3, 20).alpha(), 20);
    EXPECT_GT(fixture::at(*back->cgImage(), 40, 20).alpha(), 235);
    // Odd sides survive the encoder's chroma subsampling.
    const auto odd = XQImage::fromCGImage(fixture::quadrants(33, 17))->heifData(0.7, false);
    ASSERT_TRUE(odd);
    // Both sides must come back exactly; rounding up to even sides would show as 34 × 18.
    EXPECT_EQ(XQImage::fromData(*odd)->size(), CGSize(33, 17));
    // 10-bit RGB when alpha is not wanted and only the snapshot is there.
    const auto tenBit = codecs::encodeHeif(picture, 0.5, codecs::HeifPixels::rgb10);
    ASSERT_TRUE(tenBit);
    // This checks that the bytes decode, not which bit depth they carry.
    EXPECT_TRUE(XQImage::fromData(*tenBit));
}

TEST(XQImageEncoders, HeifTowardASizeFitsAtOnceWithoutSearching) {
    TempDir dir;
    const auto image = XQImage::fromCGImage(fixture::noise(64, 64));
    const auto best = image->heifData(1.0, false);
    ASSERT_TRUE(best);
    CaptureStdout();
    // One byte above the quality 1 encoding is enough for it to be taken at once, so no search
    // line may be printed. The byte count as first argument picks the size-seeking overload; with
    // the path first, the number after it is a quality.
    EXPECT_TRUE(image->saveAsHEIF(int64_t(best->size()) + 1, dir / "a.heic", false));
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_EQ(fixture::readFile(dir / "a.heic").size(), best->size());
}

TEST(XQImageEncoders, HeifTowardASizeSearchesWhenOnlyEqual) {
    TempDir dir;
    const auto image = XQImage::fromCGImage(fixture::noise(64, 64));
    const auto best = image->heifData(1.0, false);
    ASSERT_TRUE(best);
    CaptureStdout();
    // The limit now equals the size of the best encoding. That does not count as fitting at once,
    // so the search has to run, and it still ends in a written file.
    EXPECT_TRUE(image->saveAsHEIF(int64_t(best->size()), dir / "a.heic", false)); // strictly below
    const auto printed = lines(GetCapturedStdout());
    // An empty list must stop the test here, because front() and back() below need an element.
    ASSERT_FALSE(printed.empty());
    EXPECT_EQ(printed.front(), "XQDicotomic: 0.0 - 1.0");
    EXPECT_EQ(printed.back().rfind("quality: ", 0), 0u);
    EXPECT_EQ(countPrefix(printed, "quality: "), 1u);
    // The search has to encode at least two qualities, while the chosen one is reported once, as
    // the last line.
    EXPECT_GE(countPrefix(printed, "size: "), 2u);
    EXPECT_TRUE(std::filesystem::exists(dir / "a.heic"));
}

// The limit is what quality 0 reaches after one shrinking step, 100 × 80 to 90 × 72. The full
// picture is too large even at quality 0, and the shrunken one just fits.
TEST(XQImageEncoders, HeifTowardASizeShrinksToNinetyPercentOfThePixels) {
    TempDir dir;
    const auto image = XQImage::fromCGImage(fixture::noise(100, 80));
    const auto smaller = image->resize(CGSize(90, 72));
    const auto big = image->heifData(0.0, false), small = smaller->heifData(0.0, false);
    ASSERT_TRUE(big && small);
    // A precondition of the test: if the smaller picture did not encode smaller, the limit would
    // not force a shrinking step.
    ASSERT_LT(small->size(), big->size());
    CaptureStdout();
    EXPECT_TRUE(image->saveAsHEIF(int64_t(small->size()), dir / "a.heic", false));
    GetCapturedStdout();
    const auto written = XQImage::fromUrl(dir / "a.heic");
    ASSERT_TRUE(written);
    EXPECT_EQ(written->size(), CGSize(90, 72));
    // Nothing can be that small: the shrinking ends when a side reaches zero.
    CaptureStdout();
    EXPECT_FALSE(image->saveAsHEIF(10, dir / "b.heic", false));
    GetCapturedStdout();
    // Giving up must leave no file behind, not even an empty one.
    EXPECT_FALSE(std::filesystem::exists(dir / "b.heic"));
}

TEST(XQImageEncoders, HeifTowardASizeShrinksThePixelsWhateverTheRecordedResolution) {
    // The same 100 × 80 pixels recorded at several resolutions, toward the size that one step
    // to 90 × 72 pixels reaches: the point size differs, the pixels written do not (points would
    // grow the picture below 72 dpi and shrink it far too much above).
    TempDir dir;
    const QImage pixels = fixture::noise(100, 80);
    const auto big = XQImage::fromCGImage(pixels)->heifData(0.0, false);
    const auto oneStep = XQImage::fromCGImage(pixels)->resize(CGSize(90, 72))->heifData(0.0, false);
    ASSERT_TRUE(big && oneStep);
    ASSERT_LT(oneStep->size(), big->size());
    // At 36 dpi the 100 pixels span 200 points, and 90 % of that would be 180; at 300 dpi they
    // span 24 points, and 90 % would be 21.6. Counted in pixels, the step gives 90 in both cases.
    const double resolutions[] = {1, 8, 36, 72, 300};
    for (const double dpi : resolutions) {
        SCOPED_TRACE(dpi);
        const auto png = codecs::encodePng(pixels, dpi, dpi);
        ASSERT_TRUE(png);
        const auto image = XQImage::fromData(*png);
        ASSERT_TRUE(image);
        // Asserted before saving, since a resolution lost on the way would turn each round into
        // the plain 72 dpi case and prove nothing.
        ASSERT_NEAR(image->image().width(), 100 * 72 / dpi, 0.5); // the resolution took
        const auto file = dir / ("at " + std::to_string(int(dpi)) + ".heic");
        CaptureStdout();
        // The result is kept until the capture has ended. An assertion that left the round earlier
        // would leave the capture open, and GoogleTest allows one at a time.
        const bool saved = image->saveAsHEIF(int64_t(oneStep->size()), file, false);
        GetCapturedStdout();
        ASSERT_TRUE(saved);
        const auto written = XQImage::fromUrl(file);
        ASSERT_TRUE(written);
        EXPECT_EQ(written->size(), CGSize(90, 72));
    }
}

TEST(XQImageCodedForm, RoundTripKeepsTheCodedSizeAndThePixels) {
    const auto image = XQImage::fromCGImage(fixture::quadrants(20, 20));
    // The size is set apart from the 20 × 20 pixels on purpose: the coded form must carry 10 × 10
    // and the full pixels side by side, without deriving one from the other.
    image->setSize(CGSize(10, 10));
    image->setMetadata(XQImageMetadata(std::vector<XQImageMetadata::Item>{{"k", "v"}}));
    const auto json = image->toJson();
    // ordered_json iterates in insertion order, so this comparison fixes the order of the keys as
    // well as their names.
    std::vector<std::string> keys;
    for (auto it = json.begin(); it != json.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "size", "metadata", "imageData"}));
    EXPECT_EQ(json["size"].dump(), "[10.0,10.0]");

    // Going through dump() and parse() tests the text form, not just the tree in memory.
    const auto back = XQImage::fromJson(nlohmann::ordered_json::parse(json.dump()));
    EXPECT_EQ(back->id(), image->id());
    EXPECT_EQ(back->size(), CGSize(10, 10));
    EXPECT_EQ(back->cgImage()->size(), QSize(20, 20));
    EXPECT_EQ(back->metadata(), image->metadata());
    // A tolerance of 0 demands that the pixel was stored without loss.
    EXPECT_TRUE(fixture::near(fixture::at(*back->cgImage(), 15, 15), fixture::white, 0));

    // No pixels: an explicit null.
    EXPECT_TRUE(XQImage::withSize(CGSize(3, 3))->toJson()["imageData"].is_null());
}

TEST(XQImageCodedForm, DecodingFailures) {
    auto form = XQImage::fromCGImage(fixture::quadrants(4, 4))->toJson();
    // Works on a copy of a valid form and replaces imageData alone, so that a failure can come
    // from nothing else.
    auto withData = [&](nlohmann::ordered_json value) {
        auto copy = form;
        copy["imageData"] = std::move(value);
        return copy;
    };
    try {
        // The text is valid Base64, so decoding it succeeds and the failure comes from the bytes
        // not being a picture. That case has its own error type, which names the key.
        XQImage::fromJson(withData(base64Encode("no picture here")));
        FAIL() << "bytes that are no image must fail";
    } catch (const XQDecodingError& error) {
        EXPECT_EQ(error.key(), "imageData");
        EXPECT_STREQ(error.what(), "Impossibile creare NSImage dai dati");
    }
    // A value of the wrong JSON type fails as a JSON error instead. Null belongs here too: the
    // form of an image without pixels can be written but not read back.
    EXPECT_THROW(XQImage::fromJson(withData(nullptr)), nlohmann::json::exception);
    EXPECT_THROW(XQImage::fromJson(withData(42)), nlohmann::json::exception);
    // All four keys are required, metadata included; none falls back to a default.
    for (const char* key : {"id", "size", "metadata", "imageData"}) {
        auto missing = form;
        missing.erase(key);
        EXPECT_THROW(XQImage::fromJson(missing), nlohmann::json::exception) << key;
    }
    auto badSize = form;
    badSize["size"] = {1};
    EXPECT_THROW(XQImage::fromJson(badSize), nlohmann::json::exception);
}

TEST(XQImageSavers, PngIntoANewFolder) {
    TempDir dir;
    // Two levels are missing, so creating just the last folder would not be enough.
    const auto target = dir / "new" / "deeper" / "a.png";
    EXPECT_TRUE(XQImage::fromCGImage(fixture::quadrants(8, 6))->saveToPNG(target));
    EXPECT_EQ(XQImage::fromUrl(target)->size(), CGSize(8, 6));
    EXPECT_TRUE(
        XQImageHelper::saveToPNG(XQImage::fromCGImage(fixture::quadrants(8, 6)), dir / "x" / "b.png"));
    EXPECT_TRUE(
        XQImageHelper::saveToTIFF(XQImage::fromCGImage(fixture::quadrants(8, 6)), dir / "y" / "c.tiff"));
    EXPECT_EQ(XQImage::fromUrl(dir / "y" / "c.tiff")->size(), CGSize(8, 6));
    EXPECT_TRUE(XQImageHelper::saveToJpeg(XQImage::fromCGImage(fixture::quadrants(8, 6)), 0.5, std::nullopt,
                                          dir / "z" / "d.jpg"));
}

// A failed save leaves the old file exactly as it was.
TEST(XQImageSavers, FailureKeepsTheOldFile) {
    TempDir dir;
    const std::string old = "the old file";
    const auto blank = XQImage::withSize(CGSize(10, 10)); // nothing to encode
    // Holding the savers as functions of a path lets one loop apply the same check to all of them,
    // and the name tells in a failure message which one it was.
    struct Saver {
        const char* name;
        std::function<bool(const std::filesystem::path&)> save;
    };
    // The argument order picks the overload. For JPEG, quality first means a fixed quality and
    // path first means a size to aim for; for HEIF, path first means a fixed quality and the byte
    // count first means a size.
    const Saver savers[] = {
        {"png", [&](auto& p) { return blank->saveToPNG(p); }},
        {"helper png", [&](auto& p) { return XQImageHelper::saveToPNG(blank, p); }},
        {"tiff", [&](auto& p) { return XQImageHelper::saveToTIFF(blank, p); }},
        {"jpeg", [&](auto& p) { return blank->saveToJpeg(0.5, 300, p); }},
        {"jpeg size", [&](auto& p) { return blank->saveToJpeg(p, 300, 1000); }},
        {"heif", [&](auto& p) { return blank->saveAsHEIF(p, 0.5, true); }},
        {"heif size", [&](auto& p) { return blank->saveAsHEIF(1000, p, true); }},
    };
    for (const auto& s : savers) {
        const auto path = dir / (std::string(s.name) + ".out");
        // The old content is there before the save, so truncating, replacing or deleting the file
        // would all show when it is read back.
        fixture::writeFile(path, old);
        CaptureStdout(); // the size savers still search over empty encodings
        EXPECT_FALSE(s.save(path)) << s.name;
        GetCapturedStdout();
        EXPECT_EQ(fixture::readFile(path), old) << s.name;
    }

    // A folder that cannot be written: the encoding succeeds, the write fails. Root writes
    // anywhere, so then the saves run in a child process that has given up root.
    const auto locked = dir / "locked";
    std::filesystem::create_directory(locked);
    fixture::writeFile(locked / "a.png", old);
    // The child that has given up root must still be able to pass through the temporary folder, so
    // it is opened to others before the inner folder is locked.
    chmod(dir.path().c_str(), 0755);
    chmod((locked / "a.png").c_str(), 0644);
    // Without write permission on the folder no temporary file can be created or renamed there.
    // For an ordinary user the old file itself remains writable, so a saver that wrote straight
    // into it would succeed and be caught.
    chmod(locked.c_str(), 0555);
    const auto image = XQImage::fromCGImage(fixture::quadrants(8, 8));
    auto saveBoth = [&] {
        // Each result goes into its own variable first, so all three savers run even when an
        // earlier one returns true.
        const bool png = image->saveToPNG(locked / "a.png");
        const bool jpeg = image->saveToJpeg(0.5, 72, locked / "a.png");
        const bool heif = image->saveAsHEIF(locked / "a.png", 0.5, false);
        return png || jpeg || heif;
    };
    if (geteuid() == 0) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The group goes first: once the user is no longer root, changing the group would be
            // refused. Exit code 3 marks that root could not be given up.
            if (setgid(65534) != 0 || setuid(65534) != 0)
                _exit(3);
            // _exit ends the child without running destructors or exit handlers, so it neither
            // cleans up the temporary folder the parent still uses nor reports test results a
            // second time.
            _exit(saveBoth() ? 1 : 0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        // A child killed by a signal has no exit code, so this is checked before the code is read.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "a save into a read-only folder reported success";
    } else {
        EXPECT_FALSE(saveBoth());
    }
    EXPECT_EQ(fixture::readFile(locked / "a.png"), old);
    // Write permission comes back so that the folder's content can be removed again.
    chmod(locked.c_str(), 0755);
}

// A write that fails underneath (a full disk): every saver says so and the old file stays whole.
TEST(XQImageSavers, AFailedWriteKeepsTheOldFile) {
    TempDir dir;
    const std::string old = "the old picture";
    const auto image = XQImage::fromCGImage(fixture::quadrants(8, 8));
    struct Saver {
        const char* name;
        std::function<bool(const std::filesystem::path&)> save;
    };
    const Saver savers[] = {
        {"png", [&](auto& p) { return image->saveToPNG(p); }},
        {"helper png", [&](auto& p) { return XQImageHelper::saveToPNG(image, p); }},
        {"tiff", [&](auto& p) { return XQImageHelper::saveToTIFF(image, p); }},
        {"jpeg", [&](auto& p) { return image->saveToJpeg(0.5, 300, p); }},
        {"heif", [&](auto& p) { return image->saveAsHEIF(p, 0.5, true); }},
    };
    for (const auto& s : savers) {
        SCOPED_TRACE(s.name);
        const auto path = dir / (std::string(s.name) + ".out");
        fixture::writeFile(path, old);
        // The first hook stands in for the write call and fails with "no space left"; the second
        // stays empty. Encoding is not affected, so the failure arises while the file is being
        // written.
        xq::setFileWriteFaultsForTesting({[](int, const void*, size_t) -> ssize_t {
                                              errno = ENOSPC;
                                              return -1;
                                          },
                                          {}});
        const bool saved = s.save(path);
        // Cleared before any check, so that the repeated save below reaches the disk again.
        xq::setFileWriteFaultsForTesting({});
        EXPECT_FALSE(saved);
        EXPECT_EQ(fixture::readFile(path), old);
        // The same call now succeeds, which shows that the injected fault alone made the first one
        // fail.
        EXPECT_TRUE(s.save(path)) << "the same save goes through once the disk takes it";
    }
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.insert(entry.path().filename().string());
    // One file per saver and nothing else: neither the failed save nor the repeated one may leave
    // a temporary file in the folder.
    EXPECT_EQ(names.size(), std::size(savers));
}

TEST(XQImageSavers, JpegResolutionStamp) {
    TempDir dir;
    const auto image = XQImage::fromCGImage(fixture::quadrants(16, 16));
    ASSERT_TRUE(image->saveToJpeg(0.8, 300, dir / "a.jpg"));
    // Byte 13 is the JFIF unit, 1 for dots per inch. The horizontal and vertical densities follow,
    // two bytes each with the high byte first: 1 and 44 are 256 + 44 = 300.
    const std::string stamped = fixture::readFile(dir / "a.jpg");
    EXPECT_EQ(std::vector<int>(stamped.begin() + 13, stamped.begin() + 18),
              (std::vector<int>{1, 1, 44, 1, 44}));
    ASSERT_TRUE(image->saveToJpeg(0.8, std::nullopt, dir / "b.jpg"));
    const std::string plain = fixture::readFile(dir / "b.jpg");
    EXPECT_EQ(plain, *image->jpegData(0.8)); // the encoder's header unchanged

    // Only a JFIF header is stamped; another JPEG stays byte-exact.
    std::string exif = plain;
    // FF E1 in place of FF E0 makes the first segment APP1, the one Exif data uses.
    exif[3] = char(0xE1);
    const std::string before = exif;
    EXPECT_FALSE(XQImageHelper::stampResolution(exif, 300));
    EXPECT_EQ(exif, before);
    // The four bytes match the start of a JFIF header but end long before byte 13, so the length
    // has to be checked before anything is written.
    std::string tiny = "\xFF\xD8\xFF\xE0";
    EXPECT_FALSE(XQImageHelper::stampResolution(tiny, 300));
    EXPECT_EQ(tiny, "\xFF\xD8\xFF\xE0");
    // Above 65535 only the low 16 bits.
    std::string wide = plain;
    // 65536 + 300 is 0x1012C; the low 16 bits 0x012C are again the bytes 1 and 44.
    EXPECT_TRUE(XQImageHelper::stampResolution(wide, 65536 + 300));
    EXPECT_EQ(std::vector<int>(wide.begin() + 13, wide.begin() + 18), (std::vector<int>{1, 1, 44, 1, 44}));
}

TEST(XQImageSavers, JpegTowardASize) {
    TempDir dir;
    const auto image = XQImage::fromCGImage(fixture::noise(80, 60));
    const auto best = image->jpegData(1.0), worst = image->jpegData(0.0);
    ASSERT_TRUE(best && worst);

    CaptureStdout();
    EXPECT_TRUE(image->saveToJpeg(dir / "a.jpg", std::nullopt, int64_t(best->size()) + 1));
    EXPECT_EQ(GetCapturedStdout(), ""); // no search
    EXPECT_EQ(fixture::readFile(dir / "a.jpg"), *best);

    // Halfway between the smallest and the largest encoding, so quality 1 is too large, quality 0
    // fits, and the search has to find something between them without shrinking the picture.
    const int64_t wanted = int64_t(worst->size() + best->size()) / 2;
    CaptureStdout();
    EXPECT_TRUE(image->saveToJpeg(dir / "b.jpg", 300, wanted));
    const auto printed = lines(GetCapturedStdout());
    ASSERT_GE(printed.size(), 3u);
    EXPECT_EQ(printed.front(), "XQDicotomic: 0.0 - 1.0");
    EXPECT_EQ(countPrefix(printed, "quality: "), 1u);
    EXPECT_EQ(printed.back().rfind("quality: ", 0), 0u);
    // Each quality is encoded once: as many "size:" lines as different qualities visited.
    std::set<std::string> visited;
    for (const auto& l : printed)
        if (l.rfind("XQDicotomic: ", 0) == 0) {
            // "XQDicotomic: " is 13 characters long. In "XQDicotomic: 0.0 - 1.0" the separator is
            // found at 16, so the two pieces are "0.0" and "1.0"; the set drops bounds that return
            // in later lines.
            const auto dash = l.find(" - ");
            visited.insert(l.substr(13, dash - 13));
            visited.insert(l.substr(dash + 3));
        }
    EXPECT_EQ(countPrefix(printed, "size: "), visited.size() + 0);
    const std::string written = fixture::readFile(dir / "b.jpg");
    // The search aims at 97.5 % of the wanted size. For 4000 bytes that is 3900, and the tolerance
    // of 15 % accepts 3300 to 4500.
    EXPECT_NEAR(double(written.size()), wanted * 0.975, wanted * 0.15);
    // The unit byte shows that the resolution was stamped on this path too.
    EXPECT_EQ(written[13], 1);
    EXPECT_EQ(XQImage::fromData(written)->size(), CGSize(80, 60));
}

TEST(XQImageSavers, JpegTowardASizeShrinksUntilQualityZeroFits) {
    TempDir dir;
    const auto image = XQImage::fromCGImage(fixture::noise(100, 100));
    const auto smaller = image->resize(CGSize(90, 90));
    const auto small = smaller->jpegData(0.0);
    // The full picture must exceed the limit even at quality 0, or no shrinking would be needed.
    ASSERT_LT(small->size(), image->jpegData(0.0)->size());
    CaptureStdout();
    EXPECT_TRUE(
        XQImageHelper::saveToJpegDesiredSize(image, int64_t(small->size()), std::nullopt, dir / "a.jpg"));
    GetCapturedStdout();
    // Exactly one step was taken: 90 % of 100 a side, and no further once quality 0 fits.
    EXPECT_EQ(XQImage::fromUrl(dir / "a.jpg")->size(), CGSize(90, 90));
    CaptureStdout();
    // No JPEG fits into 10 bytes, so the shrinking has to end by itself and report failure.
    EXPECT_FALSE(XQImageHelper::saveToJpegDesiredSize(image, 10, std::nullopt, dir / "b.jpg"));
    GetCapturedStdout();
}

} // namespace
