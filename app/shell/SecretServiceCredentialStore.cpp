// libsecret pulls in GLib, whose headers use names that Qt defines as macros (signals, slots):
// this file stays free of Qt.
#include "SecretServiceCredentialStore.h"

#include "XQCredentialStore.h"
#include "XQText.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <libsecret/secret.h>
#include <memory>
#include <string_view>

namespace xq {

namespace {

const SecretSchema* credentialSchema() {
    static const SecretSchema schema = {
        "org.xqwootest.Credential",
        SECRET_SCHEMA_NONE,
        {
            {"shop-id", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"kind", SECRET_SCHEMA_ATTRIBUTE_STRING},
            // The shop a bound secret is for (XQCredentialStore::Binding); an item written before
            // secrets were bound has neither.
            {"server-url", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"consumer-key", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &schema;
}

// One line on standard output for a failed call; the message names the failure, never a secret.
void report(const char* what, GError* error) {
    if (!error)
        return;
    std::printf("Secret Service: %s failed: %s\n", what,
                error->message ? xq::boundedForLog(error->message).c_str() : "unknown error");
    std::fflush(stdout);
    g_error_free(error);
}

// The label an item of the shop's secret shows in the keyring's own window.
std::string itemLabel(const std::string& shopId, XQCredentialStore::Kind kind) {
    using Kind = XQCredentialStore::Kind;
    return kind == Kind::RecordStorePassword
               ? "XQWooTest record store password for " + shopId
               : std::string(kind == Kind::ConsumerSecret ? "WooCommerce consumer secret"
                                                          : "WordPress application password") +
                     " of shop " + shopId;
}

// The items under the id and kind written before secrets were bound (no "server-url"), each
// handed to `each` until it says to stop.
template <class Each>
void forUnboundItems(const std::string& shopId, XQCredentialStore::Kind kind, Each each) {
    GError* error = nullptr;
    GList* items = secret_password_search_sync(
        credentialSchema(), SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK), nullptr, &error,
        "shop-id", shopId.c_str(), "kind", credentialKindName(kind), nullptr);
    report("search", error);
    for (GList* at = items; at; at = at->next) {
        auto* item = SECRET_RETRIEVABLE(at->data);
        GHashTable* attributes = secret_retrievable_get_attributes(item);
        const bool bound = attributes && g_hash_table_contains(attributes, "server-url");
        if (attributes)
            g_hash_table_unref(attributes);
        if (!bound && !each(item))
            break;
    }
    g_list_free_full(items, g_object_unref);
}

// Deletes the items under the id and kind written before secrets were bound.
void clearUnbound(const std::string& shopId, XQCredentialStore::Kind kind) {
    forUnboundItems(shopId, kind, [](SecretRetrievable* item) {
        if (SECRET_IS_ITEM(item)) {
            GError* error = nullptr;
            secret_item_delete_sync(SECRET_ITEM(item), nullptr, &error);
            report("clear", error);
        }
        return true;
    });
}

// The Secret Service's synchronous calls; they may block while the service prompts, unlocks or
// hangs.
class SecretServiceCalls final : public XQCredentialCalls {
public:
    SecretServiceCalls(std::string collection, std::chrono::milliseconds probeTimeout)
        : m_collection(std::move(collection)), m_probeTimeout(probeTimeout) {}

    std::optional<std::string> lookup(const std::string& shopId, Kind kind) override {
        GError* error = nullptr;
        gchar* value = secret_password_lookup_sync(credentialSchema(), nullptr, &error, "shop-id",
                                                   shopId.c_str(), "kind", credentialKindName(kind), nullptr);
        report("lookup", error);
        if (!value)
            return std::nullopt;
        std::string result(value);
        secret_password_free(value); // wipes the copy libsecret handed out
        return result;
    }

    bool store(const std::string& shopId, Kind kind, const std::string& value) override {
        const std::string label = itemLabel(shopId, kind);
        GError* error = nullptr;
        const gboolean stored = secret_password_store_sync(
            credentialSchema(), m_collection.empty() ? SECRET_COLLECTION_DEFAULT : m_collection.c_str(),
            label.c_str(), value.c_str(), nullptr, &error, "shop-id", shopId.c_str(), "kind",
            credentialKindName(kind), nullptr);
        report("store", error);
        return stored;
    }

    bool clear(const std::string& shopId, Kind kind) override {
        GError* error = nullptr;
        // FALSE without an error only says there was nothing to remove.
        secret_password_clear_sync(credentialSchema(), nullptr, &error, "shop-id", shopId.c_str(), "kind",
                                   credentialKindName(kind), nullptr);
        const bool ok = error == nullptr;
        report("clear", error);
        return ok;
    }

    std::optional<XQCredentialStore::Found> lookupBound(const BoundKey& key) override {
        GError* error = nullptr;
        gchar* value = secret_password_lookup_sync(credentialSchema(), nullptr, &error, "shop-id",
                                                   key.shopId.c_str(), "kind", credentialKindName(key.kind),
                                                   "server-url", key.binding.address.c_str(), "consumer-key",
                                                   key.binding.consumerKey.c_str(), nullptr);
        report("lookup", error);
        if (value) {
            XQCredentialStore::Found found{value, false};
            secret_password_free(value);
            return found;
        }
        // Written before secrets were bound: taken for the shop that holds the id now.
        std::optional<XQCredentialStore::Found> found;
        forUnboundItems(key.shopId, key.kind, [&](SecretRetrievable* item) {
            GError* failed = nullptr;
            SecretValue* secret = secret_retrievable_retrieve_secret_sync(item, nullptr, &failed);
            report("lookup", failed);
            if (!secret)
                return true;
            if (const gchar* text = secret_value_get_text(secret))
                found = XQCredentialStore::Found{text, true};
            secret_value_unref(secret);
            return !found;
        });
        return found;
    }

    bool storeBound(const BoundKey& key, const std::string& value) override {
        const std::string label = itemLabel(key.shopId, key.kind);
        GError* error = nullptr;
        const gboolean stored = secret_password_store_sync(
            credentialSchema(), m_collection.empty() ? SECRET_COLLECTION_DEFAULT : m_collection.c_str(),
            label.c_str(), value.c_str(), nullptr, &error, "shop-id", key.shopId.c_str(), "kind",
            credentialKindName(key.kind), "server-url", key.binding.address.c_str(), "consumer-key",
            key.binding.consumerKey.c_str(), nullptr);
        report("store", error);
        // The same secret written before secrets were bound goes: it is this shop's, kept now bound.
        if (stored)
            clearUnbound(key.shopId, key.kind);
        return stored;
    }

    bool clearBound(const BoundKey& key) override {
        GError* error = nullptr;
        // FALSE without an error says there was nothing to remove, unless the collection is locked:
        // the prompt that would have unlocked it was dismissed, and whatever it holds stays.
        const gboolean removed = secret_password_clear_sync(
            credentialSchema(), nullptr, &error, "shop-id", key.shopId.c_str(), "kind",
            credentialKindName(key.kind), "server-url", key.binding.address.c_str(), "consumer-key",
            key.binding.consumerKey.c_str(), nullptr);
        const bool ok = error == nullptr && (removed || !closedToLookups());
        report("clear", error);
        if (ok)
            clearUnbound(key.shopId, key.kind);
        return ok;
    }

    // A store into the collection fails without an error of the service's own when the collection
    // is locked, or not made yet, and the person dismissed the prompt that would have unlocked or
    // made it.
    bool closedToStores() override {
        bool closed = false;
        withCollection([&](SecretService*, SecretCollection* collection) {
            closed = !collection || secret_collection_get_locked(collection);
        });
        return closed;
    }

    // A lookup in a locked collection finds nothing once its unlock prompt was dismissed.
    bool closedToLookups() override {
        bool locked = false;
        withCollection([&](SecretService*, SecretCollection* collection) {
            locked = collection && secret_collection_get_locked(collection);
        });
        return locked;
    }

    // A locked collection would put up its prompt at every lookup of its items: it is unlocked
    // here once, for them all. A service that does not answer the probe in time, or a prompt
    // dismissed, leaves the keyring not opened: it is asked again when the user asks.
    bool open() override {
        std::string why;
        if (m_probeTimeout > std::chrono::milliseconds::zero() &&
            !SecretServiceCredentialStore::probe(m_probeTimeout, &why)) {
            std::printf("No Secret Service answered: shop credentials are kept for this run only (%s)\n",
                        xq::boundedForLog(why).c_str());
            std::fflush(stdout);
            return false;
        }
        bool ready = true;
        // A service that cannot be reached or searched is left to each call, which says why it fails.
        withCollection([&](SecretService* service, SecretCollection* collection) {
            if (!collection || !secret_collection_get_locked(collection))
                return;
            GError* error = nullptr;
            GList* locked = g_list_append(nullptr, collection);
            GList* unlocked = nullptr;
            secret_service_unlock_sync(service, locked, nullptr, &unlocked, &error);
            report("unlock", error);
            ready = unlocked != nullptr;
            if (!ready) {
                std::printf(
                    "Secret Service: the keyring was not unlocked; shop credentials are kept for this run "
                    "only\n");
                std::fflush(stdout);
            }
            g_list_free_full(unlocked, g_object_unref);
            g_list_free(locked);
        });
        return ready;
    }

private:
    // Calls `use` with the service and the collection the secrets go to (none when it is not made
    // yet); not when the service cannot be reached or searched, which is reported.
    template <typename Use> void withCollection(Use use) {
        GError* error = nullptr;
        SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
        if (!service) {
            report("connect", error);
            return;
        }
        const char* alias = m_collection.empty() ? SECRET_COLLECTION_DEFAULT : m_collection.c_str();
        SecretCollection* collection =
            secret_collection_for_alias_sync(service, alias, SECRET_COLLECTION_NONE, nullptr, &error);
        if (error)
            report("find the collection", error);
        else
            use(service, collection);
        if (collection)
            g_object_unref(collection);
        g_object_unref(service);
    }

    std::string m_collection;
    std::chrono::milliseconds m_probeTimeout;
};

} // namespace

SecretServiceCredentialStore::SecretServiceCredentialStore(std::string collection,
                                                           std::chrono::milliseconds probeTimeout)
    : XQQueuedCredentialStore(std::make_shared<SecretServiceCalls>(collection, probeTimeout), true),
      m_collection(std::move(collection)) {}

std::string SecretServiceCredentialStore::collectionFromEnvironment() {
    const char* wanted = std::getenv("XQ_SECRET_COLLECTION");
    if (wanted && std::string(wanted) == SECRET_COLLECTION_SESSION)
        return SECRET_COLLECTION_SESSION;
    return {};
}

bool SecretServiceCredentialStore::sessionBusConfigured() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address)
        return std::string_view(address) != noSessionBus;
    const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
    std::error_code ignored;
    return runtimeDir && *runtimeDir &&
           std::filesystem::exists(std::filesystem::path(runtimeDir) / "bus", ignored);
}

void SecretServiceCredentialStore::keepAnyBusFromBeingLaunched() {
    if (!sessionBusConfigured())
        ::setenv("DBUS_SESSION_BUS_ADDRESS", noSessionBus, 1);
}

bool SecretServiceCredentialStore::probe(std::chrono::milliseconds timeout, std::string* why) {
    GCancellable* cancellable = g_cancellable_new();
    g_object_ref(cancellable); // one reference for the probe's thread, one for this side
    // The error's message, shared with the probe's thread, which may outlive this call: it is
    // written before the answer is handed over, and read here only once the answer came.
    auto failure = std::make_shared<std::string>();
    bool inTime = false;
    const bool answered = detail::probeWithin(
        [cancellable, failure] {
            // A search for an item that cannot exist: it needs a working service, prompts for
            // nothing and changes nothing.
            GError* error = nullptr;
            gchar* value = secret_password_lookup_sync(credentialSchema(), cancellable, &error, "shop-id", "",
                                                       "kind", "probe", nullptr);
            const bool ok = error == nullptr;
            if (value)
                secret_password_free(value);
            if (error) {
                try {
                    *failure = error->message ? error->message : "unknown error";
                } catch (...) {
                    // Memory ran out: the failure goes without its reason.
                }
                g_error_free(error);
            }
            g_object_unref(cancellable);
            return ok;
        },
        [cancellable] { g_cancellable_cancel(cancellable); }, timeout, &inTime);
    if (!answered && why)
        *why = inTime ? *failure : "no answer within " + std::to_string(timeout.count()) + " ms";
    g_object_unref(cancellable);
    return answered;
}

} // namespace xq
