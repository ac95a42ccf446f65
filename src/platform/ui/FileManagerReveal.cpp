/*
 * Shows files in the desktop's file manager through a D-Bus call, and opens their folders instead
 * when the bus is not connected or the call fails. The outcome goes to done, which may run before
 * revealInFileManager() returns or later from the event loop.
 */
#include "platform/ui/FileManagerReveal.hpp"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QStringList>
#include <QUrl>

#include <algorithm>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

// A file manager started on demand by the bus may take a few seconds to answer.
constexpr int kShowItemsTimeoutMs = 10'000;

bool openFolders(const std::vector<fs::path>& files) {
    bool opened = false;
    for (const fs::path& folder : containingFolders(files)) {
        // openUrl() stands on the left of || so that it runs for each folder; the other way round,
        // the first success would skip the rest.
        opened = QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string()))) || opened;
    }
    return opened;
}

}  // namespace

// Keeps folders in the order first met: /a/1, /b/2 and /a/3 give /a and /b. A bare file name has
// no parent path and adds nothing.
std::vector<fs::path> containingFolders(const std::vector<fs::path>& files) {
    std::vector<fs::path> folders;
    for (const fs::path& file : files) {
        fs::path folder = file.parent_path();
        if (folder.empty()) continue;
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(std::move(folder));
    }
    return folders;
}

void revealInFileManager(QDBusConnection bus, const std::vector<fs::path>& files, QObject* context,
                         std::function<void(bool shown)> done) {
    if (files.empty()) {
        if (done) done(false);
        return;
    }
    if (!bus.isConnected()) {
        const bool shown = openFolders(files);
        if (done) done(shown);
        return;
    }
    QStringList uris;
    for (const fs::path& file : files) {
        uris.append(QString::fromLatin1(QUrl::fromLocalFile(QString::fromStdString(file.string())).toEncoded()));
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << uris << QString();
    // The watcher belongs to context, so if context is destroyed first the reply is dropped and
    // done is not called.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kShowItemsTimeoutMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [watcher, files, done = std::move(done)] {
                         watcher->deleteLater();
                         // A timeout counts as an error too, so a silent file manager also leads
                         // to the folders being opened.
                         const bool shown = !watcher->isError() || openFolders(files);
                         if (done) done(shown);
                     });
}

}  // namespace kestrune
