/*
 * Reads, writes and removes one saved item through access_, each time with the query from
 * baseQuery(). A missing item is an ordinary empty result of read, while other failure statuses
 * throw Unavailable; write reports them as false and remove ignores its status.
 */
#include "share-client/ZorvaneShareSessionKeychain.hpp"

namespace kestrune {

using Access = ZorvaneShareSessionKeychainAccess;

ZorvaneShareSessionKeychain::Unavailable::Unavailable(std::int32_t status)
    : std::runtime_error("Saved sign-in is temporarily unavailable. Unlock your device and try again."),
      status_(status),
      description_(what()) {}

ZorvaneShareSessionKeychain::ZorvaneShareSessionKeychain(std::string service, std::string account,
                                                         std::shared_ptr<Access> access)
    : service_(std::move(service)), account_(std::move(account)), access_(std::move(access)) {}

std::optional<std::vector<std::uint8_t>> ZorvaneShareSessionKeychain::read() const {
    auto [status, data] = access_->copyMatching(baseQuery());
    if (status == Access::success) {
        // Success without data is raised as a decode failure, so it is not mistaken for a missing
        // item.
        if (!data) throw Unavailable(Access::decodeFailure);
        return std::move(data);
    }
    if (status == Access::itemNotFound) return std::nullopt;
    throw Unavailable(status);
}

bool ZorvaneShareSessionKeychain::write(const std::vector<std::uint8_t>& data) const {
    try {
        // An absent item never equals data, not even an empty vector, so it goes on to be written.
        if (read() == data) return true;
    } catch (const std::exception&) {
        // A failed read only means the write cannot be skipped.
    }
    const auto query = baseQuery();
    std::int32_t status = access_->update(query, data);
    if (status == Access::success) return true;
    // add is tried only when there is nothing to update; any other error ends the write.
    if (status != Access::itemNotFound) return false;
    status = access_->add(query, data);
    if (status == Access::success) return true;
    // Another client added the item between our update and add.
    if (status == Access::duplicateItem) return access_->update(query, data) == Access::success;
    return false;
}

void ZorvaneShareSessionKeychain::remove() const { (void)access_->remove(baseQuery()); }

}  // namespace kestrune
