#include "platform/keychain/LibsecretKeychain.hpp"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <memory>

namespace kestrune {

namespace {

// The schema of our items: service and account, plus the names of the extra attributes an
// operation writes (libsecret refuses attributes its schema does not name). The names point
// into `extra`, which must outlive the schema.
SecretSchema makeSchema(const std::string& name, const KeychainAttributes& extra = {}) {
    SecretSchema schema{};
    schema.name = name.c_str();
    schema.flags = SECRET_SCHEMA_NONE;
    schema.attributes[0].name = "service";
    schema.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    schema.attributes[1].name = "account";
    schema.attributes[1].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    std::size_t index = 2;
    for (const auto& entry : extra) {
        schema.attributes[index].name = entry.first.c_str();
        schema.attributes[index].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        ++index;
    }
    schema.attributes[index].name = nullptr;
    return schema;
}

struct HashTableDeleter {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using Attributes = std::unique_ptr<GHashTable, HashTableDeleter>;

// The table borrows the strings: they must outlive it.
Attributes attributesFor(const std::string& service, const std::string& account,
                         const KeychainAttributes& extra = {}) {
    Attributes attributes(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(attributes.get(), const_cast<char*>("service"), const_cast<char*>(service.c_str()));
    g_hash_table_insert(attributes.get(), const_cast<char*>("account"), const_cast<char*>(account.c_str()));
    for (const auto& [name, value] : extra) {
        g_hash_table_insert(attributes.get(), const_cast<char*>(name.c_str()), const_cast<char*>(value.c_str()));
    }
    return attributes;
}

struct ErrorHolder {
    GError* error = nullptr;
    ~ErrorHolder() {
        if (error != nullptr) g_error_free(error);
    }
};

struct ItemList {
    GList* items = nullptr;
    ~ItemList() { g_list_free_full(items, g_object_unref); }
};

struct SecretValueDeleter {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using Secret = std::unique_ptr<SecretValue, SecretValueDeleter>;

Secret secretOf(std::span<const std::uint8_t> data) {
    return Secret(secret_value_new(reinterpret_cast<const gchar*>(data.data()), static_cast<gssize>(data.size()),
                                   "application/octet-stream"));
}

// No bus, or no Secret Service on it (none registered, none to start): there is no keychain at
// all. A collection that stays locked, or a service that does not answer in time, is unavailable
// for now. Anything else the service reports is some other error. Error texts are not kept: they
// could name items.
KeychainStatus statusFor(const GError* error) {
    if (error->domain == SECRET_ERROR) {
        return error->code == SECRET_ERROR_IS_LOCKED ? KeychainStatus::unavailable : KeychainStatus::otherError;
    }
    if (error->domain == G_IO_ERROR) {
        return error->code == G_IO_ERROR_TIMED_OUT ? KeychainStatus::unavailable : KeychainStatus::noService;
    }
    if (error->domain == G_SPAWN_ERROR) return KeychainStatus::noService;
    if (error->domain == G_DBUS_ERROR) {
        switch (error->code) {
            case G_DBUS_ERROR_SERVICE_UNKNOWN:
            case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
            case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
            case G_DBUS_ERROR_SPAWN_FORK_FAILED:
            case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
            case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
            case G_DBUS_ERROR_SPAWN_FAILED:
            case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
            case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
            case G_DBUS_ERROR_SPAWN_FILE_INVALID:
                return KeychainStatus::noService;
            default:
                return KeychainStatus::unavailable;
        }
    }
    return KeychainStatus::otherError;
}

// Every item of (service, account), whatever extra attributes it has, unlocked where the service
// lets us, with its secret loaded.
KeychainStatus findItems(const std::string& schemaName, const std::string& service, const std::string& account,
                         ItemList& found) {
    const SecretSchema schema = makeSchema(schemaName);
    const Attributes attributes = attributesFor(service, account);
    ErrorHolder failure;
    const auto flags =
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS);
    found.items = secret_service_search_sync(nullptr, &schema, attributes.get(), flags, nullptr, &failure.error);
    if (failure.error != nullptr) return statusFor(failure.error);
    return KeychainStatus::success;
}

// The attributes of an item beyond service, account and the ones the Secret Service adds itself.
KeychainAttributes extraAttributesOf(SecretItem* item) {
    KeychainAttributes extra;
    Attributes attributes(secret_item_get_attributes(item));
    if (!attributes) return extra;
    GHashTableIter iterator;
    gpointer key = nullptr;
    gpointer value = nullptr;
    g_hash_table_iter_init(&iterator, attributes.get());
    while (g_hash_table_iter_next(&iterator, &key, &value)) {
        const std::string name(static_cast<const char*>(key));
        if (name == "service" || name == "account" || name.find(':') != std::string::npos) continue;
        extra.emplace(name, static_cast<const char*>(value));
    }
    return extra;
}

}  // namespace

LibsecretKeychain::LibsecretKeychain(std::string schemaName) : schemaName_(std::move(schemaName)) {}

KeychainReadResult LibsecretKeychain::read(const std::string& service, const std::string& account) {
    ItemList found;
    if (const KeychainStatus status = findItems(schemaName_, service, account, found);
        status != KeychainStatus::success) {
        return {status, std::nullopt, {}};
    }
    if (found.items == nullptr) return {KeychainStatus::itemNotFound, std::nullopt, {}};
    auto* item = static_cast<SecretItem*>(found.items->data);
    // An item that stayed locked (the unlock prompt was dismissed) has no secret to give.
    const Secret value(secret_item_get_secret(item));
    if (!value) return {KeychainStatus::unavailable, std::nullopt, {}};
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    std::vector<std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes),
                                   reinterpret_cast<const std::uint8_t*>(bytes) + length);
    return {KeychainStatus::success, std::move(data), extraAttributesOf(item)};
}

KeychainStatus LibsecretKeychain::add(const std::string& service, const std::string& account,
                                      std::span<const std::uint8_t> data, const KeychainAttributes& attributes) {
    if (!isValidKeychainAttributes(attributes)) return KeychainStatus::otherError;
    std::lock_guard lock(mutex_);
    ItemList found;
    if (const KeychainStatus status = findItems(schemaName_, service, account, found);
        status != KeychainStatus::success) {
        return status;
    }
    if (found.items != nullptr) return KeychainStatus::duplicateItem;

    const SecretSchema schema = makeSchema(schemaName_, attributes);
    const Attributes all = attributesFor(service, account, attributes);
    const Secret value = secretOf(data);
    const std::string label = "Kestrune: " + service;
    ErrorHolder failure;
    const gboolean stored = secret_password_storev_binary_sync(&schema, all.get(), SECRET_COLLECTION_DEFAULT,
                                                               label.c_str(), value.get(), nullptr, &failure.error);
    if (failure.error != nullptr) return statusFor(failure.error);
    return stored ? KeychainStatus::success : KeychainStatus::otherError;
}

KeychainStatus LibsecretKeychain::update(const std::string& service, const std::string& account,
                                         std::span<const std::uint8_t> data, const KeychainAttributes& attributes) {
    if (!isValidKeychainAttributes(attributes)) return KeychainStatus::otherError;
    std::lock_guard lock(mutex_);
    ItemList found;
    if (const KeychainStatus status = findItems(schemaName_, service, account, found);
        status != KeychainStatus::success) {
        return status;
    }
    if (found.items == nullptr) return KeychainStatus::itemNotFound;

    // The item is changed in place. The secret goes first: should the attributes then fail, the
    // new secret sits under the old attributes, which readers refuse, and never the old secret
    // under new ones.
    auto* item = static_cast<SecretItem*>(found.items->data);
    const Secret value = secretOf(data);
    ErrorHolder failure;
    if (!secret_item_set_secret_sync(item, value.get(), nullptr, &failure.error)) {
        return failure.error != nullptr ? statusFor(failure.error) : KeychainStatus::otherError;
    }
    if (extraAttributesOf(item) != attributes) {
        const SecretSchema schema = makeSchema(schemaName_, attributes);
        const Attributes all = attributesFor(service, account, attributes);
        if (!secret_item_set_attributes_sync(item, &schema, all.get(), nullptr, &failure.error)) {
            return failure.error != nullptr ? statusFor(failure.error) : KeychainStatus::otherError;
        }
    }
    // One item per service and account: any other copy goes.
    for (GList* other = found.items->next; other != nullptr; other = other->next) {
        ErrorHolder ignored;
        secret_item_delete_sync(static_cast<SecretItem*>(other->data), nullptr, &ignored.error);
    }
    return KeychainStatus::success;
}

KeychainStatus LibsecretKeychain::deleteItem(const std::string& service, const std::string& account) {
    // Every item of the service and account, whatever its extra attributes.
    const SecretSchema schema = makeSchema(schemaName_);
    const Attributes attributes = attributesFor(service, account);
    ErrorHolder failure;
    const gboolean removed = secret_password_clearv_sync(&schema, attributes.get(), nullptr, &failure.error);
    if (failure.error != nullptr) return statusFor(failure.error);
    return removed ? KeychainStatus::success : KeychainStatus::itemNotFound;
}

}  // namespace kestrune
