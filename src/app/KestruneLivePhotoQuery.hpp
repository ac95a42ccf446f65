#pragma once

#include "app/KestruneLivePhotoContext.hpp"
#include "app/KestruneLivePhotoEntity.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// How other programs look up the Live Photo a window shows: at most the one current Live Photo,
// resolved afresh on each call (the context's errors pass through). Main thread only.
class KestruneLivePhotoQuery {
public:
    using ProtectedDataProbe = std::function<bool()>;

    // `context` must outlive the query.
    KestruneLivePhotoQuery(KestruneLivePhotoContext& context, ProtectedDataProbe protectedDataAvailable,
                           KestruneLivePhotoContext::AssetLookup lookup)
        : context_(context), protectedDataAvailable_(std::move(protectedDataAvailable)), lookup_(std::move(lookup)) {}

    // The current Live Photo when its identifier is among these.
    std::vector<KestruneLivePhotoEntity> entities(const std::vector<std::string>& identifiers) const;
    // The current Live Photo when its name contains the text (trimmed; any case, any accents) or
    // the text is blank.
    std::vector<KestruneLivePhotoEntity> entitiesMatching(std::string_view text) const;
    // The current Live Photo, if any.
    std::vector<KestruneLivePhotoEntity> suggestedEntities() const;

private:
    std::optional<KestruneLivePhotoEntity> current() const;

    KestruneLivePhotoContext& context_;
    ProtectedDataProbe protectedDataAvailable_;
    KestruneLivePhotoContext::AssetLookup lookup_;
};

}  // namespace kestrune
