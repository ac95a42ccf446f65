// The desktop entry and the archive's MIME type, as the desktop sees them once installed for a
// user. The test main points XDG_DATA_HOME at a temporary folder, and nothing in this program asks
// the MIME database anything before the type is installed there.
#include "app/KestruneAppShortcuts.hpp"
#include "app/ui/InstanceChannel.hpp"
#include "support/TemporaryDirectory.hpp"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

// Folder holding the desktop entry, bus service, MIME package and thumbnailer entry. The tests
// read these files where they stand, before installation, so Exec is expected to hold a bare
// program name here and not a path under a prefix.
const QString packaging = QStringLiteral(KESTRUNE_PACKAGING_DIR);

// Gives the exit code, or -1 when there is none to give: the program did not start, ran past two
// minutes or crashed. Standard error is merged into the output, so a failure message shows
// everything the tool said.
int run(const QString& program, const QStringList& arguments, QString* output = nullptr) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // Also false when the program could not start, so a missing tool looks like a hung one.
    // `output` is left untouched on this path.
    if (!process.waitForFinished(120000)) return -1;
    if (output) *output = QString::fromLocal8Bit(process.readAll());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Returns void because ASSERT needs it. A failed ASSERT leaves only this function, and the calling
// test runs on. The file is flushed and closed on return, so it can be read back at once.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The groups of a desktop-entry style file, each a map of its keys; a repeated group or key fails.
QMap<QString, QMap<QString, QString>> readGroups(const QString& path) {
    QMap<QString, QMap<QString, QString>> groups;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    QString group;
    // Blank lines are dropped. Each line left must be a group header or hold a key before '=', so
    // a comment line without '=' fails.
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1Char('['))) {
            // Cuts the first and last character: "[Desktop Entry]" has 15, and mid(1, 13) leaves
            // "Desktop Entry". A trailing space would leave the bracket in the name.
            group = line.mid(1, line.size() - 2);
            EXPECT_FALSE(groups.contains(group)) << line.toStdString();
            // Inserts the group while it is still empty, so that a group without keys is counted
            // and its repetition noticed.
            groups[group];
            continue;
        }
        // Splits at the first '=', so a value may itself contain one.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        EXPECT_GT(equals, 0) << line.toStdString();
        EXPECT_FALSE(group.isEmpty()) << line.toStdString();
        // Has to come before the insert, which would silently replace the earlier value.
        EXPECT_FALSE(groups[group].contains(line.left(equals))) << line.toStdString();
        groups[group].insert(line.left(equals), line.mid(equals + 1));
    }
    return groups;
}

// A string_view need not end in a null character, so the length is passed along.
QString text(std::string_view view) { return QString::fromUtf8(view.data(), static_cast<qsizetype>(view.size())); }

}  // namespace

// Compares in both directions: each shortcut needs its action group, and the group count at the
// end rejects an action that no shortcut stands behind.
TEST(Packaging, TheDesktopActionsAreTheShortcutsInTheirOrder) {
    const auto groups = readGroups(packaging + QStringLiteral("/kestrune.desktop"));
    QStringList actions;
    for (const auto& shortcut : kestrune::KestruneAppShortcuts::appShortcuts()) {
        const QString action = text(shortcut.desktopAction);
        actions.append(action);
        SCOPED_TRACE(action.toStdString());
        // A missing group comes back as an empty map, so it fails the comparisons below.
        const auto group = groups.value(QStringLiteral("Desktop Action ") + action);
        EXPECT_EQ(group.value(QStringLiteral("Name")), text(shortcut.shortTitle));
        // run.sh puts the build's program where "kestrune " stands.
        EXPECT_EQ(group.value(QStringLiteral("Exec")), QStringLiteral("kestrune ") + text(shortcut.commandLineOption));
        // Name and Exec only; any further key in an action group fails.
        EXPECT_EQ(group.size(), 2);
    }
    // The list ends with a separator too: actions a and b are written "a;b;".
    EXPECT_EQ(groups.value(QStringLiteral("Desktop Entry")).value(QStringLiteral("Actions")),
              actions.join(QLatin1Char(';')) + QLatin1Char(';'));
    // The extra one is the "Desktop Entry" group itself.
    EXPECT_EQ(groups.size(), actions.size() + 1);
}

TEST(Packaging, TheBusServiceStartsKestruneForItsName) {
    const auto groups = readGroups(packaging + QStringLiteral("/ostrelle.kestrune.Kestrune.service"));
    // Must stop the test on failure, since first() below needs a map that is not empty.
    ASSERT_EQ(groups.keys(), QStringList{QStringLiteral("D-BUS Service")});
    const auto service = groups.first();
    // Ties the file to the name the program uses in code; the two have to change together.
    EXPECT_EQ(service.value(QStringLiteral("Name")), kestrune::InstanceChannel::serviceName);
    EXPECT_EQ(service.value(QStringLiteral("Exec")), QStringLiteral("kestrune"));
    EXPECT_EQ(service.size(), 2);
}

TEST(Packaging, TheDesktopEntryIsValid) {
    QString output;
    // Nothing is skipped here: without the validator run() gives -1 and the test fails.
    EXPECT_EQ(run(QStringLiteral("desktop-file-validate"), {packaging + QStringLiteral("/kestrune.desktop")}, &output), 0)
        << output.toStdString();
    EXPECT_TRUE(output.trimmed().isEmpty()) << output.toStdString();  // no hints or warnings either
}

TEST(Packaging, ArchivesAreKnownByNameAndByTheirSignature) {
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    // An empty value would turn the paths below into ones at the root of the file system.
    ASSERT_FALSE(dataHome.isEmpty());
    const QString packages = dataHome + QStringLiteral("/mime/packages");
    ASSERT_TRUE(QDir().mkpath(packages));
    // QFile::copy does not overwrite, so this also fails if the data folder already holds the
    // package.
    ASSERT_TRUE(QFile::copy(packaging + QStringLiteral("/kestrune-vessa.xml"), packages + QStringLiteral("/kestrune-vessa.xml")));
    QString output;
    // The MIME database is looked up from what this tool generates; copying the XML alone would
    // not make the type known.
    ASSERT_EQ(run(QStringLiteral("update-mime-database"), {dataHome + QStringLiteral("/mime")}, &output), 0)
        << output.toStdString();

    kestrune::testing::TemporaryDirectory directory;
    const QString folder = QString::fromStdString(directory.path().string());
    const QByteArray archiveStart = QByteArrayLiteral("KESTVESS") + QByteArray(16, '\0');
    struct Case {
        const char* name;
        QByteArray bytes;
        bool isArchive;
    };
    // The last case shares the first four letters of the signature and differs at the fifth, so a
    // rule matching only "KEST" would be caught.
    const std::vector<Case> cases{
        {"holiday.vessa", archiveStart, true},
        {"empty.vessa", QByteArray(), true},                    // the name alone is enough
        {"renamed-copy", archiveStart, true},                   // the signature alone is enough
        {"not-an-archive", QByteArrayLiteral("KESTREL notes\n"), false},
    };
    const QMimeDatabase database;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder + QLatin1Char('/') + QLatin1String(c.name);
        writeFile(path, c.bytes);
        // The default mode weighs both name and content, which the empty file and the renamed copy
        // each depend on.
        const QString type = database.mimeTypeForFile(path).name();
        EXPECT_EQ(type == QStringLiteral("application/x-kestrune-vessa"), c.isArchive) << type.toStdString();
    }
}

TEST(Packaging, TheThumbnailerEntryNamesTheProgramForArchives) {
    QFile file(packaging + QStringLiteral("/kestrune-vessa.thumbnailer"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first(), QStringLiteral("[Thumbnailer Entry]"));
    QMap<QString, QString> keys;
    // The header is skipped; a second header has no '=' and stops the test.
    for (const QString& line : lines.mid(1)) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        ASSERT_GT(equals, 0) << line.toStdString();
        EXPECT_FALSE(keys.contains(line.left(equals))) << line.toStdString();
        keys.insert(line.left(equals), line.mid(equals + 1));
    }
    EXPECT_EQ(keys.value(QStringLiteral("TryExec")), QStringLiteral("kestrune-thumbnailer"));
    // The placeholders stand for the size, the input and the output, in the order the program is
    // given them.
    EXPECT_EQ(keys.value(QStringLiteral("Exec")), QStringLiteral("kestrune-thumbnailer -s %s %i %o"));
    // The type the MIME package declares.
    QFile mime(packaging + QStringLiteral("/kestrune-vessa.xml"));
    ASSERT_TRUE(mime.open(QIODevice::ReadOnly));
    EXPECT_TRUE(mime.readAll().contains("type=\"application/x-kestrune-vessa\""));
    EXPECT_EQ(keys.value(QStringLiteral("MimeType")), QStringLiteral("application/x-kestrune-vessa;"));
    // TryExec, Exec and MimeType, with nothing beside them.
    EXPECT_EQ(keys.size(), 3);
}
