// The screens and the controls take their fonts and colours from the style: a scan of their sources
// for colours written as numbers or names, colours in style sheets, and point sizes set by hand.

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <string>

namespace {

// Files whose colours are content rather than look: the pictures the gallery pages hand to the
// screens, and the HTML an order is copied as.
bool isContent(const std::string& relative) {
    return relative.find("GalleryPages.cpp") != std::string::npos ||
           relative == "app/coupons/XQWOrderHTML.cpp";
}

// The style itself: the one place where colours are numbers and fonts get their sizes.
bool isTheStyle(const std::string& relative) {
    return relative == "controls/form/XQUIStyle.cpp";
}

TEST(ScreenStyle, NoScreenSetsItsOwnColoursOrPointSizes) {
    namespace fs = std::filesystem;
    const fs::path root = XQ_SOURCE_ROOT;
    const std::regex literal(
        R"(QColor\s*\(\s*(0x|\d)|QColor\s+\w+\s*\(\s*(0x|\d|Qt::)|)"
        R"(Qt::(white|black|red|green|blue|gray|darkGray|lightGray|yellow|cyan|magenta|transparent)\b|)"
        R"("[^"]*#[0-9a-fA-F]{3,8}\b|rgba?\(\s*\d|setPointSizeF?\(|setPixelSize\()");
    int scanned = 0;
    for (const char* folder : {"app", "viewkit", "controls"}) {
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            const fs::path& path = entry.path();
            const std::string ext = path.extension().string();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h"))
                continue;
            const std::string relative = fs::relative(path, root).generic_string();
            // Tests and their support (which sets the application's text larger) draw no screen.
            if (relative.find("/tests/") != std::string::npos ||
                relative.find("/testsupport/") != std::string::npos || isContent(relative) ||
                isTheStyle(relative))
                continue;
            ++scanned;
            std::ifstream in(path);
            std::string line;
            for (int number = 1; std::getline(in, line); ++number) {
                const auto code = line.substr(0, line.find("//"));
                EXPECT_FALSE(std::regex_search(code, literal))
                    << relative << ":" << number << ": ask XQUIStyle for the font or colour: " << line;
            }
        }
    }
    EXPECT_GT(scanned, 120);
}

} // namespace
