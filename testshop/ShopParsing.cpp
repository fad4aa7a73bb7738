// What every route shares: query and Base64 decoding, secret comparison, integer texts, JSON
// replies and WooCommerce error bodies, and the readers of request body fields.

#include "ShopInternals.h"

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace xq::testshop::internal {

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Merges runs of slashes, as the front server of a typical WordPress does, so "//wp-json/x" is
// routed like "/wp-json/x".
std::string normalisePath(std::string_view target) {
    std::string_view path = target.substr(0, target.find('?'));
    std::string out;
    for (char c : path) {
        if (c == '/' && !out.empty() && out.back() == '/')
            continue;
        out += c;
    }
    return out.empty() ? "/" : out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Query decoding as PHP does it: '+' is a blank, %XX a byte.
std::string urlDecode(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Later values win over earlier ones of the same name, as in PHP.
std::map<std::string, std::string> parseQuery(std::string_view target) {
    std::map<std::string, std::string> q;
    size_t qm = target.find('?');
    if (qm == std::string_view::npos)
        return q;
    std::string_view rest = target.substr(qm + 1);
    while (!rest.empty()) {
        size_t amp = rest.find('&');
        std::string_view part = rest.substr(0, amp);
        if (!part.empty()) {
            size_t eq = part.find('=');
            if (eq == std::string_view::npos)
                q[urlDecode(part)] = "";
            else
                q[urlDecode(part.substr(0, eq))] = urlDecode(part.substr(eq + 1));
        }
        if (amp == std::string_view::npos)
            break;
        rest = rest.substr(amp + 1);
    }
    return q;
}

std::optional<std::string> base64Decode(std::string_view in) {
    std::string out;
    uint32_t buf = 0;
    int bits = 0;
    for (char c : in) {
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+' || c == '-')
            v = 62;
        else if (c == '/' || c == '_')
            v = 63;
        else if (c == '=')
            break;
        else
            return std::nullopt;
        buf = (buf << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buf >> bits) & 0xFF);
        }
    }
    return out;
}

// Compares secrets in time independent of where they differ.
bool sameSecret(const std::string& a, const std::string& b) {
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    const size_t n = std::max(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        diff |= static_cast<unsigned char>(x ^ y);
    }
    return diff == 0;
}

// A whole decimal integer, optionally signed (what WordPress accepts for an integer argument).
std::optional<int64_t> parseInteger(const std::string& s) {
    if (s.empty())
        return std::nullopt;
    size_t i = s[0] == '-' || s[0] == '+' ? 1 : 0;
    if (i == s.size() || s.size() - i > 18)
        return std::nullopt;
    for (size_t k = i; k < s.size(); ++k)
        if (s[k] < '0' || s[k] > '9')
            return std::nullopt;
    return std::stoll(s);
}

HttpReply jsonReply(int status, std::string body) {
    HttpReply r;
    r.status = status;
    r.headers = {{"Content-Type", "application/json; charset=UTF-8"},
                 {"X-Robots-Tag", "noindex"},
                 {"X-Content-Type-Options", "nosniff"},
                 {"Access-Control-Expose-Headers", "X-WP-Total, X-WP-TotalPages, Link"}};
    r.body = std::move(body);
    return r;
}

HttpReply errorReply(int status, const std::string& code, const std::string& message, Json extraData) {
    Json data = {{"status", status}};
    for (auto& [k, v] : extraData.items())
        data[k] = v;
    return jsonReply(status, Json{{"code", code}, {"message", message}, {"data", data}}.dump());
}

std::optional<std::string> moneyText(const std::string& text) {
    if (text.empty())
        return std::string("0.00");
    // Always the C locale: a Qt program running the shop in-process takes its locale from the
    // environment, and under a decimal comma "5.00" would not read.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    char* end = nullptr;
    const double v = strtod_l(text.c_str(), &end, cLocale);
    if (end != text.c_str() + text.size() || !std::isfinite(v) || std::fabs(v) > 1e15)
        return std::nullopt;
    const int64_t cents = static_cast<int64_t>(v * 100.0 + (v < 0 ? -0.5 : 0.5));
    return detail::money(cents);
}

HttpReply invalidParam(const std::string& name, const std::string& why) {
    return errorReply(400, "rest_invalid_param", "Invalid parameter(s): " + name,
                      Json{{"params", {{name, why}}}});
}

std::string stringAt(const Json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// WordPress accepts these spellings for a boolean argument.
std::optional<bool> asBoolean(const Json& v) {
    if (v.is_boolean())
        return v.get<bool>();
    if (v.is_number_integer() && (v.get<int64_t>() == 0 || v.get<int64_t>() == 1))
        return v.get<int64_t>() == 1;
    if (v.is_string()) {
        const std::string s = v.get<std::string>();
        if (s == "true" || s == "1")
            return true;
        if (s == "false" || s == "0")
            return false;
    }
    return std::nullopt;
}

std::optional<int64_t> asInteger(const Json& v) {
    if (v.is_number_integer())
        return v.get<int64_t>();
    if (v.is_number_float() && v.get<double>() == static_cast<double>(static_cast<int64_t>(v.get<double>())))
        return static_cast<int64_t>(v.get<double>());
    if (v.is_string())
        return parseInteger(v.get<std::string>());
    return std::nullopt;
}

std::optional<HttpReply> parseBody(const HttpRequest& req, Json& body) {
    body = Json::object();
    if (req.body.empty())
        return std::nullopt;
    const std::string* ct = req.header("Content-Type");
    if (ct && lowerAscii(*ct).find("application/json") == std::string::npos)
        return std::nullopt;
    try {
        Json parsed = Json::parse(req.body);
        if (parsed.is_object())
            body = std::move(parsed);
    } catch (const Json::parse_error& e) {
        return errorReply(400, "rest_invalid_json", "Invalid JSON body passed.",
                          Json{{"json_error_code", 4}, {"json_error_message", "Syntax error"}});
    }
    return std::nullopt;
}

std::optional<HttpReply> takeString(const Json& body, const char* key, Json& target) {
    auto it = body.find(key);
    if (it == body.end())
        return std::nullopt;
    if (!it->is_string())
        return invalidParam(key, std::string(key) + " is not of type string.");
    target[key] = *it;
    return std::nullopt;
}

std::optional<HttpReply> takeBoolean(const Json& body, const char* key, Json& target) {
    auto it = body.find(key);
    if (it == body.end())
        return std::nullopt;
    auto b = asBoolean(*it);
    if (!b)
        return invalidParam(key, std::string(key) + " is not of type boolean.");
    target[key] = *b;
    return std::nullopt;
}

std::optional<HttpReply> takeInteger(const Json& body, const char* key, Json& target, bool nullable) {
    auto it = body.find(key);
    if (it == body.end())
        return std::nullopt;
    if (it->is_null() && nullable) {
        target[key] = nullptr;
        return std::nullopt;
    }
    auto n = asInteger(*it);
    if (!n)
        return invalidParam(key, std::string(key) + " is not of type integer.");
    target[key] = *n;
    return std::nullopt;
}

std::optional<HttpReply> takeIntegerList(const Json& body, const char* key, Json& target) {
    auto it = body.find(key);
    if (it == body.end())
        return std::nullopt;
    if (!it->is_array())
        return invalidParam(key, std::string(key) + " is not of type array.");
    Json list = Json::array();
    for (const auto& v : *it) {
        auto n = asInteger(v);
        if (!n)
            return invalidParam(key, std::string(key) + "[" + std::to_string(list.size()) +
                                         "] is not of type integer.");
        list.push_back(*n);
    }
    target[key] = list;
    return std::nullopt;
}

std::optional<HttpReply> takeEnum(const Json& body, const char* key, Json& target,
                                  std::initializer_list<const char*> values) {
    auto it = body.find(key);
    if (it == body.end())
        return std::nullopt;
    std::string list;
    for (const char* v : values)
        list += (list.empty() ? "" : ", ") + std::string(v);
    if (!it->is_string() || std::none_of(values.begin(), values.end(),
                                         [&](const char* v) { return it->get<std::string>() == v; }))
        return invalidParam(key, std::string(key) + " is not one of " + list + ".");
    target[key] = *it;
    return std::nullopt;
}

} // namespace xq::testshop::internal
