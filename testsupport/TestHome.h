#pragma once

#include <string>
#include <sys/types.h>

namespace xq::test {

// Gives a test program a home of its own, so that no test reads or writes the user's folders:
// a fresh folder under $TMPDIR (or /tmp) becomes HOME, with XDG_CONFIG_HOME, XDG_DATA_HOME,
// XDG_CACHE_HOME and XDG_STATE_HOME inside it and a private XDG_RUNTIME_DIR beside it. The
// session bus address (DBUS_SESSION_BUS_ADDRESS) is left as it is, so that the private bus of
// scripts/with-services still answers; without one, no bus of the user's is found either.
// Every test main makes one before anything else runs and removes it at the end. A process the
// program starts inherits it (a death test's child process uses its parent's home).
class TemporaryHome {
public:
    TemporaryHome();
    ~TemporaryHome();
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    // The folder that holds the home and the runtime folder; empty when none could be made.
    const std::string& root() const { return m_root; }

    // Removes the folder now, as the end of the program would (for a program that ends at once).
    void remove();

private:
    std::string m_root;
    pid_t m_owner = 0; // only the process that made the folder removes it
};

} // namespace xq::test
