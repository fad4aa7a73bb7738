#pragma once

#include <string>

namespace xq::test {

// Unlocks a GNOME Keyring collection on the session bus with its password, as its owner typing
// the password into the unlock prompt does, without the prompt. True when it was unlocked.
bool unlockWithPassword(const std::string& collectionPath, const std::string& password);

// The login keyring's collection, which locked-keyring-session makes with a password.
inline constexpr const char* loginCollection = "/org/freedesktop/secrets/collection/login";
// Locks the login keyring on the session bus, as its owner locking it does. True when it was.
bool lockLoginKeyring();

// The process's session bus connection (GDBus's, which libsecret shares) no longer ends the process
// when the bus goes away, as it does by default: for a test that ends a bus of its own before it ends.
void keepTheProcessWhenTheSessionBusEnds();

} // namespace xq::test
