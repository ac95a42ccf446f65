#pragma once

#include "platform/concurrency/Clock.hpp"
#include "platform/concurrency/MainExecutor.hpp"
#include "platform/concurrency/Task.hpp"
#include "platform/power/SleepInhibitor.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace kestrune {

// Keeps long transfers going: while any transfer of any window runs, one sleep lock is held, and
// the newest transfer's status is read every half second. Each begin returns a token that only
// its own end releases, so one window's transfer never ends another's. Main thread only.
class TransferKeepAlive {
public:
    using Token = std::uint64_t;
    // The transfer's status text and fraction (0…1, none when unknown).
    using StatusCallback = std::function<std::pair<std::string, std::optional<double>>()>;
    static constexpr Duration refreshPeriod = std::chrono::milliseconds(500);

    TransferKeepAlive(SleepInhibitor& inhibitor, MainExecutor& mainExecutor, Clock& clock);
    ~TransferKeepAlive();
    TransferKeepAlive(const TransferKeepAlive&) = delete;
    TransferKeepAlive& operator=(const TransferKeepAlive&) = delete;

    Token begin(std::string title, StatusCallback status);
    // Ends the transfer of `token`; unknown or ended tokens change nothing. The flag says whether
    // the transfer succeeded (nothing on this system reports it).
    void end(Token token, bool success);

    // Told of every begin (success unset) and end, after it took effect.
    using Observer = std::function<void(Token token, const std::string& title, std::optional<bool> success)>;
    void setObserver(Observer observer) { observer_ = std::move(observer); }

    bool isActive() const { return !operations_.empty(); }
    std::size_t activeCount() const { return operations_.size(); }
    // Status reads so far, and the newest one.
    std::uint64_t refreshCount() const { return refreshCount_; }
    const std::pair<std::string, std::optional<double>>& lastStatus() const { return lastStatus_; }

private:
    struct Operation {
        std::string title;
        StatusCallback status;
    };
    void refreshProgress();

    SleepInhibitor& inhibitor_;
    MainExecutor& mainExecutor_;
    Clock& clock_;
    std::map<Token, Operation> operations_;
    Observer observer_;
    Token nextToken_ = 0;
    std::uint64_t refreshCount_ = 0;
    std::pair<std::string, std::optional<double>> lastStatus_;
    // Posts of a ticker arrive only while this object lives.
    std::shared_ptr<TransferKeepAlive*> self_;
    std::unique_ptr<Task<void>> ticker_;
};

}  // namespace kestrune
