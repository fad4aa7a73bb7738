#pragma once

// Drives a program on a real X display from outside, as a person's hands do: the pointer and the
// keys go through the X server (the XTest extension), what happened is read back from the X
// server (the window manager's active window and client list) and from the program's
// accessibility tree (AT-SPI: where a button is, what a field holds). No X or AT-SPI header is
// included here, so that their macros stay out of the tests: AT-SPI's node is only named.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _AtspiAccessible AtspiAccessible;

namespace desktop {

using WindowId = unsigned long;

class Display {
public:
    // Opens $DISPLAY; ok() tells whether it could.
    Display();
    ~Display();
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;
    bool ok() const;

    // Waits until `done` holds. It is asked again at each event the X server sends the test (a
    // property of the root window changed, a window mapped, unmapped or gone, a key delivered to a
    // watched window) and, for what the X server does not announce, after 100 ms without one; for
    // at most `timeoutMs` (what a loaded machine needs, so that a fault fails soon).
    bool waitUntil(const std::function<bool()>& done, int timeoutMs = 15000);
    // Waits until the window manager names itself on the root window.
    bool waitForWindowManager();
    // Waits until the window manager has handled everything the test sent before: it asks the
    // window manager for a window's frame extents and waits for its answer.
    bool syncWithWindowManager();

    // The window manager's active window (_NET_ACTIVE_WINDOW); 0 when none.
    WindowId activeWindow();
    // The windows the window manager manages for process `pid`, oldest first.
    std::vector<WindowId> clientWindows(long pid);
    // Every window the window manager manages, oldest first.
    std::vector<WindowId> clientWindows();
    // The window `window` is a transient of (a dialog's parent); 0 when none.
    WindowId transientFor(WindowId window);
    std::string title(WindowId window);

    // Opens a window of the test's own, as another program's, titled `title`; 0 when it could
    // not. It goes with the display.
    WindowId openWindow(const std::string& title);
    // Clicks the middle of `window` as it stands on the screen.
    void clickWindow(WindowId window);
    // Asks the window manager to minimize `window` (to iconify it) or to close it, as its
    // title bar's buttons would.
    void minimize(WindowId window);
    void close(WindowId window);
    // Whether `window` is minimized: its WM_STATE says IconicState.
    bool minimized(WindowId window);

    // The X server's time now (after everything the test sent before).
    unsigned long serverTime();
    // The startup notification messages ("remove: ID=...") programs sent to the root window since
    // the display opened, oldest first.
    std::vector<std::string> startupMessages() const;

    // The colours of the screen's pixels in the rectangle at (x, y), `width` by `height`, row by
    // row, as 0xRRGGBB; empty when the rectangle is not wholly on the screen.
    std::vector<unsigned long> pixels(int x, int y, int width, int height);

    // The pop-ups process `pid` shows (a calendar, a menu), tool tips left out.
    std::vector<WindowId> popups(long pid);

    // Counts the key presses the X server delivers to `window` from now on.
    void watchKeys(WindowId window);
    int keysDeliveredTo(WindowId window) const;

    // The pointer and the keys. `gapMs` is the time between the two clicks of a double click, kept
    // by the X server.
    void click(int x, int y);
    void doubleClick(int x, int y, int gapMs);
    // A key by its X name ("Escape", "Return", "a"), with modifiers ("ctrl+a", "alt+Down").
    void key(const std::string& combination);
    // Letters, digits, '-', '/', '.' and blanks.
    void type(const std::string& text);

    struct State;

private:
    std::unique_ptr<State> d;
};

// What the accessibility tree says of one element.
struct Element {
    std::string name;
    std::string role; // AT-SPI's role name: "push button", "text", "dialog", "page tab"...
    int x = 0, y = 0, width = 0, height = 0; // on the screen
    std::string text;                        // a text element's text
    bool focused = false;

    int centreX() const { return x + width / 2; }
    int centreY() const { return y + height / 2; }
};

// The accessibility tree of one process, over the AT-SPI bus of the session.
class Accessibility {
public:
    explicit Accessibility(long pid);
    ~Accessibility();
    Accessibility(const Accessibility&) = delete;
    Accessibility& operator=(const Accessibility&) = delete;

    // Whether the process has shown its tree yet.
    bool found();
    // The first shown element whose name (its description when it has no name) is `name`, with
    // the role `role` (any with an empty one), within the shown window whose name is `window`
    // (any with an empty one), taking the windows from the newest.
    std::optional<Element> find(const std::string& name, const std::string& role = {},
                                const std::string& window = {});
    // The first shown element whose name begins with `start`, within the shown window named
    // `window` (any), taking the windows from the newest.
    std::optional<Element> findStartingWith(const std::string& start, const std::string& window = {});
    // The element that holds the keyboard focus within the shown window named `window` (any).
    std::optional<Element> focused(const std::string& window = {});
    // The field (a text or a spin box) to the right of the shown element named `label` on its
    // line, within the shown window named `window` (any).
    std::optional<Element> fieldBeside(const std::string& label, const std::string& window = {});
    // The names of the process's shown windows, newest first.
    std::vector<std::string> windows();

    struct State;

private:
    // The first shown element that `matches`, within the shown window named `window` (any),
    // taking the windows from the newest.
    std::optional<Element> firstShown(const std::string& window,
                                      const std::function<bool(AtspiAccessible*)>& matches);

    std::unique_ptr<State> d;
};

} // namespace desktop
