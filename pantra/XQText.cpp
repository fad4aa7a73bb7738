#include "XQText.h"

#include <QString>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <type_traits>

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

// The excerpt of the text a parse error quotes ("last read: '…'", "number overflow parsing '…'")
// is the token read so far, which for a string or a number can be the whole text.
constexpr std::size_t maxErrorExcerptBytes = 100;
// The whole of what() a little shorter than a log line's quote, so that quoting it cuts nothing.
constexpr std::size_t maxErrorMessageBytes = maxLogQuoteBytes - 100;

// The parser's error as a parse_error whose what() quotes a bounded excerpt: a number beyond a
// double's range, which nlohmann reports as out_of_range, is a text that is no JSON like any other.
template <class Position, class Error>
nlohmann::json::parse_error boundedParseError(const Position& position, const std::string& lastToken,
                                              const Error& error) {
    // What follows nlohmann's prefix, which create() writes again: "[json.exception.parse_error.101]
    // parse error at line 1, column 2: ".
    std::string_view message = error.what();
    if (const auto end = message.find("] "); end != std::string_view::npos)
        message.remove_prefix(end + 2);
    int id = 101; // a syntax error
    if constexpr (std::is_same_v<Error, nlohmann::json::parse_error>) {
        id = error.id;
        if (const auto colon = message.find(": ");
            message.starts_with("parse error") && colon != message.npos)
            message.remove_prefix(colon + 2);
    }
    std::string text(message);
    if (lastToken.size() > maxErrorExcerptBytes)
        if (const auto at = text.find(lastToken); at != std::string::npos)
            text.replace(at, lastToken.size(), boundedForLog(lastToken, maxErrorExcerptBytes));
    return nlohmann::json::parse_error::create(id, position, boundedForLog(text, maxErrorMessageBytes),
                                               nullptr);
}

// nlohmann's lexer takes a NUL byte outside a string for the end of the text, so a whole value
// followed by a NUL and anything at all would read as the value alone. Within a value a NUL is
// already an error, so after a value read whole any NUL stands after it.
void refuseTextAfterNul(std::string_view text) {
    const auto nul = text.find('\0');
    if (nul == std::string_view::npos)
        return;
    const std::string_view before = text.substr(0, nul);
    const auto lineStart = before.rfind('\n');
    nlohmann::detail::position_t position;
    position.chars_read_total = nul + 1;
    position.chars_read_current_line = lineStart == std::string_view::npos ? nul + 1 : nul - lineStart;
    position.lines_read = std::size_t(std::count(before.begin(), before.end(), '\n'));
    throw nlohmann::json::parse_error::create(
        101, position, "syntax error while parsing value - unexpected NUL byte; expected end of input",
        nullptr);
}

// The one SAX handler of the JSON reader: it counts the nesting and the values as the parser reads
// them, holding to the budgets, and builds the whole value (parseJson) or each element of the top
// array on its own (readJsonArray), as nlohmann's own DOM builder builds a whole text.
enum class JsonReading { whole, elements };

template <class Json, JsonReading mode> class JsonReader {
public:
    using Mode = JsonReading;

    // The whole value, or nothing built.
    JsonReader() = default;
    // Each element of the top array handed to `element`.
    JsonReader(std::size_t limit, const std::function<bool(const Json&)>& element, JsonArrayRead& read)
        : m_limit(limit), m_element(&element), m_read(&read) {}

    bool null() { return scalar(nullptr); }
    bool boolean(bool value) { return scalar(value); }
    bool number_integer(typename Json::number_integer_t value) { return scalar(value); }
    bool number_unsigned(typename Json::number_unsigned_t value) { return scalar(value); }
    bool number_float(typename Json::number_float_t value, const typename Json::string_t&) {
        return scalar(value);
    }
    bool string(typename Json::string_t& value) { return scalar(value); }
    bool binary(typename Json::binary_t&) { return false; } // never in a JSON text
    bool start_object(std::size_t) { return open(Json::value_t::object); }
    bool start_array(std::size_t) { return open(Json::value_t::array); }
    bool key(typename Json::string_t& name) {
        m_member = &(*m_open.back())[name];
        return true;
    }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    template <class Position, class Error>
    bool parse_error(const Position& position, const std::string& lastToken, const Error& error) {
        throw boundedParseError(position, lastToken, error);
    }

    Json& built() { return m_built; }

private:
    // One more value, within the budget: past it the reading throws.
    bool countValue() {
        if (++m_values <= maxJsonValues)
            return true;
        throw JsonTooLarge(tooManyValues());
    }

    bool openLevel() {
        if (++m_depth <= maxJsonDepth)
            return true;
        throw JsonTooDeep();
    }

    // Whether one more element of the top array may be read.
    bool mayStartElement() {
        if (m_read->count < m_limit)
            return true;
        m_read->overLimit = true;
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
        if (!countValue())
            return false;
        if (!m_open.empty()) {
            place(Json(std::forward<Value>(value)));
            return true;
        }
        if constexpr (mode == Mode::whole) {
            m_built = Json(std::forward<Value>(value));
            return true;
        }
        if (m_depth == 0) {
            m_read->notArray = Json(std::forward<Value>(value)).type_name();
            return false;
        }
        if (!mayStartElement())
            return false;
        m_built = Json(std::forward<Value>(value));
        return handOver();
    }

    bool open(typename Json::value_t kind) {
        if (!countValue() || !openLevel())
            return false;
        if (!m_open.empty()) {
            m_open.push_back(place(Json(kind)));
            return true;
        }
        if constexpr (mode == Mode::elements) {
            if (m_depth == 1) {
                if (kind == Json::value_t::array)
                    return true; // the top array: never built
                m_read->notArray = Json(kind).type_name();
                return false;
            }
            if (!mayStartElement())
                return false;
        }
        m_built = Json(kind);
        m_open.push_back(&m_built);
        return true;
    }

    bool close() {
        --m_depth;
        if (m_open.empty())
            return true; // the end of the top array, or nothing built
        m_open.pop_back();
        if constexpr (mode == Mode::elements)
            return m_open.empty() ? handOver() : true;
        return true;
    }

    bool handOver() {
        ++m_read->count;
        const bool more = (*m_element)(m_built);
        m_built = nullptr; // the element goes before the next is built
        if (!more)
            m_read->stopped = true;
        return more;
    }

    const std::size_t m_limit = 0;
    const std::function<bool(const Json&)>* m_element = nullptr;
    JsonArrayRead* m_read = nullptr;
    Json m_built;              // the value, or the element, being built
    std::vector<Json*> m_open; // its containers still open, innermost last
    Json* m_member = nullptr;  // the member whose key came last
    int m_depth = 0;           // containers open (the top array included)
    std::size_t m_values = 0;  // values read (the top array included)
};

// Reads the text through the reader; whether the reading went to the end of the value.
template <class Reader> bool readThrough(std::string_view text, Reader& reader) {
    const bool whole = nlohmann::json::sax_parse(text.begin(), text.end(), &reader);
    if (whole)
        refuseTextAfterNul(text);
    return whole;
}

template <class Json> Json parse(std::string_view text) {
    checkJsonTextSize(text);
    JsonReader<Json, JsonReading::whole> reader;
    readThrough(text, reader);
    return std::move(reader.built());
}

} // namespace

JsonArrayRead readJsonArray(std::string_view text, std::size_t limit,
                            const std::function<bool(const nlohmann::json&)>& element) {
    checkJsonTextSize(text);
    JsonArrayRead read;
    JsonReader<nlohmann::json, JsonReading::elements> reader(limit, element, read);
    readThrough(text, reader);
    return read;
}

nlohmann::json parseJson(std::string_view text) {
    return parse<nlohmann::json>(text);
}

std::string boundedForLog(std::string_view text, std::size_t maxBytes) {
    const auto blankingControls = [](std::string_view part) {
        std::string shown(part);
        for (char& c : shown)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                c = ' ';
        return shown;
    };
    if (text.size() <= maxBytes)
        return blankingControls(text);
    // Never between the bytes of one UTF-8 character (at most three continuation bytes follow
    // its first).
    const auto isContinuation = [&](std::size_t i) {
        return (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
    };
    std::size_t headEnd = maxBytes * 2 / 3;
    for (int step = 0; step < 3 && headEnd > 0 && isContinuation(headEnd); ++step)
        --headEnd;
    std::size_t tailStart = text.size() - (maxBytes - maxBytes * 2 / 3);
    for (int step = 0; step < 3 && tailStart < text.size() && isContinuation(tailStart); ++step)
        ++tailStart;
    return blankingControls(text.substr(0, headEnd)) + "\u2026 [" + std::to_string(tailStart - headEnd) +
           " bytes left out] \u2026" + blankingControls(text.substr(tailStart));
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
