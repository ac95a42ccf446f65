/*
 * Builds the library on the first call; if that throws, the next call tries again.
 */
#include "platform/photos/ProcessPhotoLibrary.hpp"

namespace kestrune {

FolderPhotoLibrary& processPhotoLibrary() {
    static FolderPhotoLibrary library(FolderPhotoLibrary::defaultRoot());
    return library;
}

}  // namespace kestrune
