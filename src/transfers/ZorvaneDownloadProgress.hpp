#pragma once

#include "platform/concurrency/Clock.hpp"
#include "platform/concurrency/MainExecutor.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace kestrune {

// The stage texts and fractions of one original download, delivered to the caller's callback on
// the main executor, in order. Transfer reports arrive from the network thread once per received
// piece (tens of thousands per GiB); one is posted only when its whole percentage differs from
// the last one posted and at least `minimumInterval` has passed since the last post, so a long
// download costs the main thread a few posts a second however idle it is. A post still waiting
// takes the newest value. The last value is never lost: the next stage shows it first, before its
// own text. Reports that arrive once a later stage began are dropped, so no percentage ever
// follows "Verifying downloaded bytes…".
class ZorvaneDownloadProgress {
public:
    using Callback = std::function<void(const std::string& text, double fraction)>;

    static constexpr const char* authorizing = "Authorizing original\u2026";
    static constexpr const char* downloading = "Downloading original\u2026";
    static constexpr const char* verifying = "Verifying downloaded bytes\u2026";
    static constexpr const char* verified = "Downloaded and SHA-256 verified.";

    static constexpr std::chrono::milliseconds minimumInterval{100};

    // `clock` times the transfer posts.
    ZorvaneDownloadProgress(MainExecutor& executor, Clock& clock, Callback callback);

    // Begins a stage: the last transfer value not yet shown, then its text and fraction, in one post.
    void stage(std::string text, double fraction);

    // The download ended without reaching its last stage: a transfer value not yet shown is dropped.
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
    struct Report {
        std::int64_t received = 0;
        std::int64_t expected = 0;
    };
    struct Shared {
        std::mutex mutex;
        Callback callback;
        std::uint64_t stage = 0;
        // The stage the transfer reports belong to: the one during which the first arrived.
        std::optional<std::uint64_t> transferStage;
        // Posted and not yet shown.
        std::optional<Report> waiting;
        // Not posted: it came too soon after the last post.
        std::optional<Report> held;
        std::optional<std::int64_t> postedPercent;
        std::optional<Clock::TimePoint> lastPost;
        std::uint64_t posts = 0;
    };

    static std::int64_t percentOf(std::int64_t received, std::int64_t expected);

    MainExecutor& executor_;
    Clock& clock_;
    // Shared with the posted work, which may run after the download has returned.
    std::shared_ptr<Shared> shared_;
};

}  // namespace kestrune
