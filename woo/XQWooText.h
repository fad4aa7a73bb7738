#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace xq {

// Unicode text rules of the records, independent of the process locale.

// Full Unicode lower-case mapping ("ÉLODIE@X.IT" gives "élodie@x.it").
std::string lowercased(std::string_view text);

// Each word's first character in title case and every other character in lower case; words
// are separated by blanks, tabs and line breaks only, so "o'brien" gives "O'brien".
std::string capitalized(std::string_view text);

// The text in canonical composition (NFC): the form in which canonically equivalent texts
// ("é" as one character or as e and a combining accent) are the same bytes.
std::string canonicalForm(std::string_view text);

// Equality under canonical equivalence.
bool canonicallyEqual(std::string_view a, std::string_view b);

// Hash that agrees with canonicallyEqual.
size_t canonicalHash(std::string_view text);

// Feeds the optional text fields of a record into one hash, field by field: a marker byte
// (0 absent, 1 present), then the text's hash when present.
class FieldHasher {
public:
    void add(const std::optional<std::string>& field);
    size_t value() const { return m_hash; }

private:
    void mix(uint64_t word);
    uint64_t m_hash = 0xcbf29ce484222325ULL;
};

// Equality of two optional texts: both absent, or both present and canonically equal. An
// absent text never equals a present one, not even an empty one.
bool fieldsEqual(const std::optional<std::string>& a, const std::optional<std::string>& b);

} // namespace xq
