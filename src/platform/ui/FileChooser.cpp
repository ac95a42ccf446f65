/*
 * Runs one file dialog at a time, built anew by open() from the options held at that moment, so an
 * option changed meanwhile applies to the next dialog. dialog_ doubles as the visible state.
 * Accepting and cancelling both end in finish(), which lets go of the dialog and then emits
 * accepted or rejected.
 */
#include "platform/ui/FileChooser.hpp"

#include "platform/settings/ChooserFolders.hpp"

#include <QFileDialog>

#include <filesystem>
#include <vector>

namespace kestrune {

FileChooser::FileChooser(QObject* parent) : QObject(parent) {}

// The dialog has no parent to delete it. The pointer is null if it has already gone, and deleting
// null does nothing.
FileChooser::~FileChooser() { delete dialog_.data(); }

void FileChooser::setName(const QString& name) {
    if (name == name_) return;
    name_ = name;
    Q_EMIT optionsChanged();
}

void FileChooser::setTitle(const QString& title) {
    if (title == title_) return;
    title_ = title;
    Q_EMIT optionsChanged();
}

void FileChooser::setChoosesFolders(bool choosesFolders) {
    if (choosesFolders == choosesFolders_) return;
    choosesFolders_ = choosesFolders;
    Q_EMIT optionsChanged();
}

void FileChooser::setMultipleSelection(bool multipleSelection) {
    if (multipleSelection == multipleSelection_) return;
    multipleSelection_ = multipleSelection;
    Q_EMIT optionsChanged();
}

void FileChooser::setNameFilters(const QStringList& filters) {
    if (filters == nameFilters_) return;
    nameFilters_ = filters;
    Q_EMIT optionsChanged();
}

void FileChooser::setParentWindow(QWindow* window) {
    if (window == parentWindow_) return;
    parentWindow_ = window;
    Q_EMIT optionsChanged();
}

void FileChooser::open() {
    if (dialog_) {
        dialog_->raise();
        dialog_->activateWindow();
        return;
    }
    auto* dialog = new QFileDialog(nullptr, title_);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    if (choosesFolders_) {
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly, true);
    } else {
        dialog->setFileMode(multipleSelection_ ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        if (!nameFilters_.isEmpty()) dialog->setNameFilters(nameFilters_);
    }
    const std::filesystem::path start = ChooserFolders().startFolder(name_.toStdString());
    dialog->setDirectory(QString::fromStdString(start.string()));
    if (parentWindow_) {
        // A widget without a parent widget: the window it belongs to is its native window's parent.
        dialog->setWindowModality(Qt::WindowModal);
        // Forces the native window into being; until then windowHandle() may be null and there
        // would be nothing to attach to the parent window.
        dialog->winId();
        if (QWindow* handle = dialog->windowHandle()) handle->setTransientParent(parentWindow_);
    }
    connect(dialog, &QDialog::finished, this, &FileChooser::finish);
    // Set before the dialog opens, because finish() ignores an answer while dialog_ is null.
    dialog_ = dialog;
    dialog->open();
    Q_EMIT visibleChanged();
}

void FileChooser::reject() {
    if (dialog_) dialog_->reject();
}

void FileChooser::finish(int result) {
    QFileDialog* dialog = dialog_;
    if (!dialog) return;
    QList<QUrl> urls;
    if (result == QDialog::Accepted) {
        // URLs that are not local files are dropped; if none remain, even an accepted dialog is
        // reported as rejected.
        for (const QUrl& url : dialog->selectedUrls()) {
            if (url.isLocalFile()) urls.append(url);
        }
    }
    // Gone before the answer is handed on, so that whoever takes it may open the chooser again.
    dialog_.clear();
    // finish() runs inside the dialog's own finished signal, so deleting it directly would destroy
    // the sender in mid-call.
    dialog->deleteLater();
    Q_EMIT visibleChanged();
    if (urls.isEmpty()) {
        Q_EMIT rejected();
        return;
    }
    std::vector<std::filesystem::path> chosen;
    for (const QUrl& url : urls) chosen.emplace_back(url.toLocalFile().toStdString());
    // Recorded before accepted goes out, so a receiver that reopens the chooser at once looks up
    // its start folder after this answer was stored.
    ChooserFolders().remember(name_.toStdString(), chosen, choosesFolders_);
    Q_EMIT accepted(urls);
}

}  // namespace kestrune

#include "moc_FileChooser.cpp"
