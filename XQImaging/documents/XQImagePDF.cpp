#include "XQImagePDF.h"

#include "XQDisplayScale.h"
#include "XQFolders.h"
#include "XQImageCodecs.h"
#include "XQNumberText.h"

#include <QPainter>
#include <algorithm>
#include <climits>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

namespace xq {
namespace {

// poppler reports syntax trouble on standard error; these operations print nothing of their own
// beyond their fixed lines.
void quietPoppler() {
    static std::once_flag once;
    std::call_once(once,
                   [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

// A document over bytes it keeps (poppler reads them in place, so they never move).
class Document {
public:
    static std::unique_ptr<Document> open(std::string bytes) {
        quietPoppler();
        if (bytes.empty() || bytes.size() > size_t(INT_MAX))
            return nullptr;
        auto doc = std::unique_ptr<Document>(new Document(std::move(bytes)));
        doc->m_doc.reset(
            poppler::document::load_from_raw_data(doc->m_bytes.data(), int(doc->m_bytes.size())));
        if (!doc->m_doc || doc->m_doc->is_locked())
            return nullptr;
        return doc;
    }
    int pageCount() const { return m_doc->pages(); }
    std::unique_ptr<poppler::page> page(int index) const {
        if (index < 0 || index >= pageCount())
            return nullptr;
        return std::unique_ptr<poppler::page>(m_doc->create_page(index));
    }

private:
    explicit Document(std::string bytes) : m_bytes(std::move(bytes)) {}
    std::string m_bytes;
    std::unique_ptr<poppler::document> m_doc;
};

bool isEmpty(const poppler::rectf& r) {
    return !(std::abs(r.width()) > 0) || !(std::abs(r.height()) > 0);
}

// The page's size in points: its crop box, else its media box, turned with the page.
std::optional<CGSize> pageSize(const poppler::page& page) {
    poppler::rectf box = page.page_rect(poppler::crop_box);
    if (isEmpty(box))
        box = page.page_rect(poppler::media_box);
    if (isEmpty(box))
        return std::nullopt;
    double w = std::abs(box.width());
    double h = std::abs(box.height());
    const auto turn = page.orientation();
    if (turn == poppler::page::landscape || turn == poppler::page::seascape)
        std::swap(w, h);
    return CGSize(w, h);
}

// The page stretched onto exactly pw × ph pixels over a transparent surface. poppler paints an
// opaque paper, so the page is rendered over white and over black: the difference is the
// coverage, the render over black the premultiplied colour.
std::optional<QImage> renderPage(const poppler::page& page, CGSize points, int pw, int ph) {
    if (!codecs::withinPixelLimit(pw, ph) || !poppler::page_renderer::can_render())
        return std::nullopt;
    const double xres = 72.0 * pw / points.width;
    const double yres = 72.0 * ph / points.height;
    poppler::page_renderer renderer;
    renderer.set_image_format(poppler::image::format_argb32);
    renderer.set_render_hints(poppler::page_renderer::antialiasing |
                              poppler::page_renderer::text_antialiasing);
    renderer.set_paper_color(0xffffffff);
    const poppler::image overWhite = renderer.render_page(&page, xres, yres, 0, 0, pw, ph);
    renderer.set_paper_color(0xff000000);
    const poppler::image overBlack = renderer.render_page(&page, xres, yres, 0, 0, pw, ph);
    if (!overWhite.is_valid() || !overBlack.is_valid() || overWhite.width() != pw ||
        overWhite.height() != ph || overBlack.width() != pw || overBlack.height() != ph)
        return std::nullopt;
    QImage out(pw, ph, codecs::kPixelFormat);
    if (out.isNull())
        return std::nullopt;
    for (int y = 0; y < ph; ++y) {
        const auto* w =
            reinterpret_cast<const uint32_t*>(overWhite.const_data() + size_t(y) * overWhite.bytes_per_row());
        const auto* b =
            reinterpret_cast<const uint32_t*>(overBlack.const_data() + size_t(y) * overBlack.bytes_per_row());
        auto* o = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < pw; ++x) {
            const int wr = qRed(w[x]), wg = qGreen(w[x]), wb = qBlue(w[x]);
            const int br = qRed(b[x]), bg = qGreen(b[x]), bb = qBlue(b[x]);
            const int gap = std::clamp(std::min({wr - br, wg - bg, wb - bb}), 0, 255);
            const int alpha = 255 - gap;
            o[x] = qRgba(std::min(br, alpha), std::min(bg, alpha), std::min(bb, alpha), alpha);
        }
    }
    return out;
}

// max(round(s × points), 1), or 0 when that is not a drawable side.
int scaledSide(double points, double s) {
    const double v = std::round(points * s);
    if (!std::isfinite(v) || v > double(codecs::kMaxSide))
        return 0;
    return std::max(int(v), 1);
}

std::optional<QImage> pageRoute(const std::string& bytes, double s) {
    const auto doc = Document::open(bytes);
    if (!doc)
        return std::nullopt;
    const auto page = doc->page(0);
    if (!page)
        return std::nullopt;
    const auto points = pageSize(*page);
    if (!points)
        return std::nullopt;
    const int pw = scaledSide(points->width, s);
    const int ph = scaledSide(points->height, s);
    if (pw == 0 || ph == 0)
        return std::nullopt;
    return renderPage(*page, *points, pw, ph);
}

// `source` drawn into `target` pixels of a new transparent surface, smoothly.
std::optional<QImage> drawScaled(const QImage& source, QSize surface, const QRectF& target) {
    if (!codecs::withinPixelLimit(surface.width(), surface.height()))
        return std::nullopt;
    QImage out(surface, codecs::kPixelFormat);
    if (out.isNull())
        return std::nullopt;
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(target, source, QRectF(source.rect()));
    painter.end();
    return out;
}

std::optional<QImage> imageRoute(const std::string& bytes, double s) {
    const auto decoded = codecs::decode(bytes);
    if (!decoded)
        return std::nullopt;
    const double w = decoded->pointSize.width, h = decoded->pointSize.height;
    if (!(w > 0) || !(h > 0))
        return std::nullopt;
    const int pw = scaledSide(w, s);
    const int ph = scaledSide(h, s);
    if (pw == 0 || ph == 0)
        return std::nullopt;
    return drawScaled(decoded->pixels, QSize(pw, ph), QRectF(0, 0, pw, ph));
}

XQCIImage asCIImage(QImage pixels) {
    const CGRect extent(0, 0, pixels.width(), pixels.height());
    return XQCIImage{std::move(pixels), extent};
}

} // namespace

std::optional<XQCIImage> XQAILoader::loadCIImage(const std::filesystem::path& aiUrl) {
    const auto bytes = readRegularFile(aiUrl);
    if (!bytes)
        return std::nullopt;
    if (auto decoded = codecs::decode(*bytes))
        return asCIImage(std::move(decoded->pixels));
    if (auto page = pageRoute(*bytes, 1.0))
        return asCIImage(std::move(*page));
    return std::nullopt;
}

std::optional<QImage> XQAILoader::loadCGImage(const std::filesystem::path& aiUrl,
                                              std::optional<double> scaleFactor) {
    const double s = scaleFactor.value_or(1.0);
    if (!(s > 0))
        return std::nullopt;
    const auto bytes = readRegularFile(aiUrl);
    if (!bytes)
        return std::nullopt;
    if (auto page = pageRoute(*bytes, s))
        return page;
    return imageRoute(*bytes, s);
}

std::optional<XQCIImage> XQAILoader::loadCIImage(const std::filesystem::path& aiUrl, double scaleFactor) {
    const double s = scaleFactor;
    // The file as a picture with a size in points: the image readers' picture, else the first
    // page of a document.
    const auto bytes = readRegularFile(aiUrl);
    std::optional<codecs::Decoded> decoded;
    std::unique_ptr<Document> doc;
    std::unique_ptr<poppler::page> page;
    CGSize points;
    if (bytes)
        decoded = codecs::decode(*bytes);
    if (decoded) {
        points = decoded->pointSize;
    } else if (bytes && (doc = Document::open(*bytes)) && (page = doc->page(0))) {
        if (const auto size = pageSize(*page))
            points = *size;
        else
            page.reset();
    }
    if (!decoded && !page) {
        printLine("Failed to load AI file as NSImage.");
        return std::nullopt;
    }
    const double w = points.width, h = points.height;
    // Its pixels at one pixel a point (a decoded picture has them already).
    if (!decoded) {
        const int pw = scaledSide(w, 1.0), ph = scaledSide(h, 1.0);
        if (pw == 0 || ph == 0 || !codecs::withinPixelLimit(pw, ph)) {
            printLine("Failed to create CGImage from original NSImage.");
            return std::nullopt;
        }
    } else if (decoded->pixels.isNull()) {
        printLine("Failed to create CGImage from original NSImage.");
        return std::nullopt;
    }
    const double tw = std::trunc(w * s), th = std::trunc(h * s);
    if (!(tw >= 1) || !(th >= 1) || tw > double(codecs::kMaxSide) || th > double(codecs::kMaxSide) ||
        !codecs::withinPixelLimit(int64_t(tw), int64_t(th))) {
        printLine("Failed to create CGContext.");
        return std::nullopt;
    }
    const QSize surface{int(tw), int(th)};
    std::optional<QImage> result;
    if (decoded) {
        // The unrounded rectangle (0, 0, w·s, h·s) from the bottom edge: any fraction beyond the
        // surface falls off its top.
        result = drawScaled(decoded->pixels, surface, QRectF(0, th - h * s, w * s, h * s));
    } else {
        // A page is drawn afresh at the enlarged size rather than enlarged from its pixels.
        result = renderPage(*page, points, surface.width(), surface.height());
    }
    if (!result) {
        printLine("Failed to create upscaled CGImage from context.");
        return std::nullopt;
    }
    return asCIImage(std::move(*result));
}

namespace {

// A page of an open document at factor f pixels a point, truncated; nothing when it cannot be,
// or when its pixels would take the ones already kept (`kept`) past the pixel budget.
XQImage::Ptr renderAt(const Document& doc, int index, double f, int64_t* kept = nullptr,
                      bool* overBudget = nullptr) {
    const auto page = doc.page(index);
    if (!page)
        return nullptr;
    const auto points = pageSize(*page);
    if (!points)
        return nullptr;
    const double w = std::trunc(points->width * f), h = std::trunc(points->height * f);
    if (!(w >= 1) || !(h >= 1) || w > double(codecs::kMaxSide) || h > double(codecs::kMaxSide))
        return nullptr;
    if (kept) {
        const int64_t pixels = int64_t(w) * int64_t(h);
        if (pixels > codecs::kMaxPixels - *kept) {
            if (overBudget)
                *overBudget = true;
            return nullptr;
        }
        *kept += pixels;
    }
    const auto pixels = renderPage(*page, *points, int(w), int(h));
    if (!pixels)
        return nullptr;
    return XQImage::fromCGImage(*pixels);
}

std::unique_ptr<Document> openPdf(const std::filesystem::path& url) {
    auto bytes = readRegularFile(url);
    if (!bytes)
        return nullptr;
    return Document::open(std::move(*bytes));
}

double resolutionFactor(int dpi) {
    return double(dpi) / (72.0 * DisplayScale::k());
}

} // namespace

XQImage::Ptr XQImagePDF::pdfDocumentToXQImage(const std::filesystem::path& pdfDocumentUrl, int pageN,
                                              int dpi) {
    const auto doc = openPdf(pdfDocumentUrl);
    if (!doc)
        return nullptr;
    return renderAt(*doc, pageN, resolutionFactor(dpi));
}

std::optional<std::vector<XQImage::Ptr>>
XQImagePDF::pdfDocumentToXQImages(const std::filesystem::path& pdfDocumentUrl, int dpi) {
    const auto doc = openPdf(pdfDocumentUrl);
    if (!doc)
        return std::nullopt;
    const double f = resolutionFactor(dpi);
    std::vector<XQImage::Ptr> images;
    // Every page is held at once: together they stay within the pixel budget. The first page
    // that would go past it ends the list, so the list is always the document's leading pages.
    int64_t kept = 0;
    bool overBudget = false;
    for (int i = 0; i < doc->pageCount() && !overBudget; ++i)
        if (auto image = renderAt(*doc, i, f, &kept, &overBudget))
            images.push_back(std::move(image));
    return images;
}

void XQImagePDF::pdfDocumentToXQImagesAsync(const std::filesystem::path& pdfDocumentUrl, int dpi,
                                            const std::function<void(int, int, XQImage::Ptr)>& callback,
                                            const std::function<void(bool)>& finalCallback) {
    const auto doc = openPdf(pdfDocumentUrl);
    if (!doc) {
        if (finalCallback)
            finalCallback(false);
        return;
    }
    const double f = resolutionFactor(dpi);
    const int count = doc->pageCount();
    for (int i = 0; i < count; ++i)
        if (auto image = renderAt(*doc, i, f); image && callback)
            callback(i, count, std::move(image));
    if (finalCallback)
        finalCallback(true);
}

} // namespace xq
