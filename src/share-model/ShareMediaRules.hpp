#pragma once

#include "platform/time/Date.hpp"
#include "share-client/ZorvaneShareItem.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

// The decisions of the sharing model's media access and of saving items into the photo library
// that need no server, no library and no thread.

// What a metadata cache entry of `item` is valid for: "server-v2", the preview revision, size,
// browser and capture times (each 0 when absent), the display name and the MIME type (empty when
// absent), joined by "|". Names are written as they are, "|" included.
std::string metadataRevisionText(const ZorvaneShareItem& item);

// How an item goes into the photo library. An archive name wins over the item's type.
enum class PhotosSaveKind { archive, image, video };
// Nothing for an item the photo library cannot take (folders included; the caller drops those first).
std::optional<PhotosSaveKind> photosSaveKind(const ZorvaneShareItem& item);

// The selection of a save, in the order given (duplicates kept): folders are dropped, the rest
// split into what can be saved and what cannot.
struct PhotosSavePlan {
    std::vector<ZorvaneShareItem> savable;
    std::vector<ZorvaneShareItem> unsupported;
    std::size_t selected() const { return savable.size() + unsupported.size(); }
};
PhotosSavePlan planPhotosSave(const std::vector<ZorvaneShareItem>& items);
// "<display name>: unsupported Photos media type".
std::string unsupportedPhotosTypeText(const ZorvaneShareItem& item);

// The status while `count` items are saved.
std::string photosSaveStartStatus(std::size_t count);
// "<index + 1>/<count> · <step>".
std::string photosSaveStepStatus(std::size_t index, std::size_t count, const std::string& step);
// The closing status of a run.
std::string photosSaveSummaryStatus(std::size_t saved, std::size_t selected, std::size_t restored,
                                    std::size_t failureCount);

// Where item `index` of `count` puts the overall fraction: the download fills the first 55 % of
// its share, a restore the rest; an original saves at 70 %. Fractions outside 0…1 are clamped.
double photosSaveDownloadProgress(std::size_t index, std::size_t count, double fraction);
double photosSaveRestoreProgress(std::size_t index, std::size_t count, double fraction);
double photosSaveOriginalProgress(std::size_t index, std::size_t count);

// When the photo was taken: capture time, else the browser's modification time (milliseconds
// since 1970); the server's creation time is not used.
std::optional<Date> photosSaveCreationDate(const ZorvaneShareItem& item);

}  // namespace kestrune
