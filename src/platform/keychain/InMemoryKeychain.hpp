#pragma once

#include "platform/keychain/Keychain.hpp"

#include <deque>
#include <map>
#include <mutex>
#include <utility>

namespace kestrune {

// A keychain in memory for tests, with the same semantics as the real one. Tests can make it
// locked or absent, queue statuses for the next operations, and see which operations ran.
class InMemoryKeychain final : public Keychain {
public:
    enum class Operation { read, add, update, deleteItem };

    KeychainReadResult read(const std::string& service, const std::string& account) override;
    KeychainStatus add(const std::string& service, const std::string& account, std::span<const std::uint8_t> data,
                       const KeychainAttributes& attributes = {}) override;
    KeychainStatus update(const std::string& service, const std::string& account, std::span<const std::uint8_t> data,
                          const KeychainAttributes& attributes = {}) override;
    KeychainStatus deleteItem(const std::string& service, const std::string& account) override;

    // While unavailable (locked), every operation answers unavailable and changes nothing.
    void setUnavailable(bool unavailable);
    // While there is no service, every operation answers noService and changes nothing; the
    // items come back with the service.
    void setNoService(bool noService);
    // The next operation of that kind answers `status` without touching the items.
    void failNext(Operation operation, KeychainStatus status);
    // Every operation in the order it was called.
    std::vector<Operation> operations() const;
    std::size_t itemCount() const;

private:
    std::optional<KeychainStatus> scriptedLocked(Operation operation);

    mutable std::mutex mutex_;
    struct Item {
        std::vector<std::uint8_t> data;
        KeychainAttributes attributes;
    };
    std::map<std::pair<std::string, std::string>, Item> items_;
    std::deque<std::pair<Operation, KeychainStatus>> failures_;
    std::vector<Operation> operations_;
    bool unavailable_ = false;
    bool noService_ = false;
};

}  // namespace kestrune
