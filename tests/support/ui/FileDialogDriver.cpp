/*
 * Steers an open file dialog with synthetic mouse clicks and reads back what it shows. Finding an
 * entry goes from the view on show to its model row and then to a point in the viewport, which the
 * navigation and selection clicks use. The dialog reads folders while events run, so these steps
 * poll under the hang guard instead of trusting the first look. The dialog pointer is borrowed, so
 * the dialog must outlive the driver.
 */
#include "support/ui/FileDialogDriver.hpp"

#include "platform/ui/FileChooser.hpp"
#include "support/HangGuard.hpp"
#include "support/ui/QmlTestHarness.hpp"

#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QPushButton>
#include <QQuickWindow>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>

namespace kestrune::testing {

namespace fs = std::filesystem;

namespace {

// The wait keeps processing events, which lets the dialog load and lay itself out meanwhile. False
// means the guard time ran out.
bool waitFor(const std::function<bool()>& condition) {
    return QTest::qWaitFor(condition, static_cast<int>(kHangGuard.count()));
}

}  // namespace

QFileDialog* FileDialogDriver::waitForDialog(QObject* chooser) {
    auto* fileChooser = qobject_cast<FileChooser*>(chooser);
    if (!fileChooser) {
        ADD_FAILURE() << "not a file chooser";
        return nullptr;
    }
    // The dialog is asked for again on each pass, since there may be none yet. Visible comes
    // before exposed, and only an exposed window is on screen to be clicked.
    if (!waitFor([&] { return fileChooser->dialog() && fileChooser->dialog()->isVisible(); }) ||
        !QTest::qWaitForWindowExposed(fileChooser->dialog(), static_cast<int>(kHangGuard.count()))) {
        ADD_FAILURE() << "the chooser " << chooser->objectName().toStdString() << " did not open";
        return nullptr;
    }
    return fileChooser->dialog();
}

fs::path FileDialogDriver::folder() const { return fs::path(dialog_->directory().absolutePath().toStdString()); }

// Null while neither view is visible, so callers check it on each pass.
QAbstractItemView* FileDialogDriver::view() const {
    // The list and the detail view hold the same entries; one of them is shown.
    for (const char* name : {"listView", "treeView"}) {
        auto* found = dialog_->findChild<QAbstractItemView*>(QString::fromLatin1(name));
        if (found && found->isVisible()) return found;
    }
    return nullptr;
}

// Compares the displayed text of column 0 exactly, and only among direct children of the view's
// root. An invalid index means no such row at the moment.
QModelIndex FileDialogDriver::entry(const QString& name) const {
    QAbstractItemView* list = view();
    if (!list || !list->model()) return {};
    const QModelIndex root = list->rootIndex();
    for (int row = 0; row < list->model()->rowCount(root); ++row) {
        const QModelIndex index = list->model()->index(row, 0, root);
        if (index.data(Qt::DisplayRole).toString() == name) return index;
    }
    return {};
}

std::optional<QPoint> FileDialogDriver::placeOf(const QString& name) const {
    // The list fills and sorts itself as the folder is read, and scrolls only once it is laid out.
    QPoint place;
    // View and index are looked up afresh on each pass, because rows that arrive or get sorted can
    // outdate an index. A centre still outside the viewport after scrolling counts as not ready,
    // so the pass is repeated.
    const bool found = waitFor([&] {
        QAbstractItemView* list = view();
        const QModelIndex index = entry(name);
        if (!list || !index.isValid()) return false;
        list->scrollTo(index);
        place = list->visualRect(index).center();
        return list->viewport()->rect().contains(place);
    });
    if (!found) {
        ADD_FAILURE() << "no entry " << name.toStdString() << " in view in " << folder().string();
        return std::nullopt;
    }
    return place;
}

QStringList FileDialogDriver::entries(int atLeast) const {
    QStringList names;
    // With `atLeast` 0 the first look at a model is enough, even one with no rows. A timeout
    // records no failure and returns the names last read.
    waitFor([&] {
        names.clear();
        QAbstractItemView* list = view();
        if (!list || !list->model()) return false;
        const QModelIndex root = list->rootIndex();
        for (int row = 0; row < list->model()->rowCount(root); ++row) {
            names.append(list->model()->index(row, 0, root).data(Qt::DisplayRole).toString());
        }
        return names.size() >= atLeast;
    });
    // Makes the result independent of the order the view shows.
    names.sort();
    return names;
}

bool FileDialogDriver::goTo(const fs::path& target) {
    // The comparison is by path text and resolves no symbolic links, so the target must be
    // absolute and spelled as the dialog reports it.
    const fs::path wanted = target.lexically_normal();
    auto* up = dialog_->findChild<QToolButton*>(QStringLiteral("toParentButton"));
    if (!up) {
        ADD_FAILURE() << "the dialog has no Parent Directory button";
        return false;
    }
    // Up until the folder shown is the target or holds it.
    for (int step = 0; step < 64; ++step) {
        const fs::path shown = folder();
        // From /tmp/a/b to /tmp/c, the paths part at "a", so it goes up twice. At /tmp the whole
        // shown path is a prefix of the target and the climb ends.
        const auto [shownEnd, wantedAt] = std::mismatch(shown.begin(), shown.end(), wanted.begin(), wanted.end());
        if (shownEnd == shown.end()) break;
        QTest::mouseClick(up, Qt::LeftButton);
        if (!waitFor([&] { return folder() != shown; })) {
            ADD_FAILURE() << "Parent Directory did not leave " << shown.string();
            return false;
        }
    }
    // Down, one double-click a folder.
    while (folder() != wanted) {
        const fs::path shown = folder();
        // The number of parts shown is the index of the next one wanted: /tmp has two, "/" and
        // "tmp", so part 2 of /tmp/c is "c".
        const fs::path next = *std::next(wanted.begin(), std::distance(shown.begin(), shown.end()));
        const QString name = QString::fromStdString(next.string());
        const auto place = placeOf(name);
        if (!place) return false;
        // A press and release, then the second press that makes it a double-click, as a mouse sends them.
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, *place);
        QTest::mouseDClick(view()->viewport(), Qt::LeftButton, {}, *place);
        if (!waitFor([&] { return folder() != shown; })) {
            ADD_FAILURE() << "double-clicking " << name.toStdString() << " did not open it";
            return false;
        }
    }
    return true;
}

bool FileDialogDriver::select(const QStringList& names) {
    for (qsizetype at = 0; at < names.size(); ++at) {
        const auto place = placeOf(names[at]);
        if (!place) return false;
        // The plain first click replaces any earlier selection. A Ctrl click toggles its entry, so
        // a name given twice would end up unselected.
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, at == 0 ? Qt::NoModifier : Qt::ControlModifier, *place);
    }
    return true;
}

// Looked up by its standard role, so a changed label such as Choose makes no difference.
QPushButton* FileDialogDriver::acceptButton() const {
    auto* box = dialog_->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    return box ? box->button(QDialogButtonBox::Open) : nullptr;
}

bool FileDialogDriver::accept() {
    QPushButton* button = acceptButton();
    // The button may be enabled only after the selection has been taken in, hence the wait.
    // Returning true means it was clicked, not that the dialog has closed.
    if (!button || !waitFor([&] { return button->isEnabled(); })) {
        ADD_FAILURE() << "the dialog's accept button is missing or stays disabled";
        return false;
    }
    QTest::mouseClick(button, Qt::LeftButton);
    return true;
}

bool FileDialogDriver::cancel() {
    auto* box = dialog_->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    QPushButton* button = box ? box->button(QDialogButtonBox::Cancel) : nullptr;
    if (!button) {
        ADD_FAILURE() << "the dialog has no Cancel button";
        return false;
    }
    QTest::mouseClick(button, Qt::LeftButton);
    return true;
}

QImage FileDialogDriver::screenshot(const QString& name) const {
    // Renders the widget itself, so windows lying over the dialog do not appear in the picture.
    const QImage image = dialog_->grab().toImage();
    QDir().mkpath(screenshotDirectory());
    image.save(screenshotDirectory() + QLatin1Char('/') + name + QStringLiteral(".png"));
    return image;
}

}  // namespace kestrune::testing
