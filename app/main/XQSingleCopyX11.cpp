/*
 * Asks the X server for its current time, and asks the window manager to move and activate a
 * window through client messages sent to the root window. The activation uses the connection Qt
 * already holds, while the timestamp is read over a second, short-lived connection whose events
 * this code can take itself. Without an X11 connection from Qt, both do nothing. The helpers keep
 * no state: each call interns its atoms again, and replies are freed with free, as xcb requires.
 */
#include "XQSingleCopyX11.h"

#include <QGuiApplication>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <poll.h>
#include <xcb/xcb.h>

namespace xq::x11 {

namespace {

// How long the X server may take to tell a property change.
constexpr int kTimestampMs = 1000;

xcb_connection_t* applicationConnection() {
    // The application may be a QCoreApplication (a tool, a test): only a QGuiApplication has a
    // display connection.
    auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    // The interface is null on other platforms, such as Wayland. The connection belongs to Qt and
    // must not be disconnected here.
    auto* x11 = gui ? gui->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// Waits for the server's reply. The 0 (only_if_exists) has an unknown name created, so
// XCB_ATOM_NONE comes back only when the request fails.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(c, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The first 32-bit value of a property; nothing when it has none.
bool cardinal(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, uint32_t& value) {
    // The length is counted in 32-bit units, so 1 asks for four bytes.
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(c, 0, window, property, XCB_ATOM_CARDINAL, 0, 1);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(c, cookie, nullptr), &std::free);
    // A missing property still gets a reply, with format 0, and one of another type comes back
    // without its value, so a reply alone proves nothing.
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
        return false;
    std::memcpy(&value, xcb_get_property_value(reply.get()), 4);
    return true;
}

void sendToRoot(xcb_connection_t* c, xcb_window_t root, xcb_window_t window, xcb_atom_t type,
                const uint32_t (&data)[5]) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    // `data` is a reference to an array, so sizeof gives 20 bytes; as a plain pointer it would
    // give the pointer's size.
    std::memcpy(event.data.data32, data, sizeof data);
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
}

// The time a startup notification id carries ("…_TIME<time>"); 0 when none.
quint32 timeInStartupId(const QByteArray& startupId) {
    const qsizetype at = startupId.lastIndexOf("_TIME");
    if (at < 0)
        return 0;
    bool ok = false;
    // Trailing letters or a number beyond 32 bits give 0: "_TIME123" is 123, while "_TIME12x" and
    // "_TIME4294967296" are 0.
    const qulonglong time = startupId.mid(at + 5).toULongLong(&ok);
    return ok && time <= 0xffffffffULL ? quint32(time) : 0;
}

// Ends the startup notification `startupId`: a "remove" message to the root window, in pieces of
// 20 bytes, its closing zero byte included.
void endStartupNotification(xcb_connection_t* c, xcb_window_t root, xcb_window_t window,
                            const QByteArray& startupId) {
    QByteArray message = "remove: ID=\"";
    for (char ch : startupId) {
        // The id stands between quotes, so a quote or backslash inside it is escaped: a"b goes out
        // as a\"b.
        if (ch == '"' || ch == '\\')
            message += '\\';
        message += ch;
    }
    message += '"';
    message += '\0';
    const xcb_atom_t begin = atom(c, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = atom(c, "_NET_STARTUP_INFO");
    // A plain 10-character id makes 12 + 10 + 1 + 1 = 24 bytes: one message of 20 and one of 4,
    // its rest left zero by event{}.
    for (qsizetype at = 0; at < message.size(); at += 20) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 8;
        event.window = window;
        event.type = at == 0 ? begin : more;
        std::memcpy(event.data.data8, message.constData() + at,
                    size_t(qMin<qsizetype>(20, message.size() - at)));
        xcb_send_event(c, 0, root, XCB_EVENT_MASK_PROPERTY_CHANGE, reinterpret_cast<const char*>(&event));
    }
}

} // namespace

bool available() {
    return applicationConnection() != nullptr;
}

quint32 freshTimestamp() {
    if (!available())
        return 0;
    // A connection of its own: the application's connection hands its events to Qt's reader.
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (!c || xcb_connection_has_error(c)) {
        // A failed xcb_connect still returns an object, which has to be released.
        if (c)
            xcb_disconnect(c);
        return 0;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    quint32 time = 0;
    if (screens.rem > 0) {
        const xcb_window_t window = xcb_generate_id(c);
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        // The event mask is set at creation, so the notification of the change below cannot be
        // missed. An input-only window needs depth 0, the value of XCB_COPY_FROM_PARENT.
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screens.data->root, -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
        // Appending zero bytes changes no text, yet the server still reports it with its time.
        xcb_change_property(c, XCB_PROP_MODE_APPEND, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, "");
        // Unflushed requests could stay in xcb's buffer, and the wait below would run out.
        xcb_flush(c);
        pollfd descriptor{xcb_get_file_descriptor(c), POLLIN, 0};
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimestampMs);
        // Queued events are taken before poll, since xcb may already have read them off the
        // socket. The end is fixed beforehand, so unrelated events don't lengthen the wait.
        while (time == 0 && !xcb_connection_has_error(c)) {
            std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> event(xcb_poll_for_event(c),
                                                                             &std::free);
            if (!event) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    end - std::chrono::steady_clock::now());
                if (left.count() <= 0 || poll(&descriptor, 1, int(left.count())) <= 0)
                    break;
                continue;
            }
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
                const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
                if (change->window == window)
                    time = change->time;
            }
        }
        xcb_destroy_window(c, window);
        xcb_flush(c);
    }
    xcb_disconnect(c);
    return time;
}

void activate(QWidget& window, quint32 userTime, const QByteArray& startupId) {
    xcb_connection_t* c = applicationConnection();
    if (!c)
        return;
    const auto id = xcb_window_t(window.winId());
    // The reply names the root of the window's own screen, where the messages must go.
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, id), nullptr), &std::free);
    if (!tree)
        return;
    const xcb_window_t root = tree->root;
    // On the desktop the person looks at: a window manager activates a window on another desktop
    // by switching there, or not at all.
    uint32_t current = 0, on = 0;
    const xcb_atom_t wmDesktop = atom(c, "_NET_WM_DESKTOP");
    // 0xffffffff means the window is on all desktops, so it needs no move. With the window on 2
    // and the person on 0, the message carries {0, 1, 0, 0, 0}.
    if (cardinal(c, root, atom(c, "_NET_CURRENT_DESKTOP"), current) && cardinal(c, id, wmDesktop, on) &&
        on != current && on != 0xffffffffU) {
        const uint32_t data[5] = {current, 1, 0, 0, 0};
        sendToRoot(c, root, id, wmDesktop, data);
    }
    // Asked as by an application (source 1) at the later start's time.
    const quint32 time = userTime != 0 ? userTime : timeInStartupId(startupId);
    const uint32_t data[5] = {1, time, 0, 0, 0};
    // Sent after the move on the same connection, so the server handles the two in that order.
    sendToRoot(c, root, id, atom(c, "_NET_ACTIVE_WINDOW"), data);
    if (!startupId.isEmpty())
        endStartupNotification(c, root, id, startupId);
    xcb_flush(c);
}

} // namespace xq::x11
