/*
 * Builds shop records and converts them to and from JSON. Reading checks the required fields first
 * and constructs the record last, so a decode error yields no partial shop. The second credential
 * pair is optional throughout: it is held whole or not at all, and written only when held.
 */
#include "XQWoo.h"

#include "XQId.h"
#include "XQWooCoding.h"

using namespace xq::coding;

std::optional<xq::XQNet::Value> XQWoo::User::value() const {
    return xq::XQNet::User{user, hidden}.fieldValue();
}

std::string XQWoo::User::field() const {
    return user + ":" + hidden;
}

XQWoo::XQWoo(std::string id, std::string title, std::string serverUrl, std::string userKey,
             std::string hiddenUser, std::optional<std::string> wpUserKey,
             std::optional<std::string> wpUserHidden)
    : id(std::move(id)), title(std::move(title)),
      serverUrl(std::move(serverUrl)), user{std::move(userKey), std::move(hiddenUser)} {
    // One half without the other is dropped, leaving wpUser empty.
    if (wpUserKey && wpUserHidden)
        wpUser = User{std::move(*wpUserKey), std::move(*wpUserHidden)};
}

XQWoo XQWoo::placeholder() {
    return XQWoo(xq::XQId::newId(), "XQWoo", "", "", "", std::nullopt, std::nullopt);
}

bool XQWoo::hasAddress() const {
    // An empty or blank address gives npos, so " \t" counts as none.
    return serverUrl.find_first_not_of(" \t\r\n") != std::string::npos;
}

void from_json(const nlohmann::json& json, XQWoo::User& user) {
    requireObject(json, "user");
    // Both strings are read before the assignment, so a throw here leaves the caller's user
    // unchanged.
    std::string name = requiredString(json, "user");
    std::string hidden = requiredString(json, "hidden");
    user = XQWoo::User{std::move(name), std::move(hidden)};
}

void to_json(nlohmann::ordered_json& json, const XQWoo::User& user) {
    json = nlohmann::ordered_json::object();
    json["user"] = user.user;
    json["hidden"] = user.hidden;
}

void to_json(nlohmann::ordered_json& json, const XQWoo& woo) {
    json = nlohmann::ordered_json::object();
    json["id"] = woo.id;
    json["title"] = woo.title;
    json["serverUrl"] = woo.serverUrl;
    json["user"] = woo.user;
    if (woo.wpUser)
        json["wpUser"] = *woo.wpUser;
}

XQWoo nlohmann::adl_serializer<XQWoo>::from_json(const json& json) {
    requireObject(json, "shop record");
    std::string id = requiredString(json, "id");
    std::string title = requiredString(json, "title");
    std::string serverUrl = requiredString(json, "serverUrl");
    const Json* userJson = member(json, "user");
    // An explicit null is refused just like an absent key.
    if (!userJson || userJson->is_null())
        throw DecodeError(DecodeError::Kind::Missing, "user: missing");
    // The :: below is needed: the member from_json hides the free function here.
    XQWoo::User user;
    ::from_json(*userJson, user);
    std::optional<XQWoo::User> wpUser;
    // Unlike user, an absent or null wpUser is accepted and means no pair.
    if (const Json* wpJson = member(json, "wpUser"); wpJson && !wpJson->is_null()) {
        XQWoo::User pair;
        ::from_json(*wpJson, pair);
        wpUser = std::move(pair);
    }
    XQWoo woo(std::move(id), std::move(title), std::move(serverUrl), std::move(user.user),
              std::move(user.hidden), std::nullopt, std::nullopt);
    woo.wpUser = std::move(wpUser);
    return woo;
}
