/*
 * Drives the X server and reads a program's accessibility tree, keeping Xlib and AT-SPI types
 * inside two private State structs. Input goes out as XTest events or window manager messages.
 * What comes back is either read at once from properties or counted by State::handle as events
 * arrive. Events are taken off the connection only in State::next, which waitUntil calls between
 * two tests of its condition, so counters and startup messages stand still outside a wait. The
 * accessibility half finds the process's application node once, then walks its shown windows
 * afresh for each question and returns copies, so no node reference leaves it.
 */
#include "DesktopDriver.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <atspi/atspi.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <poll.h>
#include <sstream>

namespace desktop {

namespace {

// A window that goes while it is looked at is no fault of the test's.
int ignoreErrors(::Display*, XErrorEvent*) {
    // Xlib's default handler would end the process. With this one the failed request just yields
    // no data or a zero status, which the callers below test for. The returned value is ignored by
    // Xlib.
    return 0;
}

} // namespace

// One X connection with what its events have told so far. The counters only grow or get
// overwritten in handle(), so a caller that waits for something new compares with a value taken
// before its request.
struct Display::State {
    ::Display* dpy = nullptr;
    Window root = 0;
    // A window of the test's own that is never mapped. It exists to have properties changed on it:
    // frame extents by the window manager, its name by serverTime().
    Window probe = 0;
    Atom active = 0, clientList = 0, wmCheck = 0, pid = 0, wmName = 0, utf8 = 0, frameExtents = 0,
         requestFrameExtents = 0;
    // Key presses seen so far by window; a window without an entry has had none.
    std::map<Window, int> keys;
    int frameAnswers = 0;
    Atom startupBegin = 0, startupMore = 0;
    std::vector<std::string> startups;
    std::map<Window, std::string> startupParts; // a message still coming, by its sender's window
    unsigned long probeTime = 0;

    Atom atom(const char* name) { return XInternAtom(dpy, name, False); }

    // Sorts one event into the state. Events that match nothing here still matter: their arrival
    // ends the poll in next(), so waitUntil() asks its condition again.
    void handle(const XEvent& event) {
        if (event.type == KeyPress)
            ++keys[event.xkey.window];
        // Only a new value counts as an answer. Deleting the property, as syncWithWindowManager()
        // does first, raises a PropertyNotify too, but with the state PropertyDelete.
        if (event.type == PropertyNotify && event.xproperty.window == probe &&
            event.xproperty.atom == frameExtents && event.xproperty.state == PropertyNewValue)
            ++frameAnswers;
        if (event.type == PropertyNotify && event.xproperty.window == probe &&
            event.xproperty.atom == XA_WM_NAME)
            probeTime = event.xproperty.time;
        // A startup message is cut into client messages of 20 bytes, the first of type BEGIN, and
        // ends at a zero byte. A text of 45 bytes comes as 20, 20 and 5 bytes plus the zero; one
        // of 40 bytes needs a third message that begins with the zero. Parts are kept by sender
        // window, so messages from two senders may interleave.
        if (event.type == ClientMessage && event.xclient.format == 8 &&
            (event.xclient.message_type == startupBegin || event.xclient.message_type == startupMore)) {
            std::string& part = startupParts[event.xclient.window];
            // A new beginning drops whatever an unfinished message from the same window left.
            if (event.xclient.message_type == startupBegin)
                part.clear();
            const char* bytes = event.xclient.data.b;
            const auto* end = static_cast<const char*>(std::memchr(bytes, 0, 20));
            part.append(bytes, end ? size_t(end - bytes) : 20);
            // Without a zero byte the text goes on in the next message. A finished text is
            // recorded only below 4096 bytes.
            if (end && part.size() < 4096) {
                startups.push_back(part);
                part.clear();
            }
        }
    }

    // Handles the events that came; waits up to `timeoutMs` for one when none had. True when
    // there was one.
    bool next(int timeoutMs) {
        bool any = false;
        // Xlib's own queue is emptied before polling: a round trip made by a condition may already
        // have read events off the socket, and poll() would not see those. XPending also flushes
        // the requests still buffered.
        while (XPending(dpy) > 0) {
            XEvent event;
            XNextEvent(dpy, &event);
            handle(event);
            any = true;
        }
        if (any)
            return true;
        pollfd descriptor{ConnectionNumber(dpy), POLLIN, 0};
        // Zero is a timeout and a negative result an error or an interrupting signal; both count
        // as no event, and waitUntil() simply comes round again.
        if (poll(&descriptor, 1, timeoutMs) <= 0)
            return false;
        while (XPending(dpy) > 0) {
            XEvent event;
            XNextEvent(dpy, &event);
            handle(event);
            any = true;
        }
        return any;
    }

    // Reads a property of 32-bit items, at most 4096 of them. A missing property, a window that is
    // gone and another format all give an empty vector, so callers test for empty before taking
    // the first value.
    std::vector<unsigned long> longs(Window window, Atom property) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::vector<unsigned long> values;
        if (XGetWindowProperty(dpy, window, property, 0, 4096, False, AnyPropertyType, &type, &format, &count,
                               &after, &data) == Success &&
            data && format == 32) {
            // Xlib hands out format 32 data as an array of C longs, also where a long has 64 bits;
            // reading it as 32-bit integers would give wrong values there.
            const auto* v = reinterpret_cast<const unsigned long*>(data);
            values.assign(v, v + count);
        }
        // Xlib may return a buffer even for an empty property or an unexpected format, so it is
        // freed apart from the test above.
        if (data)
            XFree(data);
        return values;
    }

    // The counterpart of longs() for byte strings. The length is given in 32-bit units, so 4096
    // allows 16384 bytes. The type is not checked: Latin-1 and UTF-8 texts both come back as raw
    // bytes.
    std::string text(Window window, Atom property) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::string value;
        if (XGetWindowProperty(dpy, window, property, 0, 4096, False, AnyPropertyType, &type, &format, &count,
                               &after, &data) == Success &&
            data && format == 8)
            value.assign(reinterpret_cast<const char*>(data), count);
        if (data)
            XFree(data);
        return value;
    }

    // Presses or releases the physical key that carries `sym`. The key code says nothing of shift:
    // the symbols a and A usually share one key, so the caller has to hold shift itself. A symbol
    // on no key of the current layout is passed over without a word.
    void pressKey(KeySym sym, bool down) {
        const KeyCode code = XKeysymToKeycode(dpy, sym);
        if (code != 0)
            XTestFakeKeyEvent(dpy, code, down ? True : False, 0);
    }
};

Display::Display() : d(std::make_unique<State>()) {
    // The handler holds for the whole process, not for this connection alone, and is set first so
    // that it covers the requests below.
    XSetErrorHandler(ignoreErrors);
    d->dpy = XOpenDisplay(nullptr);
    // State keeps a null connection then. Apart from ok() and the destructor, the methods that
    // talk to the server need ok() to be true.
    if (!d->dpy)
        return;
    d->root = DefaultRootWindow(d->dpy);
    d->active = d->atom("_NET_ACTIVE_WINDOW");
    d->clientList = d->atom("_NET_CLIENT_LIST");
    d->wmCheck = d->atom("_NET_SUPPORTING_WM_CHECK");
    d->pid = d->atom("_NET_WM_PID");
    d->wmName = d->atom("_NET_WM_NAME");
    d->utf8 = d->atom("UTF8_STRING");
    d->frameExtents = d->atom("_NET_FRAME_EXTENTS");
    d->requestFrameExtents = d->atom("_NET_REQUEST_FRAME_EXTENTS");
    d->startupBegin = d->atom("_NET_STARTUP_INFO_BEGIN");
    d->startupMore = d->atom("_NET_STARTUP_INFO");
    // Property changes on the root tell of a new active window or client list, and the startup
    // messages are sent to clients that select this mask. The substructure mask tells of top-level
    // windows mapped, unmapped or destroyed.
    XSelectInput(d->dpy, d->root, PropertyChangeMask | SubstructureNotifyMask);
    d->probe = XCreateSimpleWindow(d->dpy, d->root, 0, 0, 10, 10, 0, 0, 0);
    XSelectInput(d->dpy, d->probe, PropertyChangeMask);
    XFlush(d->dpy);
}

Display::~Display() {
    if (d->dpy) {
        XDestroyWindow(d->dpy, d->probe);
        // Closing the connection also destroys the windows openWindow() made through it.
        XCloseDisplay(d->dpy);
    }
}

bool Display::ok() const {
    return d->dpy != nullptr;
}

bool Display::waitUntil(const std::function<bool()>& done, int timeoutMs) {
    // The steady clock keeps the bound right when the system time is set during a wait.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (done())
            return true;
        // Events are handled after the test, so a condition that already holds returns at once. A
        // wait can pass its limit by about this 100 ms plus the time `done` takes.
        d->next(100);
    }
    // Asked a last time, for what the last events changed; with a timeout of 0 this is the only
    // time.
    return done();
}

bool Display::waitForWindowManager() {
    return waitUntil([this] {
        // A property left at 0 does not count as a window manager.
        const auto check = d->longs(d->root, d->wmCheck);
        return !check.empty() && check[0] != 0;
    });
}

bool Display::syncWithWindowManager() {
    // Removes the previous answer, so that the property is set anew for this request.
    XDeleteProperty(d->dpy, d->probe, d->frameExtents);
    const int before = d->frameAnswers;
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = d->probe;
    request.xclient.message_type = d->requestFrameExtents;
    request.xclient.format = 32;
    // Requests to the window manager go to the root window with these two masks, since the window
    // manager is the client that selects substructure redirection there. minimize() and close()
    // reach it the same way.
    XSendEvent(d->dpy, d->root, False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
    XFlush(d->dpy);
    return waitUntil([&] { return d->frameAnswers > before; });
}

WindowId Display::activeWindow() {
    const auto values = d->longs(d->root, d->active);
    return values.empty() ? 0 : values[0];
}

std::vector<WindowId> Display::clientWindows(long pid) {
    std::vector<WindowId> windows;
    for (unsigned long window : d->longs(d->root, d->clientList)) {
        // A window that states no process id is left out, as is one that went after the list was
        // read.
        const auto owner = d->longs(window, d->pid);
        if (!owner.empty() && long(owner[0]) == pid)
            windows.push_back(window);
    }
    return windows;
}

std::vector<WindowId> Display::clientWindows() {
    const auto list = d->longs(d->root, d->clientList);
    return {list.begin(), list.end()};
}

WindowId Display::openWindow(const std::string& title) {
    const Window window = XCreateSimpleWindow(d->dpy, d->root, 200, 150, 400, 300, 0, 0, 0xffffff);
    if (!window)
        return 0;
    // The title is set twice: WM_NAME for older readers and _NET_WM_NAME as UTF-8, which title()
    // reads first.
    XStoreName(d->dpy, window, title.c_str());
    XChangeProperty(d->dpy, window, d->wmName, d->utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), int(title.size()));
    XWMHints hints{};
    // Tells the window manager that the window takes the keyboard, so that a click on it can make
    // it the active window.
    hints.flags = InputHint;
    hints.input = True;
    XSetWMHints(d->dpy, window, &hints);
    XMapWindow(d->dpy, window);
    XSync(d->dpy, False);
    // Mapping is only a request while a window manager runs; the window counts as open once it
    // stands in the client list. If that does not happen in the default time, it is destroyed
    // again and 0 returned.
    const bool managed = waitUntil([&] {
        for (unsigned long listed : d->longs(d->root, d->clientList))
            if (listed == window)
                return true;
        return false;
    });
    if (!managed) {
        XDestroyWindow(d->dpy, window);
        XSync(d->dpy, False);
        return 0;
    }
    return window;
}

void Display::clickWindow(WindowId window) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(d->dpy, window, &attributes))
        return;
    int x = 0, y = 0;
    Window child = 0;
    // A managed window usually sits inside a frame, so its own x and y are relative to that frame.
    // The middle is therefore translated to root coordinates: for a window of 400 by 300 it is the
    // point (200, 150) inside it.
    XTranslateCoordinates(d->dpy, window, d->root, attributes.width / 2, attributes.height / 2, &x, &y,
                          &child);
    click(x, y);
}

void Display::minimize(WindowId window) {
    XIconifyWindow(d->dpy, window, DefaultScreen(d->dpy));
    XSync(d->dpy, False);
}

void Display::close(WindowId window) {
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = window;
    request.xclient.message_type = d->atom("_NET_CLOSE_WINDOW");
    request.xclient.format = 32;
    request.xclient.data.l[0] = CurrentTime;
    // The source indication of EWMH: 2 stands for a direct action of the user, as from a pager,
    // and not for a request by an ordinary application.
    request.xclient.data.l[1] = 2;
    XSendEvent(d->dpy, d->root, False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
    XSync(d->dpy, False);
}

bool Display::minimized(WindowId window) {
    const Atom state = d->atom("WM_STATE");
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool iconic = false;
    // WM_STATE has itself as its type, and asking for that type leaves out data of any other. The
    // first of its two values is the state; a window without the property counts as not minimized.
    if (XGetWindowProperty(d->dpy, window, state, 0, 2, False, state, &type, &format, &count, &after,
                           &data) == Success &&
        data && format == 32 && count >= 1)
        iconic = reinterpret_cast<const unsigned long*>(data)[0] == IconicState;
    if (data)
        XFree(data);
    return iconic;
}

unsigned long Display::serverTime() {
    // Cleared first, so that the wait ends on a new time stamp and not on one from an earlier
    // call. It stays 0, and is returned so, when no event comes in time.
    d->probeTime = 0;
    // Appending nothing leaves the name as it is, yet the server still sends a PropertyNotify,
    // which carries its current time.
    XChangeProperty(d->dpy, d->probe, XA_WM_NAME, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XFlush(d->dpy);
    waitUntil([&] { return d->probeTime != 0; });
    return d->probeTime;
}

std::vector<unsigned long> Display::pixels(int x, int y, int width, int height) {
    std::vector<unsigned long> found;
    XWindowAttributes screen{};
    // XGetImage fails for a rectangle that reaches past the screen, so the bounds are tested first
    // against the root window's size.
    if (width <= 0 || height <= 0 || x < 0 || y < 0 || !XGetWindowAttributes(d->dpy, d->root, &screen) ||
        x + width > screen.width || y + height > screen.height)
        return found;
    XImage* image = XGetImage(d->dpy, d->root, x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image)
        return found;
    found.reserve(size_t(width) * size_t(height));
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) {
            const unsigned long pixel = XGetPixel(image, column, row);
            // Brings one colour channel to 0..255 whatever the screen's depth: mask and value are
            // shifted down until the mask's lowest bit is set, then scaled. With the mask 0xF800 a
            // channel value of 16 gives 16 * 255 / 31 = 131, and 31 gives 255. An empty mask gives
            // 0.
            const auto part = [&](unsigned long mask) {
                unsigned long value = pixel & mask;
                while (mask && !(mask & 1)) {
                    mask >>= 1;
                    value >>= 1;
                }
                return mask ? value * 255 / mask : 0;
            };
            found.push_back(part(image->red_mask) << 16 | part(image->green_mask) << 8 |
                            part(image->blue_mask));
        }
    XDestroyImage(image);
    return found;
}

std::vector<std::string> Display::startupMessages() const {
    return d->startups;
}

WindowId Display::transientFor(WindowId window) {
    Window parent = 0;
    if (!XGetTransientForHint(d->dpy, window, &parent))
        return 0;
    return parent;
}

std::string Display::title(WindowId window) {
    std::string name = d->text(window, d->wmName);
    // Falls back to the older WM_NAME for windows that set no _NET_WM_NAME.
    if (name.empty())
        name = d->text(window, XA_WM_NAME);
    return name;
}

// Pop-ups bypass the window manager (override-redirect), so they are missing from the client list
// and are looked for among the root window's direct children.
std::vector<WindowId> Display::popups(long pid) {
    std::vector<WindowId> shown;
    Window rootReturn = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d->dpy, d->root, &rootReturn, &parent, &children, &count))
        return shown;
    const Atom type = d->atom("_NET_WM_WINDOW_TYPE");
    const Atom toolTip = d->atom("_NET_WM_WINDOW_TYPE_TOOLTIP");
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(d->dpy, children[i], &attributes) || !attributes.override_redirect ||
            attributes.map_state != IsViewable)
            continue;
        const auto owner = d->longs(children[i], d->pid);
        if (owner.empty() || long(owner[0]) != pid)
            continue;
        bool tip = false;
        // The type property may list several types in order of preference; a tool tip anywhere
        // among them leaves the window out.
        for (unsigned long kind : d->longs(children[i], type))
            tip = tip || kind == toolTip;
        if (!tip)
            shown.push_back(children[i]);
    }
    if (children)
        XFree(children);
    return shown;
}

void Display::watchKeys(WindowId window) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(d->dpy, window, &attributes))
        return;
    // XSelectInput replaces this client's whole mask for the window, so what it selected before is
    // added again. Masks of other clients, the program's own among them, are untouched.
    XSelectInput(d->dpy, window, attributes.your_event_mask | KeyPressMask);
    // The server has the selection in force when this returns, so a key sent next is counted.
    XSync(d->dpy, False);
}

// Only reads the count and takes in no events, so it moves on only within or after a waitUntil().
int Display::keysDeliveredTo(WindowId window) const {
    const auto it = d->keys.find(window);
    return it == d->keys.end() ? 0 : it->second;
}

// The screen -1 means the one the pointer is on. The button goes down and up where the motion put
// the pointer, and XSync returns once the server has processed the requests, not once the program
// has reacted.
void Display::click(int x, int y) {
    XTestFakeMotionEvent(d->dpy, -1, x, y, 0);
    XTestFakeButtonEvent(d->dpy, 1, True, 0);
    XTestFakeButtonEvent(d->dpy, 1, False, 0);
    XSync(d->dpy, False);
}

void Display::doubleClick(int x, int y, int gapMs) {
    XTestFakeMotionEvent(d->dpy, -1, x, y, 0);
    XTestFakeButtonEvent(d->dpy, 1, True, 0);
    XTestFakeButtonEvent(d->dpy, 1, False, 0);
    // The delay belongs to the second press and is counted by the server after the first release,
    // so a slow test process does not stretch the gap.
    XTestFakeButtonEvent(d->dpy, 1, True, static_cast<unsigned long>(gapMs));
    XTestFakeButtonEvent(d->dpy, 1, False, 0);
    XSync(d->dpy, False);
}

void Display::key(const std::string& combination) {
    std::vector<KeySym> keys;
    std::stringstream parts(combination);
    std::string part;
    while (std::getline(parts, part, '+')) {
        if (part == "ctrl")
            keys.push_back(XK_Control_L);
        else if (part == "alt")
            keys.push_back(XK_Alt_L);
        else if (part == "shift")
            keys.push_back(XK_Shift_L);
        else
            keys.push_back(XStringToKeysym(part.c_str()));
    }
    // Keys go down in the order written and come up in reverse: "ctrl+a" is Control down, a down,
    // a up, Control up, so the modifier is held during the whole press of the last key.
    for (KeySym sym : keys)
        d->pressKey(sym, true);
    for (auto it = keys.rbegin(); it != keys.rend(); ++it)
        d->pressKey(*it, false);
    XSync(d->dpy, False);
}

void Display::type(const std::string& text) {
    for (char c : text) {
        const char* name = nullptr;
        std::string single(1, c);
        bool shift = false;
        // XStringToKeysym wants symbol names, and punctuation has names other than the character;
        // a letter or digit is its own name.
        if (c == '-')
            name = "minus";
        else if (c == '/')
            name = "slash";
        else if (c == '.')
            name = "period";
        else if (c == ' ')
            name = "space";
        else if (c >= 'A' && c <= 'Z') {
            shift = true;
            // Changed before c_str() is taken, since `name` points into `single`. A 'Q' becomes
            // Shift down, q down, q up, Shift up.
            single[0] = char(c - 'A' + 'a');
            name = single.c_str();
        } else
            name = single.c_str();
        if (shift)
            d->pressKey(XK_Shift_L, true);
        const KeySym sym = XStringToKeysym(name);
        d->pressKey(sym, true);
        d->pressKey(sym, false);
        if (shift)
            d->pressKey(XK_Shift_L, false);
    }
    XSync(d->dpy, False);
}

// The accessibility tree.

namespace {

// Takes over a string AT-SPI allocated: copies it, then frees it. A null, as a failed call gives,
// becomes an empty string, and g_free accepts null.
std::string takeString(gchar* text) {
    std::string value = text ? text : "";
    g_free(text);
    return value;
}

// A node that gives no state set, for instance because it has gone, counts as not having the
// state.
bool hasState(AtspiAccessible* node, AtspiStateType state) {
    AtspiStateSet* states = atspi_accessible_get_state_set(node);
    if (!states)
        return false;
    const bool has = atspi_state_set_contains(states, state);
    g_object_unref(states);
    return has;
}

std::string nameOf(AtspiAccessible* node) {
    std::string name = takeString(atspi_accessible_get_name(node, nullptr));
    if (name.empty())
        name = takeString(atspi_accessible_get_description(node, nullptr));
    return name;
}

// Copies what the tests need out of a node, so the Element stays valid after the node is released.
// A node without a component interface keeps position and size 0, and one without a text interface
// an empty text.
Element describe(AtspiAccessible* node) {
    Element element;
    element.name = nameOf(node);
    element.role = takeString(atspi_accessible_get_role_name(node, nullptr));
    if (AtspiComponent* component = atspi_accessible_get_component_iface(node)) {
        if (AtspiRect* rect = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr)) {
            element.x = rect->x;
            element.y = rect->y;
            element.width = rect->width;
            element.height = rect->height;
            g_free(rect);
        }
        g_object_unref(component);
    }
    if (AtspiText* text = atspi_accessible_get_text_iface(node)) {
        // The end offset -1 stands for the end of the text.
        element.text = takeString(atspi_text_get_text(text, 0, -1, nullptr));
        g_object_unref(text);
    }
    element.focused = hasState(node, ATSPI_STATE_FOCUSED);
    return element;
}

// Visits the shown elements under `node` depth first; stops when `visit` says so.
bool walk(AtspiAccessible* node, int depth, const std::function<bool(AtspiAccessible*)>& visit) {
    // The bounds of 40 levels here and 2000 children below keep the walk finite on a very deep
    // tree or a very long list.
    if (depth > 40)
        return false;
    const int count = atspi_accessible_get_child_count(node, nullptr);
    for (int i = 0; i < count && i < 2000; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr);
        if (!child)
            continue;
        bool stop = false;
        // A node is visited before its children, and `node` itself is not visited. Where an
        // element is not showing, everything beneath it is skipped too.
        if (hasState(child, ATSPI_STATE_SHOWING))
            stop = visit(child) || walk(child, depth + 1, visit);
        // The reference ends here, so `visit` has to copy what it wants to keep.
        g_object_unref(child);
        if (stop)
            return true;
    }
    return false;
}

} // namespace

struct Accessibility::State {
    long pid = 0;
    AtspiAccessible* app = nullptr;

    // The process's shown windows, newest first (the tree lists them oldest first).
    std::vector<AtspiAccessible*> windows(const std::string& name) {
        std::vector<AtspiAccessible*> shown;
        if (!app)
            return shown;
        const int count = atspi_accessible_get_child_count(app, nullptr);
        for (int i = count - 1; i >= 0; --i) {
            AtspiAccessible* window = atspi_accessible_get_child_at_index(app, i, nullptr);
            if (!window)
                continue;
            if (hasState(window, ATSPI_STATE_SHOWING) && (name.empty() || nameOf(window) == name))
                shown.push_back(window);
            else
                g_object_unref(window);
        }
        return shown;
    }
};

Accessibility::Accessibility(long pid) : d(std::make_unique<State>()) {
    d->pid = pid;
    atspi_init();
}

Accessibility::~Accessibility() {
    if (d->app)
        g_object_unref(d->app);
}

bool Accessibility::found() {
    // Once found, the node is kept for the life of this object and not looked up again. Until then
    // each call searches the desktop's applications anew, so it can be asked repeatedly while the
    // program starts.
    if (d->app)
        return true;
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (!desktop)
        return false;
    const int count = atspi_accessible_get_child_count(desktop, nullptr);
    for (int i = 0; i < count && !d->app; ++i) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (!app)
            continue;
        if (long(atspi_accessible_get_process_id(app, nullptr)) == d->pid) {
            // Asked afresh each time: the test runs no loop that would keep a cache up to date.
            atspi_accessible_set_cache_mask(app, ATSPI_CACHE_NONE);
            // The reference from the child lookup passes to the state and is released in the
            // destructor.
            d->app = app;
        } else {
            g_object_unref(app);
        }
    }
    g_object_unref(desktop);
    return d->app != nullptr;
}

std::optional<Element> Accessibility::firstShown(const std::string& window,
                                                 const std::function<bool(AtspiAccessible*)>& matches) {
    if (!found())
        return std::nullopt;
    std::optional<Element> result;
    for (AtspiAccessible* top : d->windows(window)) {
        // After a match the loop goes on only to release the remaining windows.
        if (!result)
            walk(top, 0, [&](AtspiAccessible* node) {
                if (!matches(node))
                    return false;
                result = describe(node);
                return true;
            });
        g_object_unref(top);
    }
    return result;
}

std::optional<Element> Accessibility::find(const std::string& name, const std::string& role,
                                           const std::string& window) {
    return firstShown(window, [&](AtspiAccessible* node) {
        // The name is compared first, so the role is asked over the bus only for nodes whose name
        // fits. An empty name finds an element that has neither name nor description.
        return nameOf(node) == name &&
               (role.empty() || takeString(atspi_accessible_get_role_name(node, nullptr)) == role);
    });
}

std::optional<Element> Accessibility::findStartingWith(const std::string& start, const std::string& window) {
    // Searching backwards from position 0 can match only at the start, so this is a test for a
    // prefix.
    return firstShown(window, [&](AtspiAccessible* node) { return nameOf(node).rfind(start, 0) == 0; });
}

std::optional<Element> Accessibility::focused(const std::string& window) {
    if (!found())
        return std::nullopt;
    // A widget whose focus goes to another (its focus proxy) says it has the focus too, as does
    // every widget between them: the element that holds it is the innermost one that says so.
    std::optional<Element> result;
    // Keeps the node, then searches beneath it with the same function, so a focused descendant
    // overwrites the result. With a field and the text inside it both focused, the field is stored
    // first and the text replaces it. Returning true then stops the outer walk.
    const std::function<bool(AtspiAccessible*)> inner = [&](AtspiAccessible* node) {
        if (!hasState(node, ATSPI_STATE_FOCUSED))
            return false;
        result = describe(node);
        walk(node, 0, inner);
        return true;
    };
    for (AtspiAccessible* top : d->windows(window)) {
        if (!result)
            walk(top, 0, inner);
        g_object_unref(top);
    }
    return result;
}

std::optional<Element> Accessibility::fieldBeside(const std::string& label, const std::string& window) {
    const std::optional<Element> caption = find(label, {}, window);
    if (!caption)
        return std::nullopt;
    std::optional<Element> result;
    for (AtspiAccessible* top : d->windows(window)) {
        walk(top, 0, [&](AtspiAccessible* node) {
            const std::string role = takeString(atspi_accessible_get_role_name(node, nullptr));
            if (role != "text" && role != "spin button" && role != "date editor")
                return false;
            const Element field = describe(node);
            // The field has to span the caption's middle line and begin at or after its right
            // edge. A caption at (10, 100) of 80 by 20 has its middle at 110, so a field from y 98
            // to 122 at x 95 fits, and one at x 60 does not.
            const int middle = caption->centreY();
            if (middle < field.y || middle > field.y + field.height || field.x < caption->x + caption->width)
                return false;
            // Of several fields on the line the leftmost wins, which is the one nearest the
            // caption. The visitor returns false throughout, so that the walk sees all of the
            // window's fields before one is settled on.
            if (!result || field.x < result->x)
                result = field;
            return false;
        });
        g_object_unref(top);
        if (result)
            break;
    }
    return result;
}

std::vector<std::string> Accessibility::windows() {
    std::vector<std::string> names;
    if (!found())
        return names;
    for (AtspiAccessible* top : d->windows({})) {
        names.push_back(nameOf(top));
        g_object_unref(top);
    }
    return names;
}

} // namespace desktop
