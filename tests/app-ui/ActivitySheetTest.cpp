// The activity sheet as a user meets it: presented by a view model with its files, in a window,
// clicked through, with the clipboard, the folder chooser and the bus being the real ones (the bus
// a private one, so that nothing reaches the desktop).
#include "platform/ui/ActivitySheetModel.hpp"
#include "platform/settings/ChooserFolders.hpp"
#include "support/ReadOnlyFolder.hpp"
#include "support/TemporaryDirectory.hpp"
#include "support/ui/FileDialogDriver.hpp"
#include "support/ui/PrivateSessionBus.hpp"
#include "support/ui/QmlTestHarness.hpp"

#include <QClipboard>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMimeData>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

using namespace kestrune;
using namespace kestrune::testing;
namespace fs = std::filesystem;

namespace {

// Drives an activity sheet in a QML window by clicks and keys, then checks the view model, the
// clipboard, the files on disk and the calls made on a private D-Bus. The fixture connects a model
// to that bus, loads this scaffold with the model as its required property and writes two source
// files. A test presents paths on the model, waits until the sheet's summary is visible, works on
// items found by object name, and waits again before asserting, because results arrive through the
// event loop. The clipboard and the URL handler are shared by the whole process, so a test that
// relies on them sets them itself.
const QByteArray scaffold = R"(
import QtQuick
import QtQuick.Controls
import Kestrune.Ui

ApplicationWindow {
    id: window
    required property ActivitySheetModel viewModel
    width: 720
    height: 560
    visible: true
    ActivitySheet { viewModel: window.viewModel }
}
)";

// A visible button below `item` whose text is `text` (the dialog's own buttons have no names).
QQuickItem* buttonWithText(QQuickItem* item, const QString& text) {
    if (!item) return nullptr;
    // The class is matched by name because QQuickAbstractButton is declared in a private Qt
    // header. isVisible() also takes hidden parents into account, and the whole text must be
    // equal, so "Close" does not find a longer label.
    if (item->isVisible() && item->inherits("QQuickAbstractButton") && item->property("text").toString() == text) {
        return item;
    }
    // Walks the visual children, not the QObject children, since a shown popup's items hang below
    // the window's content item in the visual tree.
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = buttonWithText(child, text)) return found;
    }
    return nullptr;
}

// Receives what the desktop would open, in place of a real file manager or browser.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    // Qt calls the handler by its method name through the meta-object, so open() has to stay a
    // slot that takes a QUrl.
    OpenedUrls() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    // The handler table is process-wide; giving the scheme back keeps later tests out of this
    // object's list.
    ~OpenedUrls() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl& url) { urls.append(url); }
};

// The freedesktop file manager interface, answered by the test.
class FileManagerStandIn : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList shownItems;
public Q_SLOTS:
    // Slot name and argument types form the D-Bus signature, a string list and a string, so
    // changing either makes the sheet's call miss this object.
    void ShowItems(const QStringList& uris, const QString& startupId) {
        Q_UNUSED(startupId);
        // Appends instead of assigning, so a second call for the same click would show up as extra
        // items.
        shownItems += uris;
    }
};

class ActivitySheet : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip returns from here and the test body does not run, so model_ may stay null.
        if (bus_.address().isEmpty()) GTEST_SKIP() << "dbus-daemon could not be started";
        model_ = std::make_unique<ActivitySheetModel>(bus_.connect(QStringLiteral("activity-sheet")));
        // The scaffold declares viewModel as required, so it must be given at load time or no
        // window is made. The variant carries a plain pointer; model_ keeps the ownership.
        ASSERT_NE(harness_.loadSource(scaffold, {{QStringLiteral("viewModel"), QVariant::fromValue(model_.get())}}),
                  nullptr);
        fs::create_directories(root_ / "exports");
        fs::create_directories(root_ / "chosen");
        // The two files get different patterns, so a copy that mixed them up would fail the byte
        // comparisons.
        writeFile(first(), patternBytes(200000, 7));
        writeFile(second(), patternBytes(5000, 8));
    }

    fs::path first() const { return root_ / "exports" / "IMG_0001.vessa"; }
    // The spaces and the "#" are deliberate: in a URL they must be percent-encoded, and a bare "#"
    // would start a fragment and cut the name short.
    fs::path second() const { return root_ / "exports" / "IMG 0002 #2.mov"; }
    fs::path chosen() const { return root_ / "chosen"; }

    // Waits until the sheet is on screen (or gone).
    bool sheetShown(bool shown = true) {
        // The item is looked up anew on each try, as it may not exist yet. A missing summary
        // counts as not shown, so waiting for false accepts both a hidden and a destroyed sheet.
        return harness_.waitFor([&] {
            QQuickItem* summary = harness_.find(QStringLiteral("activitySheet.summary"));
            return (summary && summary->isVisible()) == shown;
        });
    }
    QString text(const QString& name) { return harness_.item(name)->property("text").toString(); }

    // Save a Copy…, then in the folder chooser's dialog: into the folder, and Choose there.
    void saveCopyThroughTheChooser(const fs::path& folder, const QString& shotName) {
        // The assertions in this helper return from the helper alone; the calling test goes on to
        // its own checks with the failure recorded.
        harness_.click(harness_.item(QStringLiteral("activitySheet.saveCopy")));
        QFileDialog* dialog =
            FileDialogDriver::waitForDialog(harness_.root()->findChild<QObject*>(QStringLiteral("activitySheet.folderChooser")));
        ASSERT_NE(dialog, nullptr);
        FileDialogDriver driver(dialog);
        ASSERT_TRUE(driver.goTo(folder));
        EXPECT_FALSE(isBlank(driver.screenshot(shotName)));
        ASSERT_TRUE(driver.accept());
    }

    RedirectedRoots roots_;  // the chooser's start: nothing of the real home
    TemporaryDirectory root_;
    PrivateSessionBus bus_;
    // Declared between the bus and the harness because members are destroyed in reverse: first the
    // window that binds to the model, then the model, then the bus it is connected to.
    std::unique_ptr<ActivitySheetModel> model_;
    QmlTestHarness harness_;
};

}  // namespace

TEST_F(ActivitySheet, OpensWithTheFilesItWasGivenAndEvenWithNone) {
    model_->present({first(), second()});
    ASSERT_TRUE(sheetShown());
    EXPECT_EQ(text(QStringLiteral("activitySheet.summary")), QStringLiteral("2 files"));
    EXPECT_EQ(harness_.item(QStringLiteral("activitySheet.items"))->property("count").toInt(), 2);
    QImage shot = harness_.screenshot(QStringLiteral("activity-sheet"));
    EXPECT_FALSE(isBlank(shot));
    for (const QString& action : {QStringLiteral("showInFolder"), QStringLiteral("copy"), QStringLiteral("saveCopy")}) {
        QQuickItem* button = harness_.item(QStringLiteral("activitySheet.") + action);
        EXPECT_TRUE(button->isEnabled()) << action.toStdString();
        EXPECT_TRUE(showsItem(shot, button)) << action.toStdString();
    }

    // Escape closes it, and the presenting view model hears of it.
    QTest::keyClick(harness_.window(), Qt::Key_Escape);
    ASSERT_TRUE(harness_.waitFor([&] { return !model_->presented(); }));
    // The old sheet must be gone before the next present(), or sheetShown() would succeed at once
    // on the sheet still on screen.
    ASSERT_TRUE(sheetShown(false));

    // A marker text: if the disabled Copy button acted after all, it would be replaced.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    model_->present({});
    ASSERT_TRUE(sheetShown());
    EXPECT_EQ(text(QStringLiteral("activitySheet.summary")), QStringLiteral("No files"));
    EXPECT_FALSE(harness_.item(QStringLiteral("activitySheet.items"))->isVisible());
    for (const QString& action : {QStringLiteral("showInFolder"), QStringLiteral("copy"), QStringLiteral("saveCopy")}) {
        EXPECT_FALSE(harness_.item(QStringLiteral("activitySheet.") + action)->isEnabled()) << action.toStdString();
    }
    harness_.click(harness_.item(QStringLiteral("activitySheet.copy")));
    // A click without effect gives nothing to wait for, so pending events are run to let a stray
    // copy land before the clipboard is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    shot = harness_.screenshot(QStringLiteral("activity-sheet-empty"));
    EXPECT_TRUE(showsItem(shot, harness_.item(QStringLiteral("activitySheet.summary"))));

    harness_.click(buttonWithText(harness_.window()->contentItem(), QStringLiteral("Close")));
    ASSERT_TRUE(harness_.waitFor([&] { return !model_->presented(); }));
}

TEST_F(ActivitySheet, CopyPutsTheFilesOnTheClipboardAsFileManagersPasteThem) {
    model_->present({first(), second()});
    ASSERT_TRUE(sheetShown());
    harness_.click(harness_.item(QStringLiteral("activitySheet.copy")));
    ASSERT_TRUE(harness_.waitFor([&] { return harness_.item(QStringLiteral("activitySheet.status"))->isVisible(); }));
    EXPECT_EQ(text(QStringLiteral("activitySheet.status")), QStringLiteral("Copied 2 files to the clipboard."));

    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    const QUrl firstUrl = QUrl::fromLocalFile(QString::fromStdString(first().string()));
    const QUrl secondUrl = QUrl::fromLocalFile(QString::fromStdString(second().string()));
    EXPECT_EQ(data->urls(), (QList<QUrl>{firstUrl, secondUrl}));
    // The URI list ends each line with CR LF, the last one included.
    EXPECT_EQ(data->data(QStringLiteral("text/uri-list")), firstUrl.toEncoded() + "\r\n" + secondUrl.toEncoded() + "\r\n");
    // This format starts with a line holding the verb, separates the URLs by a bare LF and has no
    // line end after the last.
    EXPECT_EQ(data->data(QStringLiteral("x-special/gnome-copied-files")),
              "copy\n" + firstUrl.toEncoded() + "\n" + secondUrl.toEncoded());
    // The encoded name is spelled out once, because the other expectations use the same QUrl calls
    // as their source and would share a mistake. A space becomes %20 and "#" becomes %23.
    EXPECT_TRUE(secondUrl.toEncoded().contains("IMG%200002%20%232.mov"));
    // Zero marks the files as copied, not cut, so a paste leaves the sources in place.
    EXPECT_EQ(data->data(QStringLiteral("application/x-kde-cutselection")), QByteArray("0"));
    // Pasting as plain text gives local paths, unencoded and joined by a line feed, not URLs.
    EXPECT_EQ(data->text(), QString::fromStdString(first().string() + "\n" + second().string()));
}

TEST_F(ActivitySheet, SaveACopyPutsCopiesInTheChosenFolderUnderFreeNames) {
    const std::string othersFile = "someone else's";
    // Takes the first file's name in advance. Its copy must become IMG_0001-2.vessa, while "IMG
    // 0002 #2.mov" is free there and keeps its name.
    writeFile(chosen() / "IMG_0001.vessa", othersFile);
    model_->present({first(), second()});
    ASSERT_TRUE(sheetShown());
    saveCopyThroughTheChooser(chosen(), QStringLiteral("activity-sheet-folder-chooser"));

    // Both the flag and the progress text must have moved on, since the final message is read
    // right after.
    ASSERT_TRUE(harness_.waitFor([&] { return !model_->isSaving() && !model_->statusMessage().startsWith(QStringLiteral("Saving")); }));
    EXPECT_EQ(text(QStringLiteral("activitySheet.status")), QStringLiteral("Saved 2 copies in \"chosen\"."));
    EXPECT_FALSE(harness_.item(QStringLiteral("activitySheet.error"))->isVisible());
    EXPECT_EQ(readFile(chosen() / "IMG_0001-2.vessa"), readFile(first()));
    EXPECT_EQ(readFile(chosen() / "IMG 0002 #2.mov"), readFile(second()));
    EXPECT_EQ(readFile(chosen() / "IMG_0001.vessa"), std::vector<std::uint8_t>(othersFile.begin(), othersFile.end()));
    // The chooser opens there next time.
    EXPECT_EQ(ChooserFolders().startFolder("saveCopy"), chosen());
    const QImage shot = harness_.screenshot(QStringLiteral("activity-sheet-saved"));
    EXPECT_TRUE(showsItem(shot, harness_.item(QStringLiteral("activitySheet.status"))));
}

TEST_F(ActivitySheet, FilesOfferedUnderAnotherNameAreShownAndSavedUnderIt) {
    // Names belong to files by position, and an empty one means the file's own: the first is
    // renamed, the second stays "IMG 0002 #2.mov".
    model_->present({first(), second()}, {"IMG_0001 from the run.vessa", ""});
    ASSERT_TRUE(sheetShown());
    EXPECT_EQ(model_->itemNames(), QStringList({QStringLiteral("IMG_0001 from the run.vessa"), QStringLiteral("IMG 0002 #2.mov")}));
    saveCopyThroughTheChooser(chosen(), QStringLiteral("activity-sheet-offered-names-chooser"));
    ASSERT_TRUE(harness_.waitFor([&] { return !model_->isSaving() && !model_->statusMessage().startsWith(QStringLiteral("Saving")); }));
    EXPECT_EQ(text(QStringLiteral("activitySheet.status")), QStringLiteral("Saved 2 copies in \"chosen\"."));
    EXPECT_EQ(readFile(chosen() / "IMG_0001 from the run.vessa"), readFile(first()));
    EXPECT_EQ(readFile(chosen() / "IMG 0002 #2.mov"), readFile(second()));
    // A later presentation without names shows the files' own.
    model_->present({first()});
    EXPECT_EQ(model_->itemNames(), QStringList{QStringLiteral("IMG_0001.vessa")});
}

TEST_F(ActivitySheet, AFolderThatTakesNoFilesShowsTheErrorAndGetsNothing) {
    ReadOnlyFolder readOnly(chosen());
    // Permission bits do not bind root. Without this probe the save would succeed there and the
    // test would fail for a reason outside the sheet.
    if (!readOnly.holds()) GTEST_SKIP() << "this file system cannot refuse root a new file";
    model_->present({first(), second()});
    ASSERT_TRUE(sheetShown());
    saveCopyThroughTheChooser(chosen(), QStringLiteral("activity-sheet-read-only-chooser"));

    QQuickItem* error = harness_.item(QStringLiteral("activitySheet.error"));
    ASSERT_TRUE(harness_.waitFor([&] { return error->isVisible(); }));
    // Compared up to the colon, as the system's reason that follows may vary. The file named is
    // the first of the two.
    EXPECT_TRUE(text(QStringLiteral("activitySheet.error"))
                    .startsWith(QStringLiteral("Nothing was saved. The file \"IMG_0001.vessa\" could not be created: ")))
        << text(QStringLiteral("activitySheet.error")).toStdString();
    EXPECT_FALSE(harness_.item(QStringLiteral("activitySheet.status"))->isVisible());
    // Not even an empty or partly written file may be left behind.
    EXPECT_TRUE(listTree(chosen()).empty());
    EXPECT_TRUE(harness_.item(QStringLiteral("activitySheet.saveCopy"))->isEnabled());  // the user may pick another
    const QImage shot = harness_.screenshot(QStringLiteral("activity-sheet-read-only"));
    EXPECT_TRUE(showsItem(shot, error));
}

TEST_F(ActivitySheet, ShowInFolderAsksTheFileManagerAndOpensTheFolderWithoutOne) {
    // A third file in a second folder: three files in two folders must give two opened URLs, in
    // the order in which the folders first occur.
    const fs::path elsewhere = root_ / "chosen" / "IMG_0003.vessa";
    writeFile(elsewhere, std::string("x"));
    model_->present({first(), second(), elsewhere});
    ASSERT_TRUE(sheetShown());
    OpenedUrls opened;

    // No file manager on the bus: the folders open, each once.
    harness_.click(harness_.item(QStringLiteral("activitySheet.showInFolder")));
    ASSERT_TRUE(harness_.waitFor([&] { return opened.urls.size() == 2; }));
    EXPECT_EQ(opened.urls, (QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString((root_ / "exports").string())),
                                        QUrl::fromLocalFile(QString::fromStdString(chosen().string()))}));
    EXPECT_FALSE(harness_.item(QStringLiteral("activitySheet.error"))->isVisible());

    // With one, it shows the files themselves and nothing else opens.
    FileManagerStandIn fileManager;
    // A second connection to the same bus plays the other program. Its slot runs in this thread's
    // event loop, which waitFor() keeps turning.
    QDBusConnection service = bus_.connect(QStringLiteral("file-manager"));
    ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager,
                                       QDBusConnection::ExportAllSlots));
    // The name is claimed after the object is registered, so whoever finds the service can already
    // call it.
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    // Drops the two folders from the first half, so that the later check for an empty list speaks
    // of this click alone.
    opened.urls.clear();
    harness_.click(harness_.item(QStringLiteral("activitySheet.showInFolder")));
    ASSERT_TRUE(harness_.waitFor([&] { return !fileManager.shownItems.isEmpty(); }));
    QStringList expected;
    for (const fs::path& file : {first(), second(), elsewhere}) {
        // The encoded form is plain ASCII, so fromLatin1 loses nothing.
        expected.append(QString::fromLatin1(QUrl::fromLocalFile(QString::fromStdString(file.string())).toEncoded()));
    }
    EXPECT_EQ(fileManager.shownItems, expected);
    // Gives a fallback that opened folders as well the chance to be recorded before the list is
    // checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(opened.urls.isEmpty());
    service.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
}

#include "ActivitySheetTest.moc"
