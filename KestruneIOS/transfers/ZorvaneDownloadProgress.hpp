#pragma once

#include "platform/concurrency/MainExecutor.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace kestrune {

// The stage texts and fractions of one original download, delivered to the caller's callback on
// the main executor, in order. Transfer reports arrive from the network thread once per received
// piece (tens of thousands per GiB); they are coalesced: at most one is waiting on the main
// executor, the newest value wins, and one that is still waiting when the next stage begins is
// dropped, so no late percentage ever follows "Verifying downloaded bytes…".
class ZorvaneDownloadProgress {
public:
    using Callback = std::function<void(const std::string& text, double fraction)>;

    static constexpr const char* authorizing = "Authorizing original\u2026";
    static constexpr const char* downloading = "Downloading original\u2026";
    static constexpr const char* verifying = "Verifying downloaded bytes\u2026";
    static constexpr const char* verified = "Downloaded and SHA-256 verified.";

    ZorvaneDownloadProgress(MainExecutor& executor, Callback callback);

    // Begins a stage: its text and fraction are posted, and a transfer report still waiting is dropped.
    void stage(std::string text, double fraction);

    // The download ended without reaching its last stage: a transfer report still waiting is dropped.
    void end();

    // A transfer report, callable from any thread: `received` of `expected` bytes. Nothing for an
    // expected length below 1. Shown as "Downloading original… " + the whole percentage + "%" at
    // 0.12 + 0.7 × the fraction received.
    void transfer(std::int64_t received, std::int64_t expected);

    // The text and fraction of a transfer report.
    static std::pair<std::string, double> transferText(std::int64_t received, std::int64_t expected);

    // How many posts this download made to the main executor.
    std::uint64_t postCount() const;

private:
    struct Shared {
        std::mutex mutex;
        Callback callback;
        std::uint64_t stage = 0;
        std::optional<std::pair<std::int64_t, std::int64_t>> waiting;
        std::uint64_t posts = 0;
    };

    MainExecutor& executor_;
    // Shared with the posted work, which may run after the download has returned.
    std::shared_ptr<Shared> shared_;
};

}  // namespace kestrune
