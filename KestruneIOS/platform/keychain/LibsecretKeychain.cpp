/*
 * Keeps keychain items in the Secret Service through libsecret's blocking calls. An item is found
 * by schema name, service and account, and each operation builds its schema and attribute table
 * anew. add() and update() look the item up first and then share store(), with mutex_ making the
 * two steps one for callers of the same object. read() takes no lock, which is what lets both call
 * it while they hold the mutex.
 */
#include "platform/keychain/LibsecretKeychain.hpp"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <memory>

namespace kestrune {

namespace {

// The result points into name instead of copying it, so name must outlive the schema; callers pass
// the member schemaName_. The entry with a null name ends the attribute list.
SecretSchema makeSchema(const std::string& name) {
    SecretSchema schema{};
    schema.name = name.c_str();
    schema.flags = SECRET_SCHEMA_NONE;
    schema.attributes[0].name = "service";
    schema.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    schema.attributes[1].name = "account";
    schema.attributes[1].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    schema.attributes[2].name = nullptr;
    return schema;
}

struct HashTableDeleter {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using Attributes = std::unique_ptr<GHashTable, HashTableDeleter>;

// The table is made without destroy functions and borrows its strings, so service and account must
// outlive it. The casts just satisfy GLib's signature.
Attributes attributesFor(const std::string& service, const std::string& account) {
    Attributes attributes(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(attributes.get(), const_cast<char*>("service"), const_cast<char*>(service.c_str()));
    g_hash_table_insert(attributes.get(), const_cast<char*>("account"), const_cast<char*>(account.c_str()));
    return attributes;
}

// Frees the error on whichever return path is taken; a null error means that the call did not
// fail.
struct ErrorHolder {
    GError* error = nullptr;
    ~ErrorHolder() {
        if (error != nullptr) g_error_free(error);
    }
};

// No bus, no service on it, or a collection that stays locked: the keychain is unavailable.
// Anything else the service reports is some other error. Error texts are not kept: they
// could name items.
KeychainStatus statusFor(const GError* error) {
    if (error->domain == SECRET_ERROR) {
        return error->code == SECRET_ERROR_IS_LOCKED ? KeychainStatus::unavailable : KeychainStatus::otherError;
    }
    if (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR || error->domain == G_SPAWN_ERROR) {
        return KeychainStatus::unavailable;
    }
    return KeychainStatus::otherError;
}

}  // namespace

LibsecretKeychain::LibsecretKeychain(std::string schemaName) : schemaName_(std::move(schemaName)) {}

KeychainReadResult LibsecretKeychain::read(const std::string& service, const std::string& account) {
    const SecretSchema schema = makeSchema(schemaName_);
    const Attributes attributes = attributesFor(service, account);
    ErrorHolder failure;
    SecretValue* value = secret_password_lookupv_binary_sync(&schema, attributes.get(), nullptr, &failure.error);
    // The error is looked at first, because a null value alone does not tell a failed lookup from
    // a missing item.
    if (failure.error != nullptr) {
        if (value != nullptr) secret_value_unref(value);
        return {statusFor(failure.error), std::nullopt};
    }
    if (value == nullptr) return {KeychainStatus::itemNotFound, std::nullopt};
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    // The bytes belong to value, so they are copied before it is released. The explicit length
    // keeps zero bytes inside the data.
    std::vector<std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes),
                                   reinterpret_cast<const std::uint8_t*>(bytes) + length);
    secret_value_unref(value);
    return {KeychainStatus::success, std::move(data)};
}

KeychainStatus LibsecretKeychain::store(const std::string& service, const std::string& account,
                                        std::span<const std::uint8_t> data) {
    const SecretSchema schema = makeSchema(schemaName_);
    const Attributes attributes = attributesFor(service, account);
    // The size is passed along because the data is binary; libsecret would take a negative length
    // as text ending in a zero byte.
    SecretValue* value = secret_value_new(reinterpret_cast<const gchar*>(data.data()),
                                          static_cast<gssize>(data.size()), "application/octet-stream");
    // The label names the service but not the account.
    const std::string label = "Kestrune: " + service;
    ErrorHolder failure;
    // libsecret replaces an item that has the same attributes, so this call alone cannot tell
    // adding from updating; the callers look first.
    const gboolean stored = secret_password_storev_binary_sync(&schema, attributes.get(), SECRET_COLLECTION_DEFAULT,
                                                               label.c_str(), value, nullptr, &failure.error);
    secret_value_unref(value);
    if (failure.error != nullptr) return statusFor(failure.error);
    return stored ? KeychainStatus::success : KeychainStatus::otherError;
}

KeychainStatus LibsecretKeychain::add(const std::string& service, const std::string& account,
                                      std::span<const std::uint8_t> data) {
    std::lock_guard lock(mutex_);
    const auto existing = read(service, account);
    if (existing.status == KeychainStatus::success) return KeychainStatus::duplicateItem;
    // Storing needs a definite itemNotFound. An unavailable keychain or another error goes back to
    // the caller unchanged.
    if (existing.status != KeychainStatus::itemNotFound) return existing.status;
    return store(service, account, data);
}

KeychainStatus LibsecretKeychain::update(const std::string& service, const std::string& account,
                                         std::span<const std::uint8_t> data) {
    std::lock_guard lock(mutex_);
    const auto existing = read(service, account);
    // Without this check the store would create the missing item.
    if (existing.status != KeychainStatus::success) return existing.status;
    return store(service, account, data);
}

KeychainStatus LibsecretKeychain::deleteItem(const std::string& service, const std::string& account) {
    const SecretSchema schema = makeSchema(schemaName_);
    const Attributes attributes = attributesFor(service, account);
    ErrorHolder failure;
    const gboolean removed = secret_password_clearv_sync(&schema, attributes.get(), nullptr, &failure.error);
    if (failure.error != nullptr) return statusFor(failure.error);
    // FALSE without an error means that no item matched.
    return removed ? KeychainStatus::success : KeychainStatus::itemNotFound;
}

}  // namespace kestrune
