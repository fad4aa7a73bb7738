#pragma once

#include <QString>
#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

// One of nine anchor positions: the corners, the edge centres and the centre, row by row.
enum class XQUIPosition { topLeft, top, topRight, left, center, right, bottomLeft, bottom, bottomRight };

namespace XQUIPositions {

inline constexpr std::array<XQUIPosition, 9> allCases = {
    XQUIPosition::topLeft,    XQUIPosition::top,    XQUIPosition::topRight,
    XQUIPosition::left,       XQUIPosition::center, XQUIPosition::right,
    XQUIPosition::bottomLeft, XQUIPosition::bottom, XQUIPosition::bottomRight};

// The case name ("topLeft"), which is also its coded form and its identity.
std::string_view rawValue(XQUIPosition position);
// The case whose raw value is exactly the text (case-sensitive); nothing for any other text.
std::optional<XQUIPosition> fromRawValue(std::string_view raw);
QString displayName(XQUIPosition position);
QString symbolName(XQUIPosition position);

} // namespace XQUIPositions

// Coded as its raw value string; decoding any other string, or a value that is not a string, fails.
void to_json(nlohmann::json& j, XQUIPosition position);
void from_json(const nlohmann::json& j, XQUIPosition& position);
void to_json(nlohmann::ordered_json& j, XQUIPosition position);
void from_json(const nlohmann::ordered_json& j, XQUIPosition& position);
