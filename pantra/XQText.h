#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace xq {

// Number texts never follow the process locale: a shop owner's figures read the same whatever
// LC_NUMERIC says, and the decimal separator is always a comma.

// One fixed decimal with a decimal comma: 12.25 -> "12,3" (the binary value rounded to nearest).
std::string fixedComma1(double value);
// Two fixed decimals with a decimal comma: 12.5 -> "12,50".
std::string fixedComma2(double value);

// The value truncated toward zero; 0 for a value that is not finite or does not fit 64 bits,
// so that a division by a zero price cannot stop the program.
int64_t toInt(double value);

// The integer in plain decimal digits ("-42").
std::string intString(int64_t value);

// Whether `query` occurs in `text`, ignoring case (ASCII and Unicode simple case folding).
// An empty query is contained in every text.
bool xqSearchContains(std::string_view text, std::string_view query);

// The deepest nesting of arrays and objects the system reads or writes. Values are copied and
// written recursively, so a value nested deeper could end the program by exhausting its stack; a
// shop's data never nests anywhere near this deep.
inline constexpr int maxJsonDepth = 512;

// The memory budget of one JSON text from outside, counted as the text is read. A value costs the
// parsed tree up to about 160 bytes (an empty object as a member) while it takes as little as two
// bytes of text, so a short text can stand for gigabytes: a text may hold at most maxJsonValues
// values (array elements, members and the root, whatever their kind) in at most maxJsonTextBytes
// bytes, which keeps its tree within about 200 MB. A shop's page of 100 orders with many line
// items holds well under a tenth of either.
inline constexpr std::size_t maxJsonTextBytes = std::size_t(32) << 20;
inline constexpr std::size_t maxJsonValues = 1'000'000;

// Whether the value's arrays and objects nest at most maxJsonDepth deep (checked without recursion).
bool jsonDepthAllowed(const nlohmann::json& value);
bool jsonDepthAllowed(const nlohmann::ordered_json& value);

// Why the JSON reader refused a text; what() says it in one line.
class JsonRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A text nested deeper than maxJsonDepth.
class JsonTooDeep : public JsonRefused {
public:
    JsonTooDeep() : JsonRefused("JSON nested deeper than 512 levels") {}
};

// A text past the memory budget: longer than maxJsonTextBytes or holding more than maxJsonValues.
class JsonTooLarge : public JsonRefused {
public:
    using JsonRefused::JsonRefused;
};

// The JSON reader. A text from outside (a shop's answer, a saved file, a record-store row, a coded
// document) is read in one pass, its budgets counted as the parser reads it: a text longer than
// maxJsonTextBytes is refused before anything is read (JsonTooLarge), and the reading stops at the
// first value nested deeper than maxJsonDepth (JsonTooDeep) or past maxJsonValues (JsonTooLarge),
// so a refused text costs at most what the budgets allow, whatever follows. A text that is no
// JSON throws nlohmann::json::parse_error: anything after the value, a NUL byte included, and a
// number beyond a double's range ("1e999") among them. The error's what() quotes at most a few
// hundred bytes of the text (boundedForLog).

// The value of a JSON text from outside: the one reader all of them go through.
nlohmann::json parseJson(std::string_view text);

// What readJsonArray read of a text.
struct JsonArrayRead {
    // The elements of the top array handed to `element`: at most the limit.
    std::size_t count = 0;
    // The array holds more elements than the limit: the reading stopped at the first past it,
    // which was not built.
    bool overLimit = false;
    // `element` asked to stop: the reading ended after the element it was handed.
    bool stopped = false;
    // The top value is no array: its kind ("object", "null", "string", ...), and nothing of it
    // was built. Empty for an array.
    std::string notArray;
};

// A JSON text from outside whose top value is an array (a page of a list), read in one pass as it
// is parsed: each element of the top array is built on its own, handed to `element` and dropped as
// soon as `element` returns (which may return false to stop the reading), so the whole array is
// never held. The elements are counted as they come and the reading stops at the first past
// `limit`, so a page of half a million records costs no more than its first `limit` and what it
// takes to see one more. The text is counted as the parser reads it: a byte-order mark before the
// array, which the parser skips, changes nothing. The reader's budgets and failures are parseJson's;
// a text that is no JSON fails once the elements before the fault have been handed over (the end
// of the text is checked only when the reading gets there); whatever `element` throws goes
// through.
JsonArrayRead readJsonArray(std::string_view text, std::size_t limit,
                            const std::function<bool(const nlohmann::json& element)>& element);

// Outside text (a shop's answer, a file's content, a parser's excerpt of either) as a log line
// quotes it: at most `maxBytes` bytes of it, its beginning and its end, with how many bytes were
// left out between them ("… [33554000 bytes left out] …"), cut between UTF-8 characters; a
// control character (a line break among them) stands as a blank, so the quote stays on its line.
// A text within the bound is quoted whole, so a diagnostic bounded where it was made and quoted
// again on its way to the log is cut once.
inline constexpr std::size_t maxLogQuoteBytes = 400;
std::string boundedForLog(std::string_view text, std::size_t maxBytes = maxLogQuoteBytes);

// The compact JSON text of the value (no blanks, UTF-8 kept as it is; invalid UTF-8 is
// replaced by U+FFFD rather than failing). An empty text (never valid JSON) for a value nested
// deeper than maxJsonDepth.
std::string jsonText(const nlohmann::json& value);
std::string jsonText(const nlohmann::ordered_json& value);

// The elements in their order, each repeat after the first left out.
template <class T> std::vector<T> removingDuplicates(const std::vector<T>& elements) {
    std::vector<T> result;
    result.reserve(elements.size());
    if constexpr (requires(const T& t) { std::hash<T>{}(t); }) {
        std::unordered_set<T> seen;
        for (const auto& e : elements)
            if (seen.insert(e).second)
                result.push_back(e);
    } else if constexpr (std::totally_ordered<T>) {
        std::set<T> seen;
        for (const auto& e : elements)
            if (seen.insert(e).second)
                result.push_back(e);
    } else {
        for (const auto& e : elements)
            if (std::find(result.begin(), result.end(), e) == result.end())
                result.push_back(e);
    }
    return result;
}

// A record told apart from others by its text `id`.
template <class T>
concept XQIdentifiable = requires(T record) {
    { record.id } -> std::convertible_to<std::string>;
    record.id = std::string();
};

// Index of the first element whose id is `id`, or nothing.
template <XQIdentifiable T>
std::optional<size_t> indexOfElementWithId(const std::vector<T>& elements, std::string_view id) {
    for (size_t i = 0; i < elements.size(); ++i)
        if (elements[i].id == id)
            return i;
    return std::nullopt;
}

// Removes every element whose id is `id`; returns how many were removed.
template <XQIdentifiable T> size_t removeElementWithId(std::vector<T>& elements, std::string_view id) {
    return std::erase_if(elements, [&](const T& e) { return e.id == id; });
}

// Removes every element with the same id as `element`; returns how many were removed.
template <XQIdentifiable T> size_t removeElement(std::vector<T>& elements, const T& element) {
    const std::string id = element.id;
    return removeElementWithId(elements, id);
}

} // namespace xq
