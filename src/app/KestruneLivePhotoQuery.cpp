/*
 * Answers every lookup from one source: the context resolves the current Live Photo, and each
 * query then keeps or drops that single entity.
 */
#include "app/KestruneLivePhotoQuery.hpp"

#include "platform/text/TextSearch.hpp"

#include <algorithm>

namespace kestrune {

std::optional<KestruneLivePhotoEntity> KestruneLivePhotoQuery::current() const {
    // The probe is asked only when there is something to resolve, as the context does.
    if (!context_.entity()) return std::nullopt;
    return context_.currentEntity(protectedDataAvailable_(), lookup_);
}

std::vector<KestruneLivePhotoEntity> KestruneLivePhotoQuery::entities(const std::vector<std::string>& identifiers) const {
    // Resolved before the identifiers are looked at, so a stale selection throws even for an empty
    // list.
    auto entity = current();
    if (!entity || std::find(identifiers.begin(), identifiers.end(), entity->id) == identifiers.end()) return {};
    return {std::move(*entity)};
}

std::vector<KestruneLivePhotoEntity> KestruneLivePhotoQuery::entitiesMatching(std::string_view text) const {
    auto entity = current();
    if (!entity) return {};
    const std::string needle = trimmingWhitespaceAndNewlines(text);
    // Matches against the name the lookup has just returned, which may differ from the name stored
    // at selection.
    if (!needle.empty() && !localizedStandardContains(entity->name, needle)) return {};
    return {std::move(*entity)};
}

std::vector<KestruneLivePhotoEntity> KestruneLivePhotoQuery::suggestedEntities() const {
    auto entity = current();
    if (!entity) return {};
    return {std::move(*entity)};
}

}  // namespace kestrune
