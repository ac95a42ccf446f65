/*
 * Backs a share sheet: present() stores a list of files with the names they are offered under, and
 * the actions then reveal that list in the file manager, put it on the clipboard or save copies of
 * it. Each of these returns at once while canShare() is false. Outcomes are shown through
 * setMessages(), which replaces the status and error texts together. Revealing and saving may
 * answer later, so both capture presentation_ when they start, and their answers change no text or
 * progress once present() has moved that counter on.
 */
#include "platform/ui/ActivitySheetModel.hpp"

#include "platform/files/ActivitySheetCopies.hpp"
#include "platform/files/RegularFileCopy.hpp"
#include "platform/ui/FileClipboard.hpp"
#include "platform/ui/FileManagerReveal.hpp"

#include <QDir>
#include <QFileInfo>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

QString files(std::size_t count) {
    return count == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(count);
}

}  // namespace

ActivitySheetModel::ActivitySheetModel(QObject* parent) : QObject(parent) {}

ActivitySheetModel::ActivitySheetModel(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {}

// names_ may be shorter than items_ or hold empty entries, and either case falls back to the
// file's own name. Items /p/1.jpg and /p/2.jpg with names {"Beach.jpg"} give "Beach.jpg" and
// "2.jpg".
QStringList ActivitySheetModel::itemNames() const {
    QStringList names;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const bool offered = i < names_.size() && !names_[i].empty();
        names.append(QString::fromStdString(offered ? names_[i] : items_[i].filename().string()));
    }
    return names;
}

QString ActivitySheetModel::summary() const {
    return items_.empty() ? QStringLiteral("No files") : files(items_.size());
}

void ActivitySheetModel::present(std::vector<fs::path> items, std::vector<std::string> names) {
    // A save for the earlier presentation ends unseen: its handlers belong to that presentation.
    runner_.cancel();
    // Moved on before the new state is set, so answers still pending from the earlier presentation
    // no longer match and leave that state alone.
    ++presentation_;
    items_ = std::move(items);
    names_ = std::move(names);
    progress_ = 0;
    statusMessage_.clear();
    errorMessage_.clear();
    Q_EMIT itemsChanged();
    Q_EMIT stateChanged();
    // Presenting again while the sheet is open swaps its content without a presentedChanged.
    if (!presented_) {
        presented_ = true;
        Q_EMIT presentedChanged();
    }
}

// The list, the texts and presentation_ stay as they are, so a save stopped here still counts as
// current and its handler may set a message; the next present() clears it.
void ActivitySheetModel::dismiss() {
    runner_.cancel();
    if (!presented_) return;
    presented_ = false;
    Q_EMIT presentedChanged();
}

// The stateChanged sent here also covers progress, isSaving and canShare, which is why callers set
// progress_ first.
void ActivitySheetModel::setMessages(QString status, QString error) {
    statusMessage_ = std::move(status);
    errorMessage_ = std::move(error);
    Q_EMIT stateChanged();
}

void ActivitySheetModel::showInFolder() {
    if (!canShare()) return;
    // Clears the previous action's outcome, because a successful reveal writes no message of its
    // own.
    setMessages({}, {});
    const QDBusConnection bus = bus_ ? *bus_ : QDBusConnection::sessionBus();
    revealInFileManager(bus, items_, this, [this, presentation = presentation_](bool shown) {
        if (presentation != presentation_ || shown) return;
        setMessages({}, QStringLiteral("No file manager could show the files."));
    });
}

void ActivitySheetModel::copyToClipboard() {
    if (!canShare()) return;
    copyFilesToClipboard(items_);
    setMessages(QStringLiteral("Copied %1 to the clipboard.").arg(files(items_.size())), {});
}

void ActivitySheetModel::saveCopies(const QUrl& folder) {
    if (!canShare()) return;
    // A file URL can also name a host, which toLocalFile() would turn into a //host/path form;
    // that is refused along with relative paths.
    if (!folder.isLocalFile() || !folder.host().isEmpty() || !QDir::isAbsolutePath(folder.toLocalFile())) {
        setMessages({}, QStringLiteral("Copies can only be saved in a local folder."));
        return;
    }
    const QString folderPath = QDir::cleanPath(folder.toLocalFile());
    // cleanPath() has removed a trailing slash, so "/data/Pictures/" is shown as "Pictures". The
    // root has no file name and is shown as its path, "/".
    const QString folderName = QFileInfo(folderPath).fileName().isEmpty() ? folderPath : QFileInfo(folderPath).fileName();
    progress_ = 0;
    const std::uint64_t presentation = presentation_;
    // The work gets its own copies of the list and the names, so a later present() can replace the
    // members while the worker is still reading.
    runner_.start<std::size_t>(
        [items = items_, names = names_, destination = fs::path(folderPath.toStdString()), this,
         presentation](OperationScope& scope) {
            const auto copies = ActivitySheetCopies::save(
                items, destination,
                [&](std::size_t copied, std::size_t total) {
                    // Posted instead of set here, because this callback runs with the copying, off
                    // the main thread. The casts keep the fraction: 1 of 4 gives 0.25, where
                    // integer division would give 0.
                    scope.progress().post([this, presentation, fraction = double(copied) / double(total)] {
                        if (presentation != presentation_) return;
                        progress_ = fraction;
                        Q_EMIT stateChanged();
                    });
                },
                names);
            return copies.size();
        },
        OperationRunner::Handlers<std::size_t>{
            [this, presentation, folderName](std::size_t count) {
                // isSaving and canShare read the runner, so bindings need the signal even when the
                // outcome belongs to an earlier presentation.
                if (presentation != presentation_) {
                    Q_EMIT stateChanged();  // only that the save ended
                    return;
                }
                progress_ = 1;
                setMessages(count == 1 ? QStringLiteral("Saved a copy in \"%1\".").arg(folderName)
                                       : QStringLiteral("Saved %1 copies in \"%2\".").arg(count).arg(folderName),
                            {});
            },
            [this, presentation](std::exception_ptr error) {
                if (presentation != presentation_) {
                    Q_EMIT stateChanged();  // only that the save ended
                    return;
                }
                QString description;
                // Rethrown to sort it by type. filesystem_error derives from std::exception, so
                // its handler has to come first.
                try {
                    std::rethrow_exception(error);
                } catch (const fs::filesystem_error& failure) {
                    description = QString::fromStdString(fileErrorDescription(failure));
                } catch (const std::exception& failure) {
                    description = QString::fromStdString(failure.what());
                }
                progress_ = 0;
                setMessages({}, QStringLiteral("Nothing was saved. ") + description);
            },
            [this, presentation] {
                if (presentation != presentation_) {
                    Q_EMIT stateChanged();  // only that the save ended
                    return;
                }
                progress_ = 0;
                setMessages(QStringLiteral("Stopped; nothing was saved."), {});
            },
            {}});
    // Follows start(), so bindings reread isSaving and canShare after the runner has been given
    // the save; the same signal announces the progress_ of 0 set above.
    setMessages(QStringLiteral("Saving %1…").arg(items_.size() == 1 ? QStringLiteral("a copy")
                                                                    : QStringLiteral("%1 copies").arg(items_.size())),
                {});
}

// Sets no text itself; that is left to the handlers given to start().
void ActivitySheetModel::stop() {
    runner_.cancel();
}

}  // namespace kestrune

#include "moc_ActivitySheetModel.cpp"
