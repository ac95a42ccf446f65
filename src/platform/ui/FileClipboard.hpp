#pragma once

#include <QMimeData>

#include <filesystem>
#include <memory>
#include <vector>

namespace kestrune {

// Files on the clipboard as a copy that file managers paste: their URLs as text/uri-list, the same
// as GNOME's "x-special/gnome-copied-files" ("copy", then one URL a line), KDE's cut marker set to
// copy, and the paths as plain text for everything else.
std::unique_ptr<QMimeData> fileCopyMimeData(const std::vector<std::filesystem::path>& files);

// Puts fileCopyMimeData(files) on the application's clipboard. Main thread only.
void copyFilesToClipboard(const std::vector<std::filesystem::path>& files);

}  // namespace kestrune
