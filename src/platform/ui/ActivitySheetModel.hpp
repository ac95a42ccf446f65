#pragma once

#include "platform/ui/OperationRunner.hpp"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

// The share sheet of a list of files: Show in Folder, Copy (the files, as file managers paste
// them) and Save a Copy… in a folder the user picks. A view model that shares files owns one and
// presents it with its files; the sheet keeps the list it was presented with, and an empty list
// still opens it, with nothing to share.
class ActivitySheetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the view model whose files it shares")
    Q_PROPERTY(bool presented READ presented NOTIFY presentedChanged)
    Q_PROPERTY(QStringList itemNames READ itemNames NOTIFY itemsChanged)
    Q_PROPERTY(QString summary READ summary NOTIFY itemsChanged)
    Q_PROPERTY(bool canShare READ canShare NOTIFY stateChanged)
    Q_PROPERTY(bool isSaving READ isSaving NOTIFY stateChanged)
    Q_PROPERTY(double progress READ progress NOTIFY stateChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY stateChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged)

public:
    // Show in Folder asks the file manager on the session bus.
    explicit ActivitySheetModel(QObject* parent = nullptr);
    // ... or on `bus`.
    explicit ActivitySheetModel(QDBusConnection bus, QObject* parent = nullptr);

    bool presented() const { return presented_; }
    const std::vector<std::filesystem::path>& items() const { return items_; }
    QStringList itemNames() const;
    // "No files", "1 file", "3 files".
    QString summary() const;
    // There are files, and no copy is being saved.
    bool canShare() const { return !items_.empty() && !runner_.isRunning(); }
    bool isSaving() const { return runner_.isRunning(); }
    // Of the copies being saved, 0 … 1.
    double progress() const { return progress_; }
    QString statusMessage() const { return statusMessage_; }
    QString errorMessage() const { return errorMessage_; }

    // Opens the sheet for these files (a copy of the list is kept), replacing any earlier
    // presentation; a save still running for it is stopped. `names` are the names the files are
    // offered under, shown and given to saved copies (a file's own where none is given).
    void present(std::vector<std::filesystem::path> items, std::vector<std::string> names = {});
    // Closes the sheet; a save still running is stopped, leaving nothing behind.
    Q_INVOKABLE void dismiss();

    Q_INVOKABLE void showInFolder();
    Q_INVOKABLE void copyToClipboard();
    // Copies every file into `folder` under free names, off the main thread; all or nothing.
    Q_INVOKABLE void saveCopies(const QUrl& folder);
    // Stops a running save; it ends as stopped, with nothing saved.
    Q_INVOKABLE void stop();

Q_SIGNALS:
    void presentedChanged();
    void itemsChanged();
    void stateChanged();

private:
    void setMessages(QString status, QString error);

    std::optional<QDBusConnection> bus_;
    bool presented_ = false;
    // Counts presentations; what an earlier one started reports nothing to a later one.
    std::uint64_t presentation_ = 0;
    std::vector<std::filesystem::path> items_;
    std::vector<std::string> names_;
    double progress_ = 0;
    QString statusMessage_;
    QString errorMessage_;
    // Last: stopped and joined before anything its workers use goes away.
    OperationRunner runner_{*this};
};

}  // namespace kestrune
