/*
 * Answers keychain reads, updates, adds and removals from a map, so that a test can drive the code
 * above the interface without a real keychain. Each of the four interface calls takes the lock,
 * logs its name, gives way to a set refusal and only then looks at the items. The test's own
 * accessors share the lock but skip the log and the refusal, so a test can plant or inspect an
 * item while the keychain counts as locked.
 */
#pragma once

#include "share-client/ZorvaneShareSessionKeychainAccess.hpp"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrune::testing {

// Keychain items in memory behind the session keychain's access interface, with a switch that
// makes every call answer a given status (a locked keychain) and a log of the calls made.
class KeychainDouble final : public ZorvaneShareSessionKeychainAccess {
public:
    std::pair<std::int32_t, std::optional<std::vector<std::uint8_t>>> copyMatching(const Query& query) override {
        std::lock_guard lock(mutex_);
        calls_.push_back("copy");
        if (refusal_) return {*refusal_, std::nullopt};
        const auto found = items_.find(key(query));
        if (found == items_.end()) return {itemNotFound, std::nullopt};
        return {success, found->second};
    }
    std::int32_t update(const Query& query, const std::vector<std::uint8_t>& data) override {
        std::lock_guard lock(mutex_);
        calls_.push_back("update");
        if (refusal_) return *refusal_;
        const auto found = items_.find(key(query));
        if (found == items_.end()) {
            // Another writer may add the item right after this update missed it.
            if (addBehindNextUpdate_) {
                // The exchange disarms the switch, so just one missed update plants an item. The
                // caller still gets itemNotFound, and an add that follows meets duplicateItem.
                items_[key(query)] = *std::exchange(addBehindNextUpdate_, std::nullopt);
            }
            return itemNotFound;
        }
        found->second = data;
        return success;
    }
    std::int32_t add(const Query& query, const std::vector<std::uint8_t>& data) override {
        std::lock_guard lock(mutex_);
        calls_.push_back("add");
        if (refusal_) return *refusal_;
        // An add never overwrites: the stored bytes stay as they were and the caller has to update
        // instead.
        if (items_.count(key(query))) return duplicateItem;
        items_[key(query)] = data;
        return success;
    }
    std::int32_t remove(const Query& query) override {
        std::lock_guard lock(mutex_);
        calls_.push_back("delete");
        if (refusal_) return *refusal_;
        // erase returns the number of items removed, 0 or 1 for a map, which picks the status.
        return items_.erase(key(query)) ? success : itemNotFound;
    }

    // The refusal lasts until it is replaced; nullopt lifts it.
    void refuseWith(std::optional<std::int32_t> status) {
        std::lock_guard lock(mutex_);
        refusal_ = status;
    }
    void addBehindNextUpdate(std::vector<std::uint8_t> data) {
        std::lock_guard lock(mutex_);
        addBehindNextUpdate_ = std::move(data);
    }
    std::optional<std::string> item(const std::string& service, const std::string& account) const {
        std::lock_guard lock(mutex_);
        const auto found = items_.find(service + "\n" + account);
        if (found == items_.end()) return std::nullopt;
        return std::string(found->second.begin(), found->second.end());
    }
    void putItem(const std::string& service, const std::string& account, const std::string& data) {
        std::lock_guard lock(mutex_);
        items_[service + "\n" + account] = std::vector<std::uint8_t>(data.begin(), data.end());
    }
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    void clearCalls() {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }

private:
    // The newline keeps the two parts apart, so "a" with "bc" and "ab" with "c" give different
    // keys. item() and putItem() build the same form by hand and must change with it.
    static std::string key(const Query& query) { return query.service + "\n" + query.account; }

    mutable std::mutex mutex_;
    std::map<std::string, std::vector<std::uint8_t>> items_;
    std::optional<std::int32_t> refusal_;
    std::optional<std::vector<std::uint8_t>> addBehindNextUpdate_;
    std::vector<std::string> calls_;
};

}  // namespace kestrune::testing
