/*
 * Registrations stand in one mutex-guarded vector in the order they were made, and post copies the
 * matching handlers out before calling them. A handler removed while a post is under way can
 * therefore still be called by it, and one added meanwhile first hears a later post.
 */
#include "XQNotify.h"

#include <algorithm>

namespace xq {

XQNotify& XQNotify::defaultCenter() {
    static XQNotify* center = new XQNotify; // never destroyed: handlers may post during exit
    return *center;
}

XQNotify::Token XQNotify::addObserver(const std::string& name, Handler handler, const void* object) {
    std::lock_guard lock(m_mutex);
    const Token token = m_next++;
    m_observers.push_back({token, name, object, std::make_shared<Handler>(std::move(handler))});
    return token;
}

void XQNotify::removeObserver(Token token) {
    std::lock_guard lock(m_mutex);
    std::erase_if(m_observers, [token](const Observer& o) { return o.token == token; });
}

void XQNotify::post(const std::string& name, const void* object, std::optional<UserInfo> userInfo) {
    // Shared ownership keeps a handler's closure alive through its call even if its observer is
    // removed meanwhile.
    std::vector<std::shared_ptr<Handler>> matching;
    {
        std::lock_guard lock(m_mutex);
        // An observer registered with an object misses posts that name no sender.
        for (const auto& observer : m_observers)
            if (observer.name == name && (!observer.object || observer.object == object))
                matching.push_back(observer.handler);
    }
    // Called outside the lock, so that a handler may post or register in turn.
    const Notification notification{name, object, std::move(userInfo)};
    for (const auto& handler : matching)
        if (*handler)
            (*handler)(notification);
}

std::size_t XQNotify::observerCount() const {
    std::lock_guard lock(m_mutex);
    return m_observers.size();
}

} // namespace xq
