// GLib's headers use names that Qt defines as macros (signals): this file stays free of Qt.
#include "KeyringUnlock.h"

#include <cstdlib>
#include <gio/gio.h>

namespace xq::test {

// Unlocks the collection without a prompt: it opens a session on the service, then hands over the
// password as a secret of that session. True only when the unlock call is answered without an
// error.
bool unlockWithPassword(const std::string& collectionPath, const std::string& password) {
    GError* error = nullptr;
    // A connection of its own: the session opened below belongs to it, and ends with it.
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    // Both flags are needed: the client side of the authentication, and the Hello that a message
    // bus expects before other calls.
    GDBusConnection* bus = address ? g_dbus_connection_new_for_address_sync(
                                         address,
                                         GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                         nullptr, nullptr, &error)
                                   : nullptr;
    g_free(address);
    bool unlocked = false;
    // A "plain" session agrees on no key, so its input is an empty string and the password's bytes
    // go as they are.
    GVariant* opened =
        bus ? g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                                          "org.freedesktop.Secret.Service", "OpenSession",
                                          g_variant_new("(sv)", "plain", g_variant_new_string("")),
                                          G_VARIANT_TYPE("(vo)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error)
            : nullptr;
    if (opened) {
        const gchar* session = nullptr;
        GVariant* output = nullptr;
        // The & borrows the path from the reply, so the reply must stay until the last use of
        // session; output is a reference to release.
        g_variant_get(opened, "(v&o)", &output, &session);
        // Starts floating and is taken over by the call's parameters, so it is not released here.
        GVariant* secret =
            g_variant_new("(o@ay@ays)", session, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
                          g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password.data(), password.size(), 1),
                          "text/plain");
        GVariant* answer = g_dbus_connection_call_sync(
            bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
            "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
            g_variant_new("(o@(oayays))", collectionPath.c_str(), secret), nullptr, G_DBUS_CALL_FLAGS_NONE,
            -1, nullptr, &error);
        unlocked = answer != nullptr;
        if (answer)
            g_variant_unref(answer);
        g_variant_unref(output);
        g_variant_unref(opened);
    }
    // Each call is made only if the one before succeeded, so at most one error is ever set.
    if (error)
        g_error_free(error);
    if (bus) {
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
    }
    return unlocked;
}

bool lockLoginKeyring() {
    return std::system("gdbus call --session --dest org.freedesktop.secrets --object-path "
                       "/org/freedesktop/secrets --method org.freedesktop.Secret.Service.Lock "
                       "\"['/org/freedesktop/secrets/collection/login']\" >/dev/null") == 0;
}

// GIO's shared session connection ends the process by default when its bus closes. The flag stays
// on that shared object after this reference is dropped, so call this while the bus still runs.
void keepTheProcessWhenTheSessionBusEnds() {
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
        g_dbus_connection_set_exit_on_close(bus, FALSE);
        g_object_unref(bus);
    }
}

} // namespace xq::test
