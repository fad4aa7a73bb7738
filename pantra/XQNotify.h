#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace xq {

// A notification centre of our own: handlers registered under a name hear every notification
// posted under that name, synchronously, on the posting thread, in the order they registered.
// Any thread may post and register; a handler may itself post or register.
class XQNotify {
public:
    using UserInfo = std::map<std::string, std::any>;
    struct Notification {
        std::string name;
        const void* object = nullptr; // the sender, when the poster named one
        std::optional<UserInfo> userInfo;
    };
    using Handler = std::function<void(const Notification&)>;
    using Token = uint64_t;

    // The process's default centre, made on first use and kept for the run.
    static XQNotify& defaultCenter();

    // Hears the notifications named `name`; when `object` is given only those posted with that
    // sender. The registration lasts until removed.
    Token addObserver(const std::string& name, Handler handler, const void* object = nullptr);
    void removeObserver(Token token);

    void post(const std::string& name, const void* object = nullptr, std::optional<UserInfo> userInfo = {});

    std::size_t observerCount() const;

private:
    struct Observer {
        Token token;
        std::string name;
        const void* object;
        std::shared_ptr<Handler> handler;
    };
    mutable std::mutex m_mutex;
    std::vector<Observer> m_observers;
    Token m_next = 1;
};

} // namespace xq
