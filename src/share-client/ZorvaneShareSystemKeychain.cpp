/*
 * Adapts the session keychain interface to the platform keychain. Each call passes the query's
 * service and account through and turns the platform's status into the 32-bit code the interface
 * returns. The adapter keeps no items itself; its one piece of state is shared ownership of the
 * platform keychain.
 */
#include "share-client/ZorvaneShareSystemKeychain.hpp"

namespace kestrune {

ZorvaneShareSystemKeychain::ZorvaneShareSystemKeychain(std::shared_ptr<Keychain> keychain)
    : keychain_(std::move(keychain)) {}

ZorvaneShareSystemKeychain::Match ZorvaneShareSystemKeychain::copyMatching(const Query& query) {
    KeychainReadResult result = keychain_->read(query.service, query.account);
    // A failed read takes the same way out: the caller tells it from the status code.
    return {statusCode(result.status), std::move(result.data), std::move(result.attributes)};
}

std::int32_t ZorvaneShareSystemKeychain::update(const Query& query, const std::vector<std::uint8_t>& data,
                                                const Attributes& attributes) {
    return statusCode(keychain_->update(query.service, query.account, data, attributes));
}

std::int32_t ZorvaneShareSystemKeychain::add(const Query& query, const std::vector<std::uint8_t>& data,
                                             const Attributes& attributes) {
    // The platform keychain keeps items on this device only; nothing is synchronised or backed up.
    return statusCode(keychain_->add(query.service, query.account, data, attributes));
}

std::int32_t ZorvaneShareSystemKeychain::remove(const Query& query) {
    return statusCode(keychain_->deleteItem(query.service, query.account));
}

}  // namespace kestrune
