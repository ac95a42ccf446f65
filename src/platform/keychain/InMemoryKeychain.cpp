/*
 * Keeps keychain items in a map keyed by service and account, with one mutex guarding the items,
 * the script and the log. Each of the four keychain operations takes the mutex and first asks
 * scriptedLocked(), which logs the call and may supply the answer; only when it has none are the
 * items looked at. Tests steer that answer through the setters and failNext().
 */
#include "platform/keychain/InMemoryKeychain.hpp"

#include <algorithm>

namespace kestrune {

// The caller must hold mutex_, which is not recursive. An absent service wins over a locked
// keychain, and both win over queued statuses, which stay queued meanwhile. Otherwise the oldest
// entry for this operation is used up: with read and then add queued, an add takes the second
// entry and leaves the first for the next read.
std::optional<KeychainStatus> InMemoryKeychain::scriptedLocked(Operation operation) {
    operations_.push_back(operation);
    if (noService_) return KeychainStatus::noService;
    if (unavailable_) return KeychainStatus::unavailable;
    const auto found = std::find_if(failures_.begin(), failures_.end(),
                                    [&](const auto& failure) { return failure.first == operation; });
    if (found == failures_.end()) return std::nullopt;
    const KeychainStatus status = found->second;
    failures_.erase(found);
    return status;
}

KeychainReadResult InMemoryKeychain::read(const std::string& service, const std::string& account) {
    std::lock_guard lock(mutex_);
    // A scripted answer never carries data, not even when the queued status is success.
    if (auto status = scriptedLocked(Operation::read)) return {*status, std::nullopt, {}};
    const auto found = items_.find({service, account});
    if (found == items_.end()) return {KeychainStatus::itemNotFound, std::nullopt, {}};
    return {KeychainStatus::success, found->second.data, found->second.attributes};
}

KeychainStatus InMemoryKeychain::add(const std::string& service, const std::string& account,
                                     std::span<const std::uint8_t> data, const KeychainAttributes& attributes) {
    std::lock_guard lock(mutex_);
    if (auto status = scriptedLocked(Operation::add)) return *status;
    // Checked after the script, so a queued status is used up and returned even when the
    // attributes are invalid.
    if (!isValidKeychainAttributes(attributes)) return KeychainStatus::otherError;
    // try_emplace leaves an existing item as it was, which is what duplicateItem promises.
    const auto [position, inserted] =
        items_.try_emplace({service, account}, Item{{data.begin(), data.end()}, attributes});
    return inserted ? KeychainStatus::success : KeychainStatus::duplicateItem;
}

KeychainStatus InMemoryKeychain::update(const std::string& service, const std::string& account,
                                        std::span<const std::uint8_t> data, const KeychainAttributes& attributes) {
    std::lock_guard lock(mutex_);
    if (auto status = scriptedLocked(Operation::update)) return *status;
    if (!isValidKeychainAttributes(attributes)) return KeychainStatus::otherError;
    const auto found = items_.find({service, account});
    if (found == items_.end()) return KeychainStatus::itemNotFound;
    // Replaces the whole item, so attributes the caller leaves out are gone afterwards.
    found->second = Item{{data.begin(), data.end()}, attributes};
    return KeychainStatus::success;
}

KeychainStatus InMemoryKeychain::deleteItem(const std::string& service, const std::string& account) {
    std::lock_guard lock(mutex_);
    if (auto status = scriptedLocked(Operation::deleteItem)) return *status;
    return items_.erase({service, account}) > 0 ? KeychainStatus::success : KeychainStatus::itemNotFound;
}

void InMemoryKeychain::setUnavailable(bool unavailable) {
    std::lock_guard lock(mutex_);
    unavailable_ = unavailable;
}

void InMemoryKeychain::setNoService(bool noService) {
    std::lock_guard lock(mutex_);
    noService_ = noService;
}

void InMemoryKeychain::failNext(Operation operation, KeychainStatus status) {
    std::lock_guard lock(mutex_);
    failures_.emplace_back(operation, status);
}

// Returns a copy, so the caller can go through it without the lock while other threads add
// entries.
std::vector<InMemoryKeychain::Operation> InMemoryKeychain::operations() const {
    std::lock_guard lock(mutex_);
    return operations_;
}

std::size_t InMemoryKeychain::itemCount() const {
    std::lock_guard lock(mutex_);
    return items_.size();
}

}  // namespace kestrune
