/*
 * Builds small PDF files as text for the tests. pdfBytes first collects the bodies of all objects,
 * then writes them out while noting the byte offset of each, because the cross-reference table at
 * the end needs those offsets.
 */
#include "PdfFixtures.h"

#include <charconv>
#include <cstdio>

namespace fixture {

namespace {

// A number as PDF writes it, whatever the process locale (no decimal comma).
std::string number(double value) {
    // The shortest exact form of a double takes at most 24 characters.
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

} // namespace

// For the box 0, 0, 200, 100 the rectangle is 50 by 25 with its corner at (0, 75).
std::string topLeftMark(double x0, double y0, double w, double h) {
    return "1 0 0 rg " + number(x0) + " " + number(y0 + h * 0.75) + " " + number(w * 0.25) + " " +
           number(h * 0.25) + " re f";
}

std::string pdfBytes(const std::vector<PdfPage>& pages) {
    std::vector<std::string> objects; // object n is objects[n - 1]
    std::string kids;
    // Objects 1 and 2 are the catalogue and page tree, so page i is object 3 + 2i and its contents
    // 4 + 2i.
    for (size_t i = 0; i < pages.size(); ++i)
        kids += std::to_string(3 + 2 * i) + " 0 R ";
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
    for (size_t i = 0; i < pages.size(); ++i) {
        const PdfPage& p = pages[i];
        std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [" + p.mediaBox + "]";
        if (p.cropBox)
            page += " /CropBox [" + *p.cropBox + "]";
        if (p.rotate)
            page += " /Rotate " + std::to_string(*p.rotate);
        page += " /Contents " + std::to_string(4 + 2 * i) + " 0 R >>";
        objects.push_back(page);
        objects.push_back("<< /Length " + std::to_string(p.content.size()) + " >>\nstream\n" + p.content +
                          "\nendstream");
    }
    std::string out = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char line[32];
        // Table entries must be exactly 20 bytes long, hence the space before the newline.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

} // namespace fixture
