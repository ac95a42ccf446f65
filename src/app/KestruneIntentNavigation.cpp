#include "app/KestruneIntentNavigation.hpp"

namespace kestrune {

// The observer and a lock that a call holds while it runs, so that ending the observation waits
// for a running call (a recursive lock, since the observer may end it from inside the call). The
// callable itself lives until the last running call has let go of the entry.
struct KestruneIntentNavigation::Observation::Entry {
    std::recursive_mutex calling;
    bool active = true;
    std::function<void()> observer;
};

KestruneIntentNavigation::Observation& KestruneIntentNavigation::Observation::operator=(Observation&& other) noexcept {
    if (this != &other) {
        reset();
        entry_ = std::move(other.entry_);
    }
    return *this;
}

void KestruneIntentNavigation::Observation::reset() {
    if (!entry_) return;
    {
        std::lock_guard lock(entry_->calling);
        entry_->active = false;
    }
    entry_.reset();
}

KestruneIntentNavigation& KestruneIntentNavigation::shared() {
    static KestruneIntentNavigation navigation;
    return navigation;
}

std::optional<KestruneIntentNavigation::Request> KestruneIntentNavigation::request() const {
    std::lock_guard lock(mutex_);
    if (request_ && clock_.now() - postedAt_ > requestLifetime) request_.reset();
    return request_;
}

void KestruneIntentNavigation::setRequest(std::optional<Request> request) {
    {
        std::lock_guard lock(mutex_);
        request_ = std::move(request);
        postedAt_ = clock_.now();
    }
    notify();
}

KestruneIntentNavigation::Request KestruneIntentNavigation::post(Target target, std::optional<std::string> sceneID) {
    Request request{Uuid::random(), std::move(target), std::move(sceneID)};
    setRequest(request);
    return request;
}

void KestruneIntentNavigation::clearRequest(const Uuid& id) {
    {
        std::lock_guard lock(mutex_);
        if (!request_ || request_->id != id) return;
        request_.reset();
    }
    notify();
}

KestruneIntentNavigation::Observation KestruneIntentNavigation::observe(std::function<void()> observer) {
    auto entry = std::make_shared<Observation::Entry>();
    entry->observer = std::move(observer);
    std::lock_guard lock(mutex_);
    std::erase_if(observers_, [](const auto& weak) { return weak.expired(); });
    observers_.push_back(entry);
    return Observation(std::move(entry));
}

void KestruneIntentNavigation::notify() {
    std::vector<std::shared_ptr<Observation::Entry>> entries;
    {
        std::lock_guard lock(mutex_);
        entries.reserve(observers_.size());
        for (const auto& weak : observers_) {
            if (auto entry = weak.lock()) entries.push_back(std::move(entry));
        }
    }
    for (const auto& entry : entries) {
        std::lock_guard lock(entry->calling);
        if (entry->active && entry->observer) entry->observer();
    }
}

}  // namespace kestrune
