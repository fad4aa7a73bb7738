// Text from outside (a shop's answer, a customer's name, a file's path) is shown as plain text:
// the plain label and its tooltip helper, and a scan of every screen's sources for labels,
// tooltips and message boxes that could take such text as markup.

#include "XQUIElidedLabel.h"
#include "XQUIPlainLabel.h"

#include <QTextDocument>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

const QString kMarkup = QStringLiteral("<img src=\"/dev/zero\">");

// What a tooltip shows: rich text when it looks like markup, else the text itself.
QString shownToolTip(const QString& tip) {
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

TEST(PlainText, LabelsAndToolTipsShowOutsideTextAsWritten) {
    const QString texts[] = {kMarkup, QStringLiteral("<b>bold</b> & <a href=\"file:///etc\">x</a>"),
                             QStringLiteral("a < b > c"), QStringLiteral("plain")};
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        XQUIPlainLabel label(text);
        EXPECT_EQ(label.textFormat(), Qt::PlainText);
        EXPECT_EQ(label.text(), text);
        EXPECT_FALSE(label.grab().isNull()); // drawn as text: nothing is loaded
        EXPECT_EQ(shownToolTip(XQUIPlainLabel::toolTip(text)), text);
    }
    EXPECT_TRUE(XQUIPlainLabel::toolTip(QString()).isEmpty());
    EXPECT_EQ(XQUIPlainLabel(nullptr).textFormat(), Qt::PlainText);
}

// ---- The scan ---------------------------------------------------------------------------------

struct Source {
    std::string path; // relative to the source root
    std::string text;
};

std::vector<Source> screenSources() {
    namespace fs = std::filesystem;
    const fs::path root = XQ_SOURCE_ROOT;
    std::vector<Source> sources;
    for (const char* folder : {"app", "viewkit", "controls"}) {
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            const fs::path& path = entry.path();
            const std::string ext = path.extension().string();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h"))
                continue;
            const std::string relative = fs::relative(path, root).generic_string();
            if (relative.find("/tests/") != std::string::npos)
                continue;
            std::ifstream in(path);
            std::stringstream text;
            text << in.rdbuf();
            sources.push_back({relative, text.str()});
        }
    }
    return sources;
}

// The argument text of each call `name(` in the source, up to its matching parenthesis.
std::vector<std::string> callArguments(const std::string& text, const std::string& name) {
    std::vector<std::string> out;
    for (size_t at = text.find(name + "("); at != std::string::npos; at = text.find(name + "(", at + 1)) {
        size_t open = at + name.size();
        int depth = 0;
        size_t end = open;
        for (; end < text.size(); ++end) {
            if (text[end] == '(')
                ++depth;
            else if (text[end] == ')' && --depth == 0)
                break;
        }
        out.push_back(text.substr(open + 1, end - open - 1));
    }
    return out;
}

bool startsWithLiteral(const std::string& argument) {
    static const std::regex literal(R"(^\s*(QStringLiteral\("|(\w+::)?tr\("|"|XQUIPlainLabel::toolTip\())");
    return std::regex_search(argument, literal);
}

TEST(PlainText, EveryScreenShowsOutsideTextAsPlainText) {
    const auto sources = screenSources();
    ASSERT_GT(sources.size(), 50u);
    // Tooltips that take a variable holding only this program's own texts, checked by hand.
    const std::set<std::pair<std::string, std::string>> ownTexts = {
        {"viewkit/XQDeleteButton.cpp", "removeTip"},
        {"viewkit/XQDeleteButton.cpp", "armed ? confirmTip : removeTip"},
        {"controls/graphics/XQUIPositionGrid.cpp", "name"},
        {"app/products/XQWooProductHeader.cpp", "tooltip"},
    };
    const std::regex labelSubclass(R"(class\s+\w+\s*:\s*public\s+QLabel\b)");
    const std::regex staticMessageBox(R"(QMessageBox::(warning|information|critical|question)\s*\()");
    for (const Source& source : sources) {
        SCOPED_TRACE(source.path);
        const std::string& text = source.text;
        // Labels are plain labels: a bare QLabel takes markup whenever its text looks like it.
        EXPECT_EQ(text.find("new QLabel"), std::string::npos) << "use XQUIPlainLabel";
        if (std::regex_search(text, labelSubclass)) {
            std::string both = text;
            if (source.path.size() > 2 && source.path.substr(source.path.size() - 2) == ".h") {
                std::ifstream in(std::string(XQ_SOURCE_ROOT) + "/" +
                                 source.path.substr(0, source.path.size() - 2) + ".cpp");
                std::stringstream cpp;
                cpp << in.rdbuf();
                both += cpp.str();
            }
            EXPECT_NE(both.find("setTextFormat(Qt::PlainText)"), std::string::npos)
                << "a QLabel subclass that does not set plain text";
        }
        // Tooltips take markup whenever the text looks like it: outside text goes in escaped.
        for (const std::string& argument : callArguments(text, "setToolTip"))
            EXPECT_TRUE(startsWithLiteral(argument) || ownTexts.count({source.path, argument}))
                << "setToolTip(" << argument << ") without XQUIPlainLabel::toolTip";
        for (const std::string& arguments : callArguments(text, "QToolTip::showText")) {
            const size_t comma = arguments.find(',');
            EXPECT_TRUE(comma != std::string::npos && startsWithLiteral(arguments.substr(comma + 1)))
                << "QToolTip::showText(" << arguments << ") without XQUIPlainLabel::toolTip";
        }
        // Message boxes are built and told to show plain text; the static helpers cannot be.
        EXPECT_FALSE(std::regex_search(text, staticMessageBox)) << "a QMessageBox that may read markup";
        if (text.find("new QMessageBox") != std::string::npos ||
            text.find("QMessageBox box") != std::string::npos) {
            EXPECT_NE(text.find("setTextFormat(Qt::PlainText)"), std::string::npos);
        }
    }
}

} // namespace
