/*
 * Capitalises text in one pass over its code points, with a flag that white space sets and any
 * other character clears.
 */
#include "XQPickerable.h"

#include <QList>
#include <QString>

namespace xq {

std::string capitalizedWords(std::string_view text) {
    const QString source = QString::fromUtf8(text.data(), qsizetype(text.size()));
    // Whole code points, so a letter that UTF-16 splits into a surrogate pair is still mapped.
    const QList<uint> codePoints = source.toUcs4();
    std::u32string result;
    result.reserve(size_t(codePoints.size()));
    bool atWordStart = true;
    for (const uint c : codePoints) {
        if (QChar::isSpace(c)) {
            result.push_back(char32_t(c));
            atWordStart = true;
        } else {
            // QChar's case mapping is Unicode's and never looks at the process locale.
            result.push_back(char32_t(atWordStart ? QChar::toTitleCase(c) : QChar::toLower(c)));
            // Punctuation starts no word: "dark-blue MODE" gives "Dark-blue Mode".
            atWordStart = false;
        }
    }
    return QString::fromUcs4(result.data(), qsizetype(result.size())).toStdString();
}

} // namespace xq
