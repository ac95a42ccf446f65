#pragma once

#include "restoration/CollectionRoute.hpp"
#include "restoration/RestorationSection.hpp"
#include "platform/concurrency/Clock.hpp"
#include "platform/crypto/Uuid.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kestrune {

// The process-wide mailbox through which something outside every window (a shortcut, a desktop
// action, an export) asks the user interface to show something. It holds at most one request; a new
// one replaces the pending one, and a window that has applied a request clears it by its id, so a
// stale clear never removes a newer request. A request that no window could take within ten
// minutes (steady clock) is dropped unapplied: a window must not move, unasked, when an account
// signs in long after the request was made.
//
// Thread-safe. Observers are called after every change, on the thread that made it and without
// the mailbox's lock held; they read request() themselves. An observer should hand the news on to
// its window's thread and return; it may change the mailbox from its call only when every change
// is made on one thread.
class KestruneIntentNavigation {
public:
    // Show that section.
    struct Section {
        RestorationSection section = RestorationSection::photos;
        bool operator==(const Section&) const = default;
    };
    // Show the collections section at that album, for that account.
    struct Album {
        std::string accountID;
        CollectionRoute route;
        bool operator==(const Album&) const = default;
    };
    // Show the archive an export has just written.
    struct ExportedArchive {
        std::filesystem::path file;
        bool operator==(const ExportedArchive&) const = default;
    };
    using Target = std::variant<Section, Album, ExportedArchive>;

    struct Request {
        Uuid id;
        Target target;
        // The window that must take it; absent: whichever window takes it first.
        std::optional<std::string> sceneID;
        bool operator==(const Request&) const = default;
    };

    // Keeps its observer registered while it lives; once it is gone (or reset), the observer is
    // not called again and no call of it is still running.
    class Observation {
    public:
        Observation() = default;
        Observation(Observation&&) noexcept = default;
        Observation& operator=(Observation&& other) noexcept;
        ~Observation() { reset(); }
        void reset();

    private:
        friend class KestruneIntentNavigation;
        struct Entry;
        explicit Observation(std::shared_ptr<Entry> entry) : entry_(std::move(entry)) {}
        std::shared_ptr<Entry> entry_;
    };

    // How long a request waits for a window.
    static constexpr std::chrono::minutes requestLifetime{10};

    static KestruneIntentNavigation& shared();

    // `clock` must outlive the mailbox.
    explicit KestruneIntentNavigation(Clock& clock = SystemClock::shared()) : clock_(clock) {}
    KestruneIntentNavigation(const KestruneIntentNavigation&) = delete;
    KestruneIntentNavigation& operator=(const KestruneIntentNavigation&) = delete;

    // The pending request; none once it has waited longer than requestLifetime (it is dropped
    // then, without a notice: nothing that could be read has changed).
    std::optional<Request> request() const;
    // Replaces whatever is pending (nothing, to drop it); a request set waits from now.
    void setRequest(std::optional<Request> request);
    // Posts a request with a fresh id, replacing the pending one, and returns it.
    Request post(Target target, std::optional<std::string> sceneID = std::nullopt);
    // Clears the pending request only when it is the one with this id.
    void clearRequest(const Uuid& id);

    [[nodiscard]] Observation observe(std::function<void()> observer);

private:
    void notify();

    Clock& clock_;
    mutable std::mutex mutex_;
    mutable std::optional<Request> request_;
    Clock::TimePoint postedAt_{};
    std::vector<std::weak_ptr<Observation::Entry>> observers_;
};

}  // namespace kestrune
