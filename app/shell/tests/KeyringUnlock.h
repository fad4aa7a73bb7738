#pragma once

#include <string>

namespace xq::test {

// Unlocks a GNOME Keyring collection on the session bus with its password, as its owner typing
// the password into the unlock prompt does, without the prompt. True when it was unlocked.
bool unlockWithPassword(const std::string& collectionPath, const std::string& password);

} // namespace xq::test
