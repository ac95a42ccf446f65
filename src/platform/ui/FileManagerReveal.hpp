#pragma once

#include <QDBusConnection>

#include <filesystem>
#include <functional>
#include <vector>

class QObject;

namespace kestrune {

// Shows files in the user's file manager. The freedesktop file manager interface on `bus`
// (org.freedesktop.FileManager1.ShowItems) opens their folders with the files selected; when no
// file manager answers there (or `bus` is not connected), each containing folder is opened with the
// desktop's handler for folders instead. `done` runs on the main thread with whether anything was
// shown, unless `context` is destroyed first. Main thread only.
void revealInFileManager(QDBusConnection bus, const std::vector<std::filesystem::path>& files, QObject* context,
                         std::function<void(bool shown)> done);

// The containing folders of `files`, each once, in the order of their first file.
std::vector<std::filesystem::path> containingFolders(const std::vector<std::filesystem::path>& files);

}  // namespace kestrune
