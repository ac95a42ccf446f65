/*
 * Gathers the five answers of one load, in whatever order they come, and hands them over together.
 * Each arrival either fills its own slot or records a failure, and the outcome is worked out from
 * those slots on demand. The state is written only by the final store, so a partial load leaves it
 * untouched.
 */
#include "collections/CollectionsLoad.hpp"

#include "collections/CollectionsRootState.hpp"
#include "platform/concurrency/CancellationError.hpp"
#include "share-model/ShareModelRules.hpp"

#include <stdexcept>

namespace kestrune {

void CollectionsLoad::fail(const std::exception_ptr& error) {
    if (error_) return;
    // An answer with neither value nor error arrives here with a null pointer; it needs a real
    // exception, since a non-null error is what marks the load as failed.
    error_ = error ? error : std::make_exception_ptr(std::runtime_error("The server's answer was missing."));
}

void CollectionsLoad::spacesArrived(const std::exception_ptr& error) {
    if (error) return fail(error);
    // Only the arrival is noted: the spaces themselves are not held here, nor written by the
    // store.
    spaces_ = true;
}

void CollectionsLoad::bootstrapArrived(std::optional<ZorvaneLibraryBootstrap> value, const std::exception_ptr& error) {
    if (error || !value) return fail(error);
    bootstrap_ = std::move(value);
}

void CollectionsLoad::linksArrived(std::optional<std::vector<ZorvaneShareDownloadLink>> value,
                                      const std::exception_ptr& error) {
    if (error || !value) return fail(error);
    links_ = std::move(value);
}

void CollectionsLoad::recentArrived(std::optional<std::vector<ZorvaneShareItem>> value,
                                       const std::exception_ptr& error) {
    if (error || !value) return fail(error);
    recent_ = std::move(value);
}

void CollectionsLoad::peopleArrived(std::optional<ZorvaneLibraryPeopleResponse> value,
                                       const std::exception_ptr& error) {
    if (error || !value) return fail(error);
    people_ = std::move(value);
}

CollectionsLoad::Outcome CollectionsLoad::outcome() const {
    if (error_) return Outcome::failed;
    if (spaces_ && bootstrap_ && links_ && recent_ && people_) return Outcome::complete;
    return Outcome::pending;
}

void CollectionsLoad::storeInto(CollectionsRootState& state) {
    if (outcome() != Outcome::complete) return;
    // To be called once: a moved-from optional still counts as filled, so a second call would pass
    // the check above and store moved-from values.
    state.bootstrap = std::move(bootstrap_);
    state.links = std::move(*links_);
    state.recent = std::move(*recent_);
    state.people = std::move(*people_);
}

std::optional<std::string> CollectionsLoad::failureLine(const std::exception_ptr& error, bool hasBootstrap) {
    if (!error || hasBootstrap || isCancellationError(error)) return std::nullopt;
    return shareErrorText(error);
}

}  // namespace kestrune
