#include "XQWooText.h"

#include <QString>
#include <functional>

namespace xq {

namespace {

bool isAscii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80)
            return false;
    return true;
}

QString toQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string toStd(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return std::string(utf8.constData(), static_cast<size_t>(utf8.size()));
}

bool isWordBreak(char32_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == 0x85 ||
           c == 0x2028 || c == 0x2029;
}

// Texts that are not UTF-8 (only records built in code can hold them) keep byte equality:
// the conversion would turn different broken bytes into the same replacement character.
bool isUtf8(std::string_view text) {
    return QUtf8StringView(text.data(), static_cast<qsizetype>(text.size())).isValidUtf8();
}

bool needsNormalising(std::string_view text) {
    return !isAscii(text) && isUtf8(text);
}

} // namespace

std::string lowercased(std::string_view text) {
    if (isAscii(text)) {
        std::string lower(text);
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return lower;
    }
    // QString's case mapping is the full Unicode one and never looks at the locale.
    return toStd(toQString(text).toLower());
}

std::string capitalized(std::string_view text) {
    const QString source = toQString(text);
    QString result;
    result.reserve(source.size());
    bool atWordStart = true;
    // Walk by code point so that letters outside the basic plane keep their surrogate pairs.
    for (qsizetype i = 0; i < source.size();) {
        char32_t codePoint = source.at(i).unicode();
        qsizetype length = 1;
        if (QChar::isHighSurrogate(codePoint) && i + 1 < source.size() && source.at(i + 1).isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(source.at(i), source.at(i + 1));
            length = 2;
        }
        const QString character = source.mid(i, length);
        if (isWordBreak(codePoint)) {
            result += character;
            atWordStart = true;
        } else if (atWordStart) {
            const char32_t title = QChar::toTitleCase(codePoint);
            result += QString::fromUcs4(&title, 1);
            atWordStart = false;
        } else {
            result += character.toLower();
        }
        i += length;
    }
    return toStd(result);
}

std::string canonicalForm(std::string_view text) {
    if (!needsNormalising(text))
        return std::string(text);
    return toStd(toQString(text).normalized(QString::NormalizationForm_C));
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
    if (a == b)
        return true;
    if (!needsNormalising(a) && !needsNormalising(b))
        return false;
    return canonicalForm(a) == canonicalForm(b);
}

size_t canonicalHash(std::string_view text) {
    if (!needsNormalising(text))
        return std::hash<std::string_view>{}(text);
    return std::hash<std::string>{}(canonicalForm(text));
}

void FieldHasher::mix(uint64_t word) {
    // FNV-1a over the eight bytes of the word.
    for (int shift = 0; shift < 64; shift += 8) {
        m_hash ^= (word >> shift) & 0xFF;
        m_hash *= 0x100000001b3ULL;
    }
}

void FieldHasher::add(const std::optional<std::string>& field) {
    mix(field ? 1 : 0);
    if (field)
        mix(canonicalHash(*field));
}

bool fieldsEqual(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (a.has_value() != b.has_value())
        return false;
    return !a || canonicallyEqual(*a, *b);
}

} // namespace xq
