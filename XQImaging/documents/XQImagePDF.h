#pragma once

#include "XQImage.h"

#include <QImage>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace xq {

// Illustrator files (PDF-compatible documents) and PDF files as pixels, through poppler; any
// other file the image readers know goes through them instead. Each takes the path of a local
// file, keeps no state and runs on the caller's thread.
//
// The page of a document is its crop box, else its media box when the crop box is empty, with
// width and height swapped when the page turns by 90 or 270 degrees; it is rendered stretched
// onto exactly the pixel size asked for, over a transparent surface.
struct XQAILoader {
    XQAILoader() = delete;

    // The file's own first picture at one pixel a point: the image readers' picture, else the
    // document's first page at scale 1. Nothing for anything else.
    static std::optional<XQCIImage> loadCIImage(const std::filesystem::path& aiUrl);

    // The first page at `scaleFactor` pixels a point (1 when absent): each side
    // max(round(scale × points), 1). A file that is no document goes through the image readers at
    // the same scale. A scale that is not above 0 (or not a number) gives nothing before the file
    // is opened; so does a picture over the pixel limit.
    static std::optional<QImage> loadCGImage(const std::filesystem::path& aiUrl,
                                             std::optional<double> scaleFactor = std::nullopt);

    // The file's picture (or first page) enlarged by `scaleFactor` onto truncate(w × s) by
    // truncate(h × s) pixels. Prints one line at the first failure: "Failed to load AI file as
    // NSImage.", "Failed to create CGImage from original NSImage.", "Failed to create
    // CGContext." or "Failed to create upscaled CGImage from context.".
    static std::optional<XQCIImage> loadCIImage(const std::filesystem::path& aiUrl, double scaleFactor);
};

// The pages of a PDF file as images at a resolution in dots per inch: a page of w × h points
// gives truncate(w × f) by truncate(h × f) pixels with f = dpi ÷ (72 × k), k the display backing
// scale. Pages count from 0. Nothing is printed; everything runs on the caller's thread.
struct XQImagePDF {
    XQImagePDF() = delete;

    // One page; nothing for a file that cannot be read or is no PDF, a page outside the
    // document, or a page whose pixel size is empty or over the pixel limit.
    static XQImage::Ptr pdfDocumentToXQImage(const std::filesystem::path& pdfDocumentUrl, int pageN, int dpi);
    // Every page that renders, in order (an empty list for a document without pages); nothing at
    // all for a file that cannot be read or is no PDF. The pages kept together hold at most the
    // pixel limit (codecs::kMaxPixels, 400 MB): the first page that would go past it ends the
    // list, which then holds the document's leading pages only (the one-page and the reporting
    // forms below keep nothing and have no such end).
    static std::optional<std::vector<XQImage::Ptr>>
    pdfDocumentToXQImages(const std::filesystem::path& pdfDocumentUrl, int dpi);
    // Every page that renders, reported at once as callback(page index, page count, image), then
    // finalCallback(true); a file that cannot be read or is no PDF gives finalCallback(false)
    // only. Both run before this returns.
    static void pdfDocumentToXQImagesAsync(const std::filesystem::path& pdfDocumentUrl, int dpi,
                                           const std::function<void(int, int, XQImage::Ptr)>& callback,
                                           const std::function<void(bool)>& finalCallback);
};

} // namespace xq
