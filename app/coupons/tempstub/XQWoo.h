#pragma once
// TEMPORARY stand-in, dropped at the merge.
#include <optional>
#include <string>
struct XQWoo {
    struct User { std::string user, hidden; };
    std::string id, title, serverUrl;
    User user;
    std::optional<User> wpUser;
};
