/*
 * Thins a stream of byte counts down to few callback calls and keeps them in order with the stage
 * texts. All mutable state sits in one Shared block behind its mutex, and posted closures hold
 * that block by shared_ptr. A transfer report fills `waiting` and posts, overwrites a `waiting`
 * already posted, or parks in `held`; stage() then takes whichever is set into its own post.
 * Posting and calling back happen without the mutex held, so the callback may call into this
 * object again.
 */
#include "transfers/ZorvaneDownloadProgress.hpp"

#include <algorithm>
#include <limits>

namespace kestrune {

ZorvaneDownloadProgress::ZorvaneDownloadProgress(MainExecutor& executor, Clock& clock, Callback callback)
    : executor_(executor), clock_(clock), shared_(std::make_shared<Shared>()) {
    shared_->callback = std::move(callback);
}

void ZorvaneDownloadProgress::stage(std::string text, double fraction) {
    std::optional<Report> last;
    {
        std::lock_guard lock(shared_->mutex);
        // Reports are tied to the stage number seen by the first one: if that was 1, a report
        // arriving after this step compares 1 with 2 and is dropped.
        ++shared_->stage;
        // At most one of the two is set, since a report is held only while nothing waits and
        // posting clears `held`.
        last = shared_->waiting ? shared_->waiting : shared_->held;
        // The closure already queued for this value will find `waiting` empty and return, so the
        // value is not shown twice.
        shared_->waiting.reset();
        shared_->held.reset();
        if (!shared_->callback) return;
        ++shared_->posts;
    }
    executor_.post([shared = shared_, last, text = std::move(text), fraction] {
        if (last) {
            const auto [lastText, lastFraction] = transferText(last->received, last->expected);
            shared->callback(lastText, lastFraction);
        }
        shared->callback(text, fraction);
    });
}

void ZorvaneDownloadProgress::end() {
    std::lock_guard lock(shared_->mutex);
    // Shuts out later reports of the running transfer. A post already made by stage() owns its
    // values and still runs.
    ++shared_->stage;
    shared_->waiting.reset();
    shared_->held.reset();
}

void ZorvaneDownloadProgress::transfer(std::int64_t received, std::int64_t expected) {
    // Also keeps zero out of the divisions below and keeps the clamp bounds in order.
    if (expected < 1) return;
    const Report report{received, expected};
    const std::int64_t percent = percentOf(received, expected);
    const Clock::TimePoint now = clock_.now();
    {
        std::lock_guard lock(shared_->mutex);
        if (!shared_->callback) return;
        if (shared_->transferStage && *shared_->transferStage != shared_->stage) return;
        shared_->transferStage = shared_->stage;
        if (shared_->postedPercent == percent) {
            // Nothing new to show; a value held back is older than this one.
            shared_->held.reset();
            return;
        }
        // The queued closure reads `waiting` only when it runs, so overwriting it needs neither
        // another post nor the interval test.
        if (shared_->waiting) {
            shared_->waiting = report;
            shared_->postedPercent = percent;
            return;
        }
        // `postedPercent` stays as it was, so a later report of the same percentage can still be
        // posted. With a post at 0 ms, 13% at 40 ms is held and 14% at 100 ms is posted.
        if (shared_->lastPost && now - *shared_->lastPost < minimumInterval) {
            shared_->held = report;
            return;
        }
        shared_->waiting = report;
        shared_->held.reset();
        shared_->postedPercent = percent;
        shared_->lastPost = now;
        ++shared_->posts;
    }
    executor_.post([shared = shared_] {
        Report shown;
        {
            std::lock_guard lock(shared->mutex);
            // Taken by a stage that began since, or dropped by the end of the download.
            if (!shared->waiting) return;
            shown = *shared->waiting;
            shared->waiting.reset();
        }
        const auto [text, fraction] = transferText(shown.received, shown.expected);
        shared->callback(text, fraction);
    });
}

std::int64_t ZorvaneDownloadProgress::percentOf(std::int64_t received, std::int64_t expected) {
    const std::int64_t done = std::clamp<std::int64_t>(received, 0, expected);
    // Whole percent in integers: a fraction in floating point would show 29 of 100 as 28%.
    constexpr std::int64_t exactLimit = std::numeric_limits<std::int64_t>::max() / 100;
    // Multiplying first keeps the percentage exact, and the limit keeps that product from
    // overflowing; larger counts go through long double.
    return done <= exactLimit ? done * 100 / expected
                              : static_cast<std::int64_t>(static_cast<long double>(done) * 100 / expected);
}

std::pair<std::string, double> ZorvaneDownloadProgress::transferText(std::int64_t received, std::int64_t expected) {
    const std::int64_t done = std::clamp<std::int64_t>(received, 0, expected);
    // 50 of 200 bytes gives 0.25, so the text ends in "25%" and the fraction returned is 0.12 +
    // 0.175 = 0.295.
    const double fraction = static_cast<double>(done) / static_cast<double>(expected);
    return {std::string(downloading) + " " + std::to_string(percentOf(received, expected)) + "%",
            0.12 + 0.7 * fraction};
}

std::uint64_t ZorvaneDownloadProgress::postCount() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->posts;
}

}  // namespace kestrune
