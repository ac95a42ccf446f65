/*
 * Turns keychain status codes into outcomes for one stored item. Reads tell a missing item
 * (nullopt) from a keychain that failed to answer (Unavailable), while write and remove fold
 * failures into false. No lock spans the separate keychain calls of a write, so another client can
 * change the item between them.
 */
#include "share-client/ZorvaneShareSessionKeychain.hpp"

namespace kestrune {

using Access = ZorvaneShareSessionKeychainAccess;

// description_ can copy what() because the runtime_error base is built before the members.
ZorvaneShareSessionKeychain::Unavailable::Unavailable(std::int32_t status)
    : std::runtime_error("Saved sign-in is temporarily unavailable. Unlock your device and try again."),
      status_(status),
      description_(what()) {}

ZorvaneShareSessionKeychain::ZorvaneShareSessionKeychain(std::string service, std::string account,
                                                         std::shared_ptr<Access> access)
    : service_(std::move(service)), account_(std::move(account)), access_(std::move(access)) {}

std::optional<ZorvaneShareSessionKeychain::Item> ZorvaneShareSessionKeychain::readItem() const {
    auto match = access_->copyMatching(baseQuery());
    if (match.status == Access::success) {
        // Success without data is thrown as a decode failure, so it is not mistaken for a missing
        // item.
        if (!match.data) throw Unavailable(Access::decodeFailure);
        return Item{std::move(*match.data), std::move(match.attributes)};
    }
    if (match.status == Access::itemNotFound) return std::nullopt;
    throw Unavailable(match.status);
}

std::optional<std::vector<std::uint8_t>> ZorvaneShareSessionKeychain::read() const {
    auto item = readItem();
    if (!item) return std::nullopt;
    return std::move(item->data);
}

bool ZorvaneShareSessionKeychain::write(const std::vector<std::uint8_t>& data, const Attributes& attributes) const {
    try {
        // Attributes count too: equal data under a different origin is still rewritten.
        const auto present = readItem();
        if (present && present->data == data && present->attributes == attributes) return true;
    } catch (const std::exception&) {
        // A failed read only means the write cannot be skipped.
    }
    // If update gives -25300 (not found) and add gives -25299 (duplicate), a second update decides
    // the result.
    const auto query = baseQuery();
    std::int32_t status = access_->update(query, data, attributes);
    if (status == Access::success) return true;
    // Only a missing item leads on to add; other failures end the write.
    if (status != Access::itemNotFound) return false;
    status = access_->add(query, data, attributes);
    if (status == Access::success) return true;
    // Another client added the item between our update and add.
    if (status == Access::duplicateItem) return access_->update(query, data, attributes) == Access::success;
    return false;
}

bool ZorvaneShareSessionKeychain::remove() const {
    const std::int32_t status = access_->remove(baseQuery());
    return status == Access::success || status == Access::itemNotFound;
}

}  // namespace kestrune
