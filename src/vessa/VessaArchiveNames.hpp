#pragma once

#include <cstddef>
#include <filesystem>
#include <set>
#include <string>

namespace kestrune {

// How the archives of a pack run are named.
struct VessaArchiveNames {
    // The base name when nothing usable is left of the source's name.
    static constexpr const char* kFallbackBaseName = "Live-Photo";

    // From a Live Photo's display name: the extension removed, split at / : \ ? % * | " < >,
    // empty pieces dropped, joined with "-"; leading dots removed so that the archive is not
    // hidden. "a/b:c.HEIC" gives "a-b-c", ".x.HEIC" gives "x".
    static std::string livePhotoBaseName(const std::string& displayName);
    // The photo file's name without its extension and without leading dots.
    static std::string pairBaseName(const std::filesystem::path& photoURL);

    // The first free "<base>.vessa", "<base>-2.vessa", "<base>-3.vessa", … in `folder`: a name
    // is taken when its lower-cased form is in `usedNames` or something exists there (a dangling
    // link does not count here; creating the file refuses it). The name returned is added to
    // `usedNames`.
    static std::filesystem::path uniqueArchiveURL(const std::string& baseName, const std::filesystem::path& folder,
                                                  std::set<std::string>& usedNames);

    // "<base>-<the first `uuidCharacters` characters of a new UUID>.vessa", for a run's own copies.
    static std::string randomlySuffixedArchiveName(const std::string& baseName, std::size_t uuidCharacters);
};

}  // namespace kestrune
