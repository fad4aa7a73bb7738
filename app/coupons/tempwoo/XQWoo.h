#pragma once
// TEMPORARY stand-in for the shop record until the shop library lands; dropped at that merge.
#include "XQNet.h"
#include <optional>
#include <string>
struct XQWoo {
    struct User { std::string user, hidden; };
    std::string id, title, serverUrl;
    User user;
    std::optional<User> wpUser;
    XQWoo(std::string id, std::string title, std::string serverUrl, std::string userKey, std::string hiddenUser,
          std::optional<std::string>, std::optional<std::string>)
        : id(std::move(id)), title(std::move(title)), serverUrl(std::move(serverUrl)), user{std::move(userKey), std::move(hiddenUser)} {}
};
