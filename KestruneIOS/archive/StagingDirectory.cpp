/*
 * Gives one operation a private directory with a random UUID in its path, so runs sharing a name
 * stay apart. The mutex guards the two flags that decide whether cleanUp(), also run by the
 * destructor, still removes it.
 */
#include "archive/StagingDirectory.hpp"

#include "archive/KestruneError.hpp"
#include "platform/crypto/Uuid.hpp"
#include "platform/files/DirectoryRoots.hpp"

namespace kestrune {

namespace fs = std::filesystem;

StagingDirectory::StagingDirectory(const std::string& name) {
    try {
        const fs::path caches = DirectoryRoots::shared().cacheHome();
        createPrivateDirectories(caches);
        url_ = caches / "ostrelle.kestrune" / name / Uuid::random().toString();
        createPrivateDirectories(url_);
    } catch (const fs::filesystem_error& error) {
        throw KestruneError::stagingFailed(error.what());
    }
}

StagingDirectory::~StagingDirectory() { cleanUp(); }

void StagingDirectory::cleanUp() {
    std::lock_guard lock(mutex_);
    if (isCleaned_ || isPreserved_) return;
    std::error_code ignored;
    // The error_code overload reports filesystem errors without throwing, which matters in the
    // destructor. The directory counts as cleaned even after such an error, so removal is not
    // retried.
    fs::remove_all(url_, ignored);
    isCleaned_ = true;
}

void StagingDirectory::preserve() {
    std::lock_guard lock(mutex_);
    isPreserved_ = true;
}

bool StagingDirectory::isCleaned() const {
    std::lock_guard lock(mutex_);
    return isCleaned_;
}

bool StagingDirectory::isPreserved() const {
    std::lock_guard lock(mutex_);
    return isPreserved_;
}

}  // namespace kestrune
