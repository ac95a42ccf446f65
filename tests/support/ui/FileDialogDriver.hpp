#pragma once

#include <QImage>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <optional>

class QAbstractItemView;
class QFileDialog;
class QModelIndex;
class QObject;
class QPushButton;

namespace kestrune::testing {

// Drives the real dialog of a FileChooser as a user does: the dialog's Parent Directory button and
// double-clicks on its list to get somewhere, clicks on the list to select (Ctrl held for each
// entry after the first), and its own Open/Choose and Cancel buttons. Failures fail the test.
class FileDialogDriver {
public:
    // Waits until `chooser` (a FileChooser) shows its dialog; nullptr (and a failure) otherwise.
    static QFileDialog* waitForDialog(QObject* chooser);

    explicit FileDialogDriver(QFileDialog* dialog) : dialog_(dialog) {}

    // The folder the dialog shows.
    std::filesystem::path folder() const;
    // The entries the list shows, once the folder has been read (at least `atLeast` of them).
    QStringList entries(int atLeast = 0) const;
    // Goes up with Parent Directory until the folder shown holds `folder`, then down into it by
    // double-clicks.
    bool goTo(const std::filesystem::path& folder);
    // Clicks each entry named, Ctrl held from the second on.
    bool select(const QStringList& names);
    QPushButton* acceptButton() const;
    // Clicks the accept button (Open or Choose).
    bool accept();
    bool cancel();
    // The dialog as drawn, also saved as <screenshot directory>/<name>.png.
    QImage screenshot(const QString& name) const;

private:
    QAbstractItemView* view() const;
    QModelIndex entry(const QString& name) const;
    // Where the entry is drawn in the list's viewport, once it is there.
    std::optional<QPoint> placeOf(const QString& name) const;

    QFileDialog* dialog_;
};

}  // namespace kestrune::testing
