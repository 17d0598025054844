// libsecret (through GLib) comes before any Qt header: Qt's keyword macros clash with GLib's
// member names.
#include <libsecret/secret.h>

#include "platform/keychain/Keychain.h"

#include <QByteArray>

namespace platform {

namespace {

// Searches, stores and clears all use this one schema. With SECRET_SCHEMA_NONE its name takes part
// in the matching, so changing the name, or the attribute "key", would leave items stored earlier
// unfound. It is static because callers keep only a pointer to it.
const SecretSchema* schema()
{
    static const SecretSchema s = [] {
        SecretSchema x{};
        x.name = "cc.varnok.glimra.Secret";
        x.flags = SECRET_SCHEMA_NONE;
        x.attributes[0] = {"key", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return x;
    }();
    return &s;
}

// One for every call: cancelled once, at quit, it ends the call waiting now and makes each later
// one return at once.
GCancellable* cancellable()
{
    static GCancellable* const c = g_cancellable_new();
    return c;
}

// Takes ownership of the error and frees it, so a caller must not touch it afterwards. Null means
// success.
int statusOf(GError* error)
{
    if (!error)
        return keychain::kSuccess;
    // The fallback for errors that none of the tests below recognise.
    int status = keychain::kAuthFailed;
    // The order matters: cancellation is itself a G_IO_ERROR and denied access a G_DBUS_ERROR, so
    // both must be tested before the last branch, which turns the rest of those two domains into
    // kNotAvailable.
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
        status = keychain::kUserCanceled;
    else if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_NO_SUCH_OBJECT)
        status = keychain::kItemNotFound;
    else if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED)
             || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_AUTH_FAILED))
        status = keychain::kAuthFailed;
    else if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED)
        status = keychain::kLocked;
    else if (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR)
        status = keychain::kNotAvailable;
    g_error_free(error);
    return status;
}

// Owned GLib references, released at scope end.
struct ServiceRef {
    SecretService* p = nullptr;
    ~ServiceRef() { if (p) g_object_unref(p); }
};

struct Attributes {
    // Values are freed with the table, keys are not: the one key is a string literal, while its
    // value is a copy made by g_strdup.
    GHashTable* table = g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, g_free);
    explicit Attributes(const QByteArray& key) { g_hash_table_insert(table, const_cast<char*>("key"), g_strdup(key.constData())); }
    ~Attributes() { g_hash_table_unref(table); }
};

// On success the reference belongs to the ServiceRef, which drops it on every way out of the
// caller. A session is opened here because secrets travel through one.
int openService(ServiceRef& service)
{
    GError* error = nullptr;
    service.p = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancellable(), &error);
    if (!service.p) {
        const int status = statusOf(error);
        // Without a service the result must not read as success, even if no error was set, since
        // callers go on to use the pointer.
        return status == keychain::kSuccess ? keychain::kNotAvailable : status;
    }
    return statusOf(error);
}

// Unlocks the objects (items or collections); a prompt the user dismissed unlocks nothing.
int unlock(SecretService* service, GList* objects)
{
    // Receives new references to what was unlocked; only the count matters here, so they are
    // released at once. Freeing an empty list does nothing.
    GList* unlocked = nullptr;
    GError* error = nullptr;
    const gint count = secret_service_unlock_sync(service, objects, cancellable(), &unlocked, &error);
    g_list_free_full(unlocked, g_object_unref);
    if (error)
        return statusOf(error);
    // No error but a count of zero is how a dismissed prompt shows. The objects passed in must
    // therefore be locked and the list not empty, or there would be nothing to count.
    return count > 0 ? keychain::kSuccess : keychain::kUserCanceled;
}

// Every item under the key, locked ones included, or the search's error.
int searchAll(SecretService* service, const QString& key, GList** items)
{
    // The search asks for neither unlocking nor the secrets, so it shows no prompt, and a reader
    // must load the secret itself. On success the caller owns the list and its items; a null list
    // then means no match. On failure the list is null and there is nothing to free.
    Attributes attributes(key.toUtf8());
    GError* error = nullptr;
    *items = secret_service_search_sync(service, schema(), attributes.table, SECRET_SEARCH_ALL, cancellable(), &error);
    if (error) {
        g_list_free_full(*items, g_object_unref);
        *items = nullptr;
        return statusOf(error);
    }
    return keychain::kSuccess;
}

// The default collection (nullptr when there is none), or the lookup's error.
int defaultCollection(SecretService* service, SecretCollection** collection)
{
    // Asks for the collection without its items, as only its existence and lock state are used.
    // The caller owns the reference returned.
    GError* error = nullptr;
    *collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
                                                   cancellable(), &error);
    if (error) {
        if (*collection)
            g_object_unref(*collection);
        *collection = nullptr;
        return statusOf(error);
    }
    return keychain::kSuccess;
}

} // namespace

} // namespace platform

// The entry points of the keyring module, which the program loads at its first keychain call
// (SecretServiceKeychain.cpp): starting the program loads neither libsecret nor GIO. Each is one
// call of the service; what they make up (read, store, add) is decided there. Keys come whole,
// namespace included.
extern "C" {

__attribute__((visibility("default"))) int glimra_keyring_search(const QString& key, bool* unlocked, bool* locked)
{
    using namespace platform;
    *unlocked = *locked = false;
    ServiceRef service;
    if (int status = openService(service); status != keychain::kSuccess)
        return status;
    GList* items = nullptr;
    const int status = searchAll(service.p, key, &items);
    // Each item sets one of the two flags, so two matches, one open and one locked, leave both
    // true. After a failed search the list is null and both stay false.
    for (GList* i = items; i; i = i->next)
        (secret_item_get_locked(static_cast<SecretItem*>(i->data)) ? *locked : *unlocked) = true;
    g_list_free_full(items, g_object_unref);
    return status;
}

__attribute__((visibility("default"))) int glimra_keyring_unlock_items(const QString& key)
{
    using namespace platform;
    ServiceRef service;
    if (int status = openService(service); status != keychain::kSuccess)
        return status;
    GList* items = nullptr;
    int status = searchAll(service.p, key, &items);
    // Borrows the item pointers from the first list, so only its links are freed below; the
    // references go with the first list, which must outlive the unlock.
    GList* locked = nullptr;
    for (GList* i = items; i; i = i->next)
        if (secret_item_get_locked(static_cast<SecretItem*>(i->data)))
            locked = g_list_append(locked, i->data);
    // With nothing locked this stays a success and no prompt appears; unlocking an empty list
    // would count zero and look like a dismissal.
    if (status == keychain::kSuccess && locked)
        status = unlock(service.p, locked);
    g_list_free(locked);
    g_list_free_full(items, g_object_unref);
    return status;
}

__attribute__((visibility("default"))) int glimra_keyring_default_collection(bool* exists, bool* locked)
{
    using namespace platform;
    *exists = *locked = false;
    ServiceRef service;
    if (int status = openService(service); status != keychain::kSuccess)
        return status;
    SecretCollection* collection = nullptr;
    const int status = defaultCollection(service.p, &collection);
    // Having no default collection is not an error: the status is success and exists stays false.
    if (collection) {
        *exists = true;
        *locked = secret_collection_get_locked(collection);
        g_object_unref(collection);
    }
    return status;
}

__attribute__((visibility("default"))) int glimra_keyring_unlock_default()
{
    using namespace platform;
    ServiceRef service;
    if (int status = openService(service); status != keychain::kSuccess)
        return status;
    SecretCollection* collection = nullptr;
    int status = defaultCollection(service.p, &collection);
    if (collection) {
        // Holds the collection without a reference of its own, so the links are freed first and
        // the collection released once, separately.
        GList* objects = g_list_append(nullptr, collection);
        // An open collection is left alone and reported as success, without a prompt.
        if (status == keychain::kSuccess && secret_collection_get_locked(collection))
            status = unlock(service.p, objects);
        g_list_free(objects);
        g_object_unref(collection);
    }
    return status;
}

// Returns a C++ type under a C name, so the program and the module must be built with the same
// definition of Read.
__attribute__((visibility("default"))) platform::KeychainBackend::Read glimra_keyring_read(const QString& key)
{
    using namespace platform;
    ServiceRef service;
    if (int status = openService(service); status != keychain::kSuccess)
        return {std::nullopt, status};
    GList* items = nullptr;
    // An early return leaks nothing, as a failed search leaves no list behind.
    if (int status = searchAll(service.p, key, &items); status != keychain::kSuccess)
        return {std::nullopt, status};
    // Takes the first open item and passes over locked ones, whose secrets cannot be loaded.
    SecretItem* item = nullptr;
    for (GList* i = items; i && !item; i = i->next)
        if (!secret_item_get_locked(static_cast<SecretItem*>(i->data)))
            item = static_cast<SecretItem*>(i->data);
    // The answer if no open item was found: matches that are all locked give kLocked, no match at
    // all gives kItemNotFound.
    KeychainBackend::Read read{std::nullopt, items ? keychain::kLocked : keychain::kItemNotFound};
    GError* error = nullptr;
    if (item) {
        read.status = keychain::kSuccess;
        // The search brought no secrets, so this one is fetched now, which can fail or be
        // cancelled by itself.
        if (!secret_item_load_secret_sync(item, cancellable(), &error))
            read.status = error ? statusOf(error) : keychain::kAuthFailed;
    }
    if (item && read.status == keychain::kSuccess) {
        if (SecretValue* value = secret_item_get_secret(item)) {
            gsize length = 0;
            const gchar* bytes = secret_value_get(value, &length);
            // Uses the length given rather than a terminating zero, so a text with a zero
            // character inside comes back whole.
            read.value = QString::fromUtf8(bytes, static_cast<qsizetype>(length));
            secret_value_unref(value);
        } else {
            read.status = keychain::kAuthFailed;
        }
    }
    // Released only now, because the chosen item is borrowed from this list.
    g_list_free_full(items, g_object_unref);
    return read;
}

__attribute__((visibility("default"))) int glimra_keyring_store(const QString& fullKey, const QString& value)
{
    using namespace platform;
    ServiceRef service;
    if (int status = openService(service); status != keychain::kSuccess)
        return status;
    const QByteArray key = fullKey.toUtf8();
    const QByteArray text = value.toUtf8();
    Attributes attributes(key);
    // The length counts UTF-8 bytes, not characters: "é" is one character in the QString but two
    // bytes here.
    SecretValue* secret = secret_value_new(text.constData(), text.size(), "text/plain");
    // For display in keyring tools; lookups go by the attributes, not by the label.
    const QByteArray label = "Glimra: " + key;
    GError* error = nullptr;
    const gboolean stored = secret_service_store_sync(service.p, schema(), attributes.table, SECRET_COLLECTION_DEFAULT,
                                                      label.constData(), secret, cancellable(), &error);
    secret_value_unref(secret);
    // A refusal without an error still has to be reported as a failure, and statusOf(nullptr)
    // would say success.
    if (!stored)
        return error ? statusOf(error) : keychain::kAuthFailed;
    return statusOf(error);
}

__attribute__((visibility("default"))) int glimra_keyring_clear(const QString& fullKey)
{
    using namespace platform;
    ServiceRef service;
    if (int status = openService(service); status != keychain::kSuccess)
        return status;
    Attributes attributes(fullKey.toUtf8());
    GError* error = nullptr;
    const gboolean removed = secret_service_clear_sync(service.p, schema(), attributes.table, cancellable(), &error);
    if (error)
        return statusOf(error);
    // No error and nothing removed means that no item was there to clear.
    return removed ? keychain::kSuccess : keychain::kItemNotFound;
}

__attribute__((visibility("default"))) void glimra_keyring_cancel()
{
    // May be called while another thread waits in one of the calls above, which then fails with
    // G_IO_ERROR_CANCELLED and comes out of statusOf() as kUserCanceled. Nothing resets the
    // object, so the module cannot be used again in this process.
    g_cancellable_cancel(platform::cancellable());
}

} // extern "C"
