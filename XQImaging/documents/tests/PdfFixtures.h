#pragma once

#include <optional>
#include <string>
#include <vector>

namespace fixture {

// One page of a PDF the tests write: boxes as "x0 y0 x1 y1", an optional /Rotate, and a content
// stream.
struct PdfPage {
    std::string mediaBox = "0 0 200 100";
    std::optional<std::string> cropBox;
    std::optional<int> rotate;
    std::string content;
};

// A red block in the top-left quarter of the box (x0, y0, w, h), PDF's y pointing up, so that
// any turn or flip of the page shows.
std::string topLeftMark(double x0, double y0, double w, double h);

// A complete PDF file (catalogue, page tree, pages, contents, a correct cross-reference table).
std::string pdfBytes(const std::vector<PdfPage>& pages);

} // namespace fixture
