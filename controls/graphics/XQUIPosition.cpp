/*
 * Keeps the texts of the nine positions in one constant table and answers lookups from it, in both
 * directions. The JSON functions for both nlohmann value types write the raw text and read it back
 * through one shared template, so the two types accept the same input and fail alike.
 */
#include "XQUIPosition.h"

namespace {

struct Row {
    std::string_view raw;
    const char* display;
    const char* symbol;
};

// The rows must stay in the enum's declaration order, because row() uses the enum's number as the
// index: bottomLeft is 6 and finds its texts in kRows[6].
constexpr Row kRows[9] = {
    {"topLeft", "Top Left", "arrow.up.left"},
    {"top", "Top Center", "arrow.up"},
    {"topRight", "Top Right", "arrow.up.right"},
    {"left", "Center Left", "arrow.left"},
    {"center", "Center", "circle"},
    {"right", "Center Right", "arrow.right"},
    {"bottomLeft", "Bottom Left", "arrow.down.left"},
    {"bottom", "Bottom Center", "arrow.down"},
    {"bottomRight", "Bottom Right", "arrow.down.right"},
};

const Row& row(XQUIPosition position) {
    return kRows[static_cast<int>(position)];
}

template <class Json> void decode(const Json& j, XQUIPosition& position) {
    // This check comes first because get_ref needs a value that holds a string.
    if (!j.is_string())
        throw nlohmann::json::type_error::create(302, "XQUIPosition: the value is not a string", &j);
    const auto parsed = XQUIPositions::fromRawValue(j.template get_ref<const std::string&>());
    if (!parsed)
        throw nlohmann::json::other_error::create(501, "XQUIPosition: unknown position", &j);
    // Assigned after both checks have passed, so a failed decode leaves the caller's position as
    // it was.
    position = *parsed;
}

} // namespace

namespace XQUIPositions {

std::string_view rawValue(XQUIPosition position) {
    return row(position).raw;
}

std::optional<XQUIPosition> fromRawValue(std::string_view raw) {
    for (XQUIPosition p : allCases)
        if (row(p).raw == raw)
            return p;
    return std::nullopt;
}

QString displayName(XQUIPosition position) {
    return QString::fromLatin1(row(position).display);
}

QString symbolName(XQUIPosition position) {
    return QString::fromLatin1(row(position).symbol);
}

} // namespace XQUIPositions

void to_json(nlohmann::json& j, XQUIPosition position) {
    j = std::string(XQUIPositions::rawValue(position));
}
void from_json(const nlohmann::json& j, XQUIPosition& position) {
    decode(j, position);
}
void to_json(nlohmann::ordered_json& j, XQUIPosition position) {
    j = std::string(XQUIPositions::rawValue(position));
}
void from_json(const nlohmann::ordered_json& j, XQUIPosition& position) {
    decode(j, position);
}
