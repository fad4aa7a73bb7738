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

namespace {

void checkJsonTextSize(std::string_view text) {
    if (text.size() > maxJsonTextBytes)
        throw JsonTooLarge("JSON text of " + std::to_string(text.size()) + " bytes, more than the " +
                           std::to_string(maxJsonTextBytes >> 20) + " MiB a JSON text may have");
}

std::string tooManyValues() {
    return "JSON text holding more than " + std::to_string(maxJsonValues) +
           " values, the most a JSON text may hold";
}

} // namespace

void checkJsonText(std::string_view text) {
    checkJsonTextSize(text);
    const JsonTextShape shape = jsonTextShape(text);
    if (shape.depth > maxJsonDepth)
        throw JsonTooDeep();
    if (shape.values > maxJsonValues)
        throw JsonTooLarge(tooManyValues());
}

namespace {

// The SAX handler of readJsonArray: builds one element of the top array at a time, as nlohmann's
// own DOM builder builds a whole text, and counts the nesting and the values as they come.
class ArrayElementReader {
public:
    using Json = nlohmann::json;

    ArrayElementReader(std::size_t limit, const std::function<bool(const Json&)>& element,
                       JsonArrayRead& read)
        : m_limit(limit), m_element(element), m_read(read) {}

    bool null() { return scalar(nullptr); }
    bool boolean(bool value) { return scalar(value); }
    bool number_integer(Json::number_integer_t value) { return scalar(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return scalar(value); }
    bool number_float(Json::number_float_t value, const Json::string_t&) { return scalar(value); }
    bool string(Json::string_t& value) { return scalar(value); }
    bool binary(Json::binary_t&) { return false; } // never in a JSON text
    bool start_object(std::size_t) { return open(Json::value_t::object); }
    bool start_array(std::size_t) { return open(Json::value_t::array); }
    bool key(Json::string_t& name) {
        m_member = &(*m_open.back())[name];
        return true;
    }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    template <class Error> bool parse_error(std::size_t, const std::string&, const Error& error) {
        throw error;
    }

private:
    void countValue() {
        if (++m_values > maxJsonValues)
            throw JsonTooLarge(tooManyValues());
    }

    // Whether one more element of the top array may be read.
    bool mayStartElement() {
        if (m_read.count < m_limit)
            return true;
        m_read.overLimit = true;
        return false;
    }

    // Puts the value into the container being built; where it now is.
    Json* place(Json&& value) {
        Json& parent = *m_open.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        *m_member = std::move(value);
        return m_member;
    }

    template <class Value> bool scalar(Value&& value) {
        countValue();
        if (m_depth == 0) {
            m_read.notArray = Json(std::forward<Value>(value)).type_name();
            return false;
        }
        if (!m_open.empty()) {
            place(Json(std::forward<Value>(value)));
            return true;
        }
        if (!mayStartElement())
            return false;
        m_built = Json(std::forward<Value>(value));
        return handOver();
    }

    bool open(Json::value_t kind) {
        countValue();
        if (++m_depth > maxJsonDepth)
            throw JsonTooDeep();
        if (m_depth == 1) {
            if (kind == Json::value_t::array)
                return true; // the top array: never built
            m_read.notArray = Json(kind).type_name();
            return false;
        }
        if (!m_open.empty()) {
            m_open.push_back(place(Json(kind)));
            return true;
        }
        if (!mayStartElement())
            return false;
        m_built = Json(kind);
        m_open.push_back(&m_built);
        return true;
    }

    bool close() {
        --m_depth;
        if (m_open.empty())
            return true; // the end of the top array
        m_open.pop_back();
        return m_open.empty() ? handOver() : true;
    }

    bool handOver() {
        ++m_read.count;
        const bool more = m_element(m_built);
        m_built = nullptr; // the element goes before the next is built
        if (!more)
            m_read.stopped = true;
        return more;
    }

    const std::size_t m_limit;
    const std::function<bool(const Json&)>& m_element;
    JsonArrayRead& m_read;
    Json m_built;              // the element being built
    std::vector<Json*> m_open; // its containers still open, innermost last
    Json* m_member = nullptr;  // the member whose key came last
    int m_depth = 0;           // containers open, the top array included
    std::size_t m_values = 0;  // values read, the top array included
};

} // namespace

JsonArrayRead readJsonArray(std::string_view text, std::size_t limit,
                            const std::function<bool(const nlohmann::json&)>& element) {
    checkJsonTextSize(text);
    JsonArrayRead read;
    ArrayElementReader reader(limit, element, read);
    nlohmann::json::sax_parse(text.begin(), text.end(), &reader);
    return read;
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
