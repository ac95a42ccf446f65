/*
 * Turns the course of a download into text and fraction callbacks on the main executor. Stage
 * changes are each posted, while transfer reports share one waiting value that the posted work
 * reads when it runs. A stage counter under the mutex ties each transfer post to its stage, and
 * the callback itself runs outside the lock.
 */
#include "transfers/ZorvaneDownloadProgress.hpp"

#include <algorithm>
#include <limits>

namespace kestrune {

ZorvaneDownloadProgress::ZorvaneDownloadProgress(MainExecutor& executor, Callback callback)
    : executor_(executor), shared_(std::make_shared<Shared>()) {
    shared_->callback = std::move(callback);
}

void ZorvaneDownloadProgress::stage(std::string text, double fraction) {
    {
        std::lock_guard lock(shared_->mutex);
        ++shared_->stage;
        shared_->waiting.reset();
        if (!shared_->callback) return;
        ++shared_->posts;
    }
    executor_.post([shared = shared_, text = std::move(text), fraction] { shared->callback(text, fraction); });
}

void ZorvaneDownloadProgress::end() {
    std::lock_guard lock(shared_->mutex);
    ++shared_->stage;
    shared_->waiting.reset();
}

void ZorvaneDownloadProgress::transfer(std::int64_t received, std::int64_t expected) {
    if (expected < 1) return;
    std::uint64_t stage = 0;
    {
        std::lock_guard lock(shared_->mutex);
        if (!shared_->callback) return;
        // A filled value means a post is already on its way; it will read the pair just stored.
        const bool posted = shared_->waiting.has_value();
        shared_->waiting = std::pair(received, expected);
        if (posted) return;
        stage = shared_->stage;
        ++shared_->posts;
    }
    executor_.post([shared = shared_, stage] {
        std::pair<std::int64_t, std::int64_t> report;
        {
            std::lock_guard lock(shared->mutex);
            // The counter matters even when a value is waiting: it may belong to a newer stage,
            // whose own post must deliver it.
            if (shared->stage != stage || !shared->waiting) return;
            report = *shared->waiting;
            shared->waiting.reset();
        }
        const auto [text, fraction] = transferText(report.first, report.second);
        shared->callback(text, fraction);
    });
}

// Needs an expected length of at least 1, as clamp's upper bound and as divisor; transfer()
// ensures this.
std::pair<std::string, double> ZorvaneDownloadProgress::transferText(std::int64_t received, std::int64_t expected) {
    const std::int64_t done = std::clamp<std::int64_t>(received, 0, expected);
    // Whole percent in integers: a fraction in floating point would show 29 of 100 as 28%.
    constexpr std::int64_t exactLimit = std::numeric_limits<std::int64_t>::max() / 100;
    const std::int64_t percent = done <= exactLimit
                                     ? done * 100 / expected
                                     : static_cast<std::int64_t>(static_cast<long double>(done) * 100 / expected);
    const double fraction = static_cast<double>(done) / static_cast<double>(expected);
    // Maps the transfer onto 0.12 to 0.82: 29 of 100 bytes gives "29%" and 0.323.
    return {std::string(downloading) + " " + std::to_string(percent) + "%", 0.12 + 0.7 * fraction};
}

std::uint64_t ZorvaneDownloadProgress::postCount() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->posts;
}

}  // namespace kestrune
