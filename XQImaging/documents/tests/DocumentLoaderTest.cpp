/*
 * Checks the document loaders against PDF, PNG and plain text files written on the spot, comparing
 * what comes back with sizes, colours, printed lines and callback sequences worked out by hand.
 * Marked pages carry a red mark at the top-left of their visible box, so the corner where it ends
 * up shows how a page was cropped, turned or flipped. Cases sit in tables run by a loop, and an
 * empty expected size there means the loader must give nothing. Pixel sizes at a dpi also depend
 * on the display backing scale, so an override of that scale has to be alive before the pages are
 * rendered.
 */
#include "ImageFixtures.h"
#include "PdfFixtures.h"
#include "XQDisplayScale.h"
#include "XQImageCodecs.h"
#include "XQImagePDF.h"

#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <ostream>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

// Sizes in failure messages as "400x200".
inline void PrintTo(const QSize& size, std::ostream* os) {
    *os << size.width() << "x" << size.height();
}

namespace {

using namespace xq;
using fixture::PdfPage;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Comparisons such as s <= 0 are false for this value, so a guard written that way would let it
// through; the tables therefore list it beside zero and negative scales.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Corners as seen in the finished image, where y grows downwards, not in PDF coordinates, where y
// grows upwards.
enum class Corner { topLeft, topRight, bottomLeft, bottomRight };

// Samples the third pixel in from both edges, so a blended outermost pixel cannot decide the
// result. In an image 200 wide the left sample is at x = 2 and the right one at 200 - 1 - 2 = 197.
// The image needs at least 3 pixels a side, or the sample falls outside it.
QColor cornerColor(const QImage& image, Corner corner) {
    const int inset = 2;
    const int x =
        (corner == Corner::topLeft || corner == Corner::bottomLeft) ? inset : image.width() - 1 - inset;
    const int y =
        (corner == Corner::topLeft || corner == Corner::topRight) ? inset : image.height() - 1 - inset;
    return image.pixelColor(x, y);
}

// The one corner that carries the red mark; the others are untouched, transparent surface.
void expectMarkAt(const QImage& image, Corner marked) {
    // All four corners are looked at, so a mark that is drawn twice, or a page painted over an
    // opaque background, fails as surely as a mark in the wrong place.
    for (Corner c : {Corner::topLeft, Corner::topRight, Corner::bottomLeft, Corner::bottomRight}) {
        const QColor color = cornerColor(image, c);
        // The mark is compared with a tolerance, but the untouched corners must have an alpha of
        // exactly 0.
        if (c == marked)
            EXPECT_TRUE(fixture::near(color, fixture::red))
                << "corner " << int(c) << " " << color.name(QColor::HexArgb).toStdString();
        else
            EXPECT_EQ(color.alpha(), 0)
                << "corner " << int(c) << " " << color.name(QColor::HexArgb).toStdString();
    }
}

// The boxes are strings of left, bottom, right and top in points, while the last four arguments
// give the origin and size of the visible box. The two must agree: crop box "50 60 250 160" goes
// with 50, 60, 250 - 50 = 200 and 160 - 60 = 100. The mark is placed before any turn, so a rotated
// page shows it in another corner.
PdfPage markedPage(std::string mediaBox, std::optional<std::string> cropBox, std::optional<int> rotate,
                   double x0, double y0, double w, double h) {
    return PdfPage{std::move(mediaBox), std::move(cropBox), rotate, fixture::topLeftMark(x0, y0, w, h)};
}

// googletest builds a fresh object of this class for each test, so tests do not share the
// directory. Within one test, the same name gives the same path again.
class DocumentFiles : public testing::Test {
protected:
    // An empty list of pages is allowed and makes a document without pages, which the loaders must
    // tell apart from a file that is no document.
    std::filesystem::path pdf(const std::string& name, const std::vector<PdfPage>& pages) {
        const auto path = dir / (name + ".pdf");
        fixture::writeFile(path, fixture::pdfBytes(pages));
        return path;
    }
    std::filesystem::path png(const std::string& name, const QImage& image) {
        const auto path = dir / (name + ".png");
        fixture::writeFile(path, fixture::pngBytes(image));
        return path;
    }
    // The name ends in .ai although the content is plain text, so a loader that went by the
    // extension alone would be caught.
    std::filesystem::path text(const std::string& name) {
        const auto path = dir / (name + ".ai");
        fixture::writeFile(path, "this is neither a document nor a picture\n");
        return path;
    }
    fixture::TempDir dir;
};

// The first page at a scale: crop box, else media box, turned with the page, each side
// max(round(s × points), 1).
TEST_F(DocumentFiles, FirstPageSizeFollowsTheBoxTheTurnAndTheScale) {
    // An empty expected size means no image at all. An empty mark skips the corner check, which a
    // 1 by 1 image is too small for.
    struct Case {
        const char* name;
        PdfPage page;
        std::optional<double> scale;
        std::optional<QSize> expected;
        std::optional<Corner> mark;
    };
    // Rotation is clockwise, so the top-left mark goes to the top right at 90, the bottom right at
    // 180 and the bottom left at 270. -90 equals 270, and 450 - 360 = 90. For the tiny scale, 200
    // × 0.001 = 0.2 rounds to 0 and is raised to 1. A scale of 1000 asks for 200,000 by 100,000
    // pixels, far past the limit.
    const Case cases[] = {
        {"crop box inside a larger media box",
         markedPage("0 0 400 400", "50 60 250 160", {}, 50, 60, 200, 100), 2.0, QSize(400, 200),
         Corner::topLeft},
        {"no scale means one", markedPage("0 0 200 100", {}, {}, 0, 0, 200, 100), std::nullopt,
         QSize(200, 100), Corner::topLeft},
        {"tiny scale keeps one pixel a side",
         markedPage("0 0 400 400", "50 60 250 160", {}, 50, 60, 200, 100), 0.001, QSize(1, 1), std::nullopt},
        {"rotate 90", markedPage("0 0 200 100", {}, 90, 0, 0, 200, 100), 2.0, QSize(200, 400),
         Corner::topRight},
        {"rotate -90", markedPage("0 0 200 100", {}, -90, 0, 0, 200, 100), 2.0, QSize(200, 400),
         Corner::bottomLeft},
        {"rotate 270", markedPage("0 0 200 100", {}, 270, 0, 0, 200, 100), 2.0, QSize(200, 400),
         Corner::bottomLeft},
        {"rotate 180 keeps the sides", markedPage("0 0 200 100", {}, 180, 0, 0, 200, 100), 2.0,
         QSize(400, 200), Corner::bottomRight},
        {"rotate 450 turns like 90", markedPage("0 0 200 100", {}, 450, 0, 0, 200, 100), 1.0, QSize(100, 200),
         Corner::topRight},
        {"empty crop box uses the media box", markedPage("0 0 200 100", "0 0 0 0", {}, 0, 0, 200, 100), 2.0,
         QSize(400, 200), Corner::topLeft},
        {"half-way rounds up", markedPage("0 0 101 101", {}, {}, 0, 0, 101, 101), 1.25, QSize(126, 126),
         Corner::topLeft},
        {"zero scale", markedPage("0 0 200 100", {}, {}, 0, 0, 200, 100), 0.0, std::nullopt, std::nullopt},
        {"negative scale", markedPage("0 0 200 100", {}, {}, 0, 0, 200, 100), -2.0, std::nullopt,
         std::nullopt},
        {"scale not a number", markedPage("0 0 200 100", {}, {}, 0, 0, 200, 100), kNaN, std::nullopt,
         std::nullopt},
        {"a picture over the pixel limit", markedPage("0 0 200 100", {}, {}, 0, 0, 200, 100), 1000.0,
         std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case writes to the same path, so a loader that remembered results by path would
        // return the previous case's page.
        const auto image = XQAILoader::loadCGImage(pdf("page", {c.page}), c.scale);
        // A failed ASSERT leaves the test at once. Past this line image and expected are both
        // present or both empty, which makes the dereferences after the continue valid.
        ASSERT_EQ(image.has_value(), c.expected.has_value());
        if (!image)
            continue;
        EXPECT_EQ(image->size(), *c.expected);
        // The corner check relies on this: in an image without an alpha channel every pixel reads
        // as fully opaque.
        EXPECT_TRUE(image->hasAlphaChannel());
        if (c.mark)
            expectMarkAt(*image, *c.mark);
    }
}

// Only the first page counts, and a file that is no document goes through the image readers.
TEST_F(DocumentFiles, OtherFilesGoThroughTheImageReaders) {
    // The pages differ in size, so 50 by 80 can only come from the first one.
    const auto twoPages = pdf("two", {markedPage("0 0 50 80", {}, {}, 0, 0, 50, 80),
                                      markedPage("0 0 300 300", {}, {}, 0, 0, 300, 300)});
    EXPECT_EQ(XQAILoader::loadCGImage(twoPages, 1.0)->size(), QSize(50, 80));

    // At scale 2 the picture is 80 by 40, which puts (5, 5) in the top-left quadrant and (75, 35)
    // in the bottom-right one.
    const auto picture = png("quadrants", fixture::quadrants(40, 20));
    const auto scaled = XQAILoader::loadCGImage(picture, 2.0);
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->size(), QSize(80, 40));
    EXPECT_TRUE(fixture::near(fixture::at(*scaled, 5, 5), fixture::red));
    EXPECT_TRUE(fixture::near(fixture::at(*scaled, 75, 35), fixture::white));
    EXPECT_EQ(XQAILoader::loadCGImage(png("odd", fixture::quadrants(101, 101)), 1.25)->size(),
              QSize(126, 126));

    // The scale counts points: a picture recorded at 144 dpi has half as many points as pixels.
    const auto dense = dir / "dense.png";
    // 40 by 20 pixels at 144 dpi are 20 by 10 points, so scale 3 gives 60 by 30. Counting pixels
    // instead would give 120 by 60.
    fixture::writeFile(dense, fixture::pngBytes(fixture::quadrants(40, 20), 144));
    EXPECT_EQ(XQAILoader::loadCGImage(dense, 3.0)->size(), QSize(60, 30));
    EXPECT_EQ(XQAILoader::loadCIImage(dense, 3.0)->pixels.size(), QSize(60, 30));
    // Without a scale the picture keeps its own 40 by 20 pixels, whatever density is recorded in
    // the file.
    EXPECT_EQ(XQAILoader::loadCIImage(dense)->pixels.size(), QSize(40, 20));

    // Three different ways to end with nothing: content that is neither kind, a path that does not
    // exist, and a valid document that has no first page.
    EXPECT_FALSE(XQAILoader::loadCGImage(text("neither"), 1.0));
    EXPECT_FALSE(XQAILoader::loadCGImage(dir / "missing.ai", 1.0));
    EXPECT_FALSE(XQAILoader::loadCGImage(pdf("empty", {}), 1.0));
}

// A scale that cannot give a picture is refused before the file is touched: inotify sees every
// open of the file.
TEST_F(DocumentFiles, BadScaleNeverOpensTheFile) {
    const auto path = pdf("watched", {markedPage("0 0 200 100", {}, {}, 0, 0, 200, 100)});
    // Non-blocking mode lets the read loop below end when no event is waiting; a blocking
    // descriptor would hang the test in the cases where the file is not opened.
    const int watcher = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watcher, 0);
    // The watch starts after the file has been written, so the open made by the fixture itself is
    // not counted.
    ASSERT_GE(inotify_add_watch(watcher, path.c_str(), IN_OPEN), 0);
    // Reads until the queue is empty and tells whether anything was there. Because it drains the
    // queue, each call covers only the time since the previous call and must be made once per
    // case, after the load.
    auto opened = [&] {
        // The kernel fills the buffer with inotify_event records, hence the alignment. It must
        // also have room for at least one whole record, or the read fails and the open goes
        // unseen.
        alignas(inotify_event) char buffer[4096];
        bool any = false;
        while (read(watcher, buffer, sizeof buffer) > 0)
            any = true;
        return any;
    };
    // The last case is the control: it shows that the watch does report an open, without which the
    // false results before it would prove nothing. NaN is tried with both signs.
    const struct {
        double scale;
        bool opens;
    } cases[] = {{0.0, false}, {-1.0, false}, {kNaN, false}, {-kNaN, false}, {1.0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        const auto image = XQAILoader::loadCGImage(path, c.scale);
        EXPECT_EQ(image.has_value(), c.opens);
        EXPECT_EQ(opened(), c.opens);
    }
    close(watcher);
}

// Covers the loader without a scale for both kinds of file. A 200 by 100 point page turned by 90
// must come out as 100 by 200 pixels with its mark at the top right.
TEST_F(DocumentFiles, OwnFirstPictureAtOnePixelAPoint) {
    const auto picture = XQAILoader::loadCIImage(png("quadrants", fixture::quadrants(40, 20)));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->pixels.size(), QSize(40, 20));
    EXPECT_EQ(picture->extent.size, CGSize(40, 20));
    EXPECT_TRUE(fixture::near(fixture::at(picture->pixels, 30, 15), fixture::white));

    const auto page =
        XQAILoader::loadCIImage(pdf("page", {markedPage("0 0 200 100", {}, 90, 0, 0, 200, 100)}));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->pixels.size(), QSize(100, 200));
    expectMarkAt(page->pixels, Corner::topRight);

    EXPECT_FALSE(XQAILoader::loadCIImage(text("neither")));
    EXPECT_FALSE(XQAILoader::loadCIImage(dir / "missing.ai"));
}

// The enlarging loader truncates its surface and says where it stopped.
TEST_F(DocumentFiles, EnlargingLoaderTruncatesAndPrintsItsFailure) {
    const auto picture = png("quadrants", fixture::quadrants(40, 20));
    const auto odd = png("odd", fixture::quadrants(101, 101));
    const auto page = pdf("page", {markedPage("0 0 200 100", {}, {}, 0, 0, 200, 100)});
    const auto neither = text("neither");
    // The printed text is compared whole, including the newline, and must be empty on success. 101
    // × 1.25 = 126.25 is cut to 126, while 40 × 0.01 = 0.4 is cut to 0 and leaves no surface. With
    // a readable file, a bad scale is reported as a surface failure, not as a load failure.
    const struct {
        const char* name;
        std::filesystem::path file;
        double scale;
        std::optional<QSize> expected;
        const char* printed;
    } cases[] = {
        {"picture doubled", picture, 2.0, QSize(80, 40), ""},
        {"fraction truncated", odd, 1.25, QSize(126, 126), ""},
        {"page enlarged", page, 1.5, QSize(300, 150), ""},
        {"side below one pixel", picture, 0.01, std::nullopt, "Failed to create CGContext.\n"},
        {"zero scale", picture, 0.0, std::nullopt, "Failed to create CGContext.\n"},
        {"negative scale", page, -1.0, std::nullopt, "Failed to create CGContext.\n"},
        {"scale not a number", picture, kNaN, std::nullopt, "Failed to create CGContext.\n"},
        {"surface over the pixel limit", picture, 5000.0, std::nullopt, "Failed to create CGContext.\n"},
        {"missing file", dir / "missing.ai", 1.0, std::nullopt, "Failed to load AI file as NSImage.\n"},
        {"neither document nor picture", neither, 1.0, std::nullopt, "Failed to load AI file as NSImage.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureStdout();
        const auto image = XQAILoader::loadCIImage(c.file, c.scale);
        // The capture is ended before the ASSERT below can leave the test; googletest allows only
        // one stdout capture at a time, so one left open would break the next.
        EXPECT_EQ(GetCapturedStdout(), c.printed);
        ASSERT_EQ(image.has_value(), c.expected.has_value());
        if (image) {
            EXPECT_EQ(image->pixels.size(), *c.expected);
            EXPECT_EQ(image->extent.size, CGSize(c.expected->width(), c.expected->height()));
        }
    }
    const auto doubled = XQAILoader::loadCIImage(picture, 2.0);
    // Red at the top left and blue at the bottom left together rule out an upside-down result,
    // since a vertical flip would swap them.
    EXPECT_TRUE(fixture::near(fixture::at(doubled->pixels, 5, 5), fixture::red));
    EXPECT_TRUE(fixture::near(fixture::at(doubled->pixels, 5, 35), fixture::blue));
    const auto enlarged = XQAILoader::loadCIImage(page, 1.5);
    expectMarkAt(enlarged->pixels, Corner::topLeft);
}

// Pages at a resolution: truncate(points × dpi ÷ (72 × k)) pixels a side.
TEST_F(DocumentFiles, PagePixelSizeFollowsDpiAndDisplayScale) {
    const auto letter = pdf("letter", {markedPage("0 0 612 792", {}, {}, 0, 0, 612, 792)});
    const auto turned = pdf("turned", {markedPage("0 0 400 400", "0 0 200 100", 90, 0, 0, 200, 100)});
    const auto emptyCrop = pdf("emptycrop", {markedPage("0 0 200 100", "0 0 0 0", {}, 0, 0, 200, 100)});
    // For the letter page at 144 dpi, f = 144 ÷ (72 × 1) = 2 gives 1224 by 1584, and k = 2 halves
    // f to 1. At 100 dpi on scale 1, 612 × 100 ÷ 72 = 850. The turned page swaps its 200 by 100
    // crop box, not its square media box. A dpi of 0 makes both sides 0, and a negative one makes
    // them negative.
    const struct {
        const char* name;
        std::filesystem::path file;
        int dpi;
        double k;
        std::optional<CGSize> expected;
    } cases[] = {
        {"letter at 144 on scale 1", letter, 144, 1.0, CGSize(1224, 1584)},
        {"letter at 144 on scale 2", letter, 144, 2.0, CGSize(612, 792)},
        {"letter at 100 on scale 1", letter, 100, 1.0, CGSize(850, 1100)},
        {"letter at 100 on scale 2 truncates", letter, 100, 2.0, CGSize(425, 550)},
        {"turned crop box", turned, 72, 1.0, CGSize(100, 200)},
        {"empty crop box", emptyCrop, 144, 2.0, CGSize(200, 100)},
        {"a dpi so low that a side is empty", letter, 0, 1.0, std::nullopt},
        {"a negative dpi", letter, -72, 1.0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Local to the loop body, so the override ends with its case before the next one sets its
        // own k.
        DisplayScale::ScopedOverride scale(c.k);
        const auto image = XQImagePDF::pdfDocumentToXQImage(c.file, 0, c.dpi);
        ASSERT_EQ(image != nullptr, c.expected.has_value());
        if (!image)
            continue;
        // The reported size equals the pixel size even when k is 2: k is used up in choosing the
        // pixels, and dividing by it again would report 306 by 396 for the 612 by 792 letter page.
        EXPECT_EQ(image->size(), *c.expected);
        ASSERT_TRUE(image->cgImage());
        EXPECT_EQ(image->cgImage()->size(), QSize(int(c.expected->width), int(c.expected->height)));
        EXPECT_EQ(image->image().size(), *c.expected);
    }
    DisplayScale::ScopedOverride scale(1);
    expectMarkAt(*XQImagePDF::pdfDocumentToXQImage(turned, 0, 72)->cgImage(), Corner::topRight);
    expectMarkAt(*XQImagePDF::pdfDocumentToXQImage(letter, 0, 36)->cgImage(), Corner::topLeft);
}

// Loaders keep no state: threads rendering at once get the same pixels.
TEST_F(DocumentFiles, LoadersRunOnManyThreadsAtOnce) {
    const auto file = pdf("page", {markedPage("0 0 200 100", {}, 90, 0, 0, 200, 100)});
    // Rendered before any thread starts, so it is a reference made without concurrency.
    const QImage expected = *XQAILoader::loadCGImage(file, 1.0);
    // Atomic because the four threads add to it without a lock.
    std::atomic<int> mismatches = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 5; ++i) {
                const auto image = XQAILoader::loadCGImage(file, 1.0);
                if (!image || *image != expected)
                    ++mismatches;
                // The expected 100 by 200 holds for a backing scale of 1, where 72 dpi means one
                // pixel a point; this test sets no override.
                const auto page = XQImagePDF::pdfDocumentToXQImage(file, 0, 72);
                if (!page || page->size() != CGSize(100, 200))
                    ++mismatches;
            }
        });
    // The threads use locals of this test by reference, so they must be joined before the counter
    // is read and before those locals go away.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches, 0);
}

// Three pages of different sizes, so that order and page numbers show.
TEST_F(DocumentFiles, EveryPageInOrder) {
    // With k = 2 and 288 dpi, f = 288 ÷ 144 = 2, so each page comes out at twice its size in
    // points.
    DisplayScale::ScopedOverride scale(2);
    const auto three = pdf("three", {markedPage("0 0 100 50", {}, {}, 0, 0, 100, 50),
                                     markedPage("0 0 60 80", {}, {}, 0, 0, 60, 80),
                                     markedPage("0 0 30 30", {}, 90, 0, 0, 30, 30)});
    const std::vector<CGSize> sizes = {CGSize(200, 100), CGSize(120, 160), CGSize(60, 60)};

    // Page 3 is the first index past the end of three pages, and -1 lies before the start.
    const struct {
        int pageN;
        std::optional<CGSize> expected;
    } single[] = {{0, sizes[0]}, {1, sizes[1]}, {2, sizes[2]}, {3, std::nullopt}, {-1, std::nullopt}};
    for (const auto& c : single) {
        SCOPED_TRACE(c.pageN);
        const auto image = XQImagePDF::pdfDocumentToXQImage(three, c.pageN, 288);
        ASSERT_EQ(image != nullptr, c.expected.has_value());
        if (image) {
            EXPECT_EQ(image->size(), *c.expected);
        }
    }

    const auto list = XQImagePDF::pdfDocumentToXQImages(three, 288);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ((*list)[i]->size(), sizes[i]);

    // Page reports and the final call go into one list, so comparing it checks their order as well
    // as their content. It can be read straight after the call because both callbacks have run by
    // then.
    std::vector<std::string> calls;
    XQImagePDF::pdfDocumentToXQImagesAsync(
        three, 288,
        [&](int index, int count, XQImage::Ptr image) {
            calls.push_back(std::to_string(index) + "/" + std::to_string(count) + " " +
                            std::to_string(int(image->size().width)) + "x" +
                            std::to_string(int(image->size().height)));
        },
        [&](bool ok) { calls.push_back(ok ? "done" : "failed"); });
    EXPECT_EQ(calls, (std::vector<std::string>{"0/3 200x100", "1/3 120x160", "2/3 60x60", "done"}));
}

// 300 pages are not all held at once: the list keeps the leading pages whose pixels together fit
// the pixel limit and ends at the first page that would go past it.
TEST_F(DocumentFiles, EveryPageStaysWithinThePixelBudget) {
    DisplayScale::ScopedOverride scale(1);
    struct Case {
        const char* name;
        int pages;
        const char* box;
        size_t kept;
    };
    // 2,000 × 2,000 points at 72 dpi: 4 million pixels a page, 25 pages in 100 million.
    const Case cases[] = {{"300 large pages", 300, "0 0 2000 2000", 25},
                          {"exactly the budget", 25, "0 0 2000 2000", 25},
                          {"small pages", 300, "0 0 20 10", 300}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<fixture::PdfPage> pages(size_t(c.pages));
        for (auto& page : pages)
            page.mediaBox = c.box;
        const auto file = pdf("many", pages);
        const auto list = XQImagePDF::pdfDocumentToXQImages(file, 72);
        ASSERT_TRUE(list);
        EXPECT_EQ(list->size(), c.kept);
        int64_t pixels = 0;
        // Adds up the sizes of the images actually returned, so the limit is checked apart from
        // the expected page count.
        for (const auto& image : *list)
            pixels += int64_t(image->size().width) * int64_t(image->size().height);
        EXPECT_LE(pixels, codecs::kMaxPixels);
    }
}

// A document without pages is a document: an empty list, and finalCallback(true) alone.
TEST_F(DocumentFiles, DocumentWithoutPages) {
    const auto empty = pdf("empty", {});
    // Presence and emptiness are checked separately, because an absent list would mean that the
    // file is no document.
    const auto list = XQImagePDF::pdfDocumentToXQImages(empty, 72);
    ASSERT_TRUE(list.has_value());
    EXPECT_TRUE(list->empty());
    EXPECT_FALSE(XQImagePDF::pdfDocumentToXQImage(empty, 0, 72));
    std::vector<std::string> calls;
    XQImagePDF::pdfDocumentToXQImagesAsync(
        empty, 72, [&](int, int, XQImage::Ptr) { calls.push_back("page"); },
        [&](bool ok) { calls.push_back(ok ? "done" : "failed"); });
    EXPECT_EQ(calls, (std::vector<std::string>{"done"}));
}

// A page too small for one pixel is skipped; the others keep their page numbers.
TEST_F(DocumentFiles, PagesWithoutAPictureAreSkipped) {
    // At 36 dpi on scale 1, f is 0.5: the pages come to 50 by 25, 0.5 by 0.5 cut to 0 by 0, and 30
    // by 40.
    DisplayScale::ScopedOverride scale(1);
    const auto file = pdf("gap", {markedPage("0 0 100 50", {}, {}, 0, 0, 100, 50),
                                  markedPage("0 0 1 1", {}, {}, 0, 0, 1, 1),
                                  markedPage("0 0 60 80", {}, {}, 0, 0, 60, 80)});
    const auto list = XQImagePDF::pdfDocumentToXQImages(file, 36);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    // Positions in the list close up over the gap, so entry 1 is page 2 of the document; only the
    // callback form tells the page number.
    EXPECT_EQ((*list)[1]->size(), CGSize(30, 40));
    std::vector<int> indices;
    bool finished = false;
    // Packs both numbers into one: page 0 of 3 gives 3 and page 2 of 3 gives 23. A report for the
    // skipped page would add 13, and a count without that page would end in 2.
    XQImagePDF::pdfDocumentToXQImagesAsync(
        file, 36, [&](int index, int count, XQImage::Ptr) { indices.push_back(index * 10 + count); },
        [&](bool ok) { finished = ok; });
    EXPECT_EQ(indices, (std::vector<int>{3, 23}));
    EXPECT_TRUE(finished);
}

// A file that cannot be read or is no PDF gives nothing at all (not an empty list), and only
// finalCallback(false); nothing is printed.
TEST_F(DocumentFiles, NoDocumentGivesNothing) {
    // A valid picture is among the files because these functions, unlike XQAILoader, do not turn
    // to the image readers.
    const auto picture = png("picture", fixture::quadrants(40, 20));
    const auto neither = text("neither");
    // The last entry is the directory itself, a path that exists but cannot be read as a file.
    for (const auto& file : {picture, neither, dir / "missing.pdf", dir.path()}) {
        SCOPED_TRACE(file.string());
        CaptureStdout();
        EXPECT_FALSE(XQImagePDF::pdfDocumentToXQImage(file, 0, 72));
        EXPECT_FALSE(XQImagePDF::pdfDocumentToXQImages(file, 72).has_value());
        std::vector<std::string> calls;
        XQImagePDF::pdfDocumentToXQImagesAsync(
            file, 72, [&](int, int, XQImage::Ptr) { calls.push_back("page"); },
            [&](bool ok) { calls.push_back(ok ? "done" : "failed"); });
        // Exactly one entry: no page is reported and the final callback runs once.
        EXPECT_EQ(calls, (std::vector<std::string>{"failed"}));
        EXPECT_EQ(GetCapturedStdout(), "");
    }
}

} // namespace
