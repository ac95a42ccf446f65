#pragma once

#include "platform/photos/FolderPhotoLibrary.hpp"

namespace kestrune {

// The photo library of this process: one folder library at FolderPhotoLibrary::defaultRoot()
// (under the XDG data folder), opened on first use and shared by every window. Throws
// PhotoLibraryError when that folder cannot be used.
FolderPhotoLibrary& processPhotoLibrary();

}  // namespace kestrune
