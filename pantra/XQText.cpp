#include "XQText.h"

#include <QString>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace xq {

namespace {

// std::to_chars is locale-free by definition; it rounds the exact binary value, as printf does.
std::string fixedComma(double value, int decimals) {
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    char buffer[400];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (ec != std::errc())
        return "nan";
    std::string text(buffer, end);
    // A tiny negative amount rounds to "-0,00", which reads as a fault on a sales figure.
    if (text.front() == '-' && text.find_first_not_of("-0.") == std::string::npos)
        text.erase(0, 1);
    if (auto dot = text.find('.'); dot != std::string::npos)
        text[dot] = ',';
    return text;
}

bool asciiContainsIgnoringCase(std::string_view text, std::string_view query) {
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : char(c); };
    if (query.size() > text.size())
        return false;
    for (size_t i = 0; i + query.size() <= text.size(); ++i) {
        size_t k = 0;
        while (k < query.size() && lower(text[i + k]) == lower(query[k]))
            ++k;
        if (k == query.size())
            return true;
    }
    return false;
}

bool isAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80)
            return false;
    return true;
}

} // namespace

std::string fixedComma1(double value) {
    return fixedComma(value, 1);
}
std::string fixedComma2(double value) {
    return fixedComma(value, 2);
}

int64_t toInt(double value) {
    // -2^63 is exact as a double; 2^63 is the first value that no longer fits.
    constexpr double low = -9223372036854775808.0;
    constexpr double high = 9223372036854775808.0;
    if (!std::isfinite(value) || value < low || value >= high)
        return 0;
    return static_cast<int64_t>(value);
}

std::string intString(int64_t value) {
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, ec == std::errc() ? end : buffer);
}

bool xqSearchContains(std::string_view text, std::string_view query) {
    if (isAscii(text) && isAscii(query))
        return asciiContainsIgnoringCase(text, query);
    const QString haystack = QString::fromUtf8(text.data(), qsizetype(text.size()));
    const QString needle = QString::fromUtf8(query.data(), qsizetype(query.size()));
    return haystack.contains(needle, Qt::CaseInsensitive);
}

namespace {
template <class Json> bool depthAllowed(const Json& root) {
    std::vector<std::pair<const Json*, int>> pending{{&root, 0}};
    while (!pending.empty()) {
        const auto [value, depth] = pending.back();
        pending.pop_back();
        if (!value->is_structured())
            continue;
        if (depth + 1 > maxJsonDepth)
            return false;
        for (const auto& element : *value)
            if (element.is_structured())
                pending.emplace_back(&element, depth + 1);
    }
    return true;
}
} // namespace

bool jsonDepthAllowed(const nlohmann::json& value) {
    return depthAllowed(value);
}

bool jsonDepthAllowed(const nlohmann::ordered_json& value) {
    return depthAllowed(value);
}

bool jsonTextDepthAllowed(std::string_view text) {
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxJsonDepth)
                return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

namespace {
bool isJsonBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Calls `visit(c)` for each byte of `text` from `from` on that is neither blank nor inside a string
// (a string's opening quote is visited, what follows up to its closing quote is not), until the
// end or until `visit` returns false.
template <class Visit> void forEachStructuralByte(std::string_view text, std::size_t from, Visit visit) {
    bool inString = false;
    for (std::size_t i = from; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (isJsonBlank(c))
            continue;
        if (c == '"')
            inString = true;
        if (!visit(c))
            return;
    }
}
} // namespace

JsonTextShape jsonTextShape(std::string_view text) {
    JsonTextShape shape;
    shape.values = 1;
    int depth = 0;
    bool justOpened = false; // the last significant byte opened a container
    forEachStructuralByte(text, 0, [&](char c) {
        if (justOpened && c != ']' && c != '}')
            ++shape.values; // the first value of a container that is not empty
        justOpened = false;
        if (c == '[' || c == '{') {
            justOpened = true;
            shape.depth = std::max(shape.depth, ++depth);
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        } else if (c == ',') {
            ++shape.values;
        }
        return shape.depth <= maxJsonDepth && shape.values <= maxJsonValues;
    });
    return shape;
}

std::optional<std::size_t> jsonTopLevelCount(std::string_view text, std::size_t limit) {
    std::size_t i = 0;
    while (i < text.size() && isJsonBlank(text[i]))
        ++i;
    if (i == text.size() || text[i] != '[')
        return std::nullopt;
    std::size_t count = 0;
    int depth = 0;          // below the top array
    bool justOpened = true; // the last significant byte opened the top array
    forEachStructuralByte(text, i + 1, [&](char c) {
        if (justOpened) {
            justOpened = false;
            if (c == ']' && depth == 0)
                return false; // an empty array
            ++count;          // the first element
        }
        if (c == '[' || c == '{') {
            ++depth;
        } else if (c == ']' || c == '}') {
            if (depth == 0)
                return false; // the end of the top array
            --depth;
        } else if (c == ',' && depth == 0) {
            ++count;
        }
        return count <= limit;
    });
    return count;
}

void checkJsonText(std::string_view text) {
    if (text.size() > maxJsonTextBytes)
        throw JsonTooLarge("JSON text of " + std::to_string(text.size()) + " bytes, more than the " +
                           std::to_string(maxJsonTextBytes >> 20) + " MiB a JSON text may have");
    const JsonTextShape shape = jsonTextShape(text);
    if (shape.depth > maxJsonDepth)
        throw JsonTooDeep();
    if (shape.values > maxJsonValues)
        throw JsonTooLarge("JSON text holding more than " + std::to_string(maxJsonValues) +
                           " values, the most a JSON text may hold");
}

nlohmann::json parseJson(std::string_view text) {
    checkJsonText(text);
    return nlohmann::json::parse(text);
}

nlohmann::ordered_json parseOrderedJson(std::string_view text) {
    checkJsonText(text);
    return nlohmann::ordered_json::parse(text);
}

std::string jsonText(const nlohmann::json& value) {
    if (!jsonDepthAllowed(value))
        return {};
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string jsonText(const nlohmann::ordered_json& value) {
    if (!jsonDepthAllowed(value))
        return {};
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

} // namespace xq
