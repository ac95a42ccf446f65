// This build's install rules, run as a package build runs them: `cmake --install` into a staging
// root (DESTDIR) under a prefix named only then. The installed files are checked as the desktop
// reads them: the list itself, the bus service's program, the world outline found from the
// installed program's folder, the icon's sizes, the validators' verdicts and the software centre
// page's references to the other files.
#include "collections/WorldOutlineStore.hpp"
#include "platform/files/ProgramDataFiles.hpp"
#include "support/TemporaryDirectory.hpp"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kestrune::testing::TemporaryDirectory;

constexpr int hangGuardMs = 300000;
const std::vector<int> iconSizes = {16, 24, 32, 48, 64, 128, 256};

struct Finished {
    int exitCode = -1;
    QString output;
};

Finished run(const QString& program, const QStringList& arguments,
             const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    Finished finished;
    if (!process.waitForFinished(hangGuardMs)) return finished;
    finished.output = QString::fromLocal8Bit(process.readAll());
    if (process.exitStatus() == QProcess::NormalExit) finished.exitCode = process.exitCode();
    return finished;
}

// `cmake --install` of this build under `prefix`, staged in `root`: the whole installation, or one
// of its two parts ("programs", "data").
Finished install(const fs::path& root, const std::string& prefix, const QString& component = {}) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DESTDIR"), QString::fromStdString(root.string()));
    QStringList arguments = {QStringLiteral("--install"), QStringLiteral(KESTRUNE_BUILD_DIR), QStringLiteral("--prefix"),
                             QString::fromStdString(prefix)};
    if (!component.isEmpty()) arguments << QStringLiteral("--component") << component;
    return run(QStringLiteral(KESTRUNE_CMAKE), arguments, environment);
}

// Every file under `folder`, relative, sorted; folders are not listed.
std::vector<std::string> filesUnder(const fs::path& folder) {
    std::vector<std::string> files;
    for (const std::string& entry : kestrune::testing::listTree(folder)) {
        if (!fs::is_directory(folder / entry)) files.push_back(entry);
    }
    return files;
}

QString readText(const fs::path& path) {
    QFile file(QString::fromStdString(path.string()));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
    return QString::fromUtf8(file.readAll());
}

// The checks' tools. In CI a missing one fails; elsewhere the test says which package brings it
// and skips.
#define FIND_TOOL_OR_SKIP(variable, program, package)                                                  \
    const QString variable = QStandardPaths::findExecutable(QStringLiteral(program));                  \
    if (variable.isEmpty()) {                                                                          \
        if (qEnvironmentVariable("CI") == QStringLiteral("true")) {                                    \
            FAIL() << program " is missing (package " package "), which CI needs";                     \
        }                                                                                              \
        GTEST_SKIP() << program " is not installed (package " package "): run scripts/install-deps.sh"; \
    }

// The installation's data (everything but the programs) staged under /usr, as the Debian package
// has it.
class InstalledData : public ::testing::Test {
protected:
    void SetUp() override {
        const Finished installed = install(staging.path(), "/usr", QStringLiteral("data"));
        ASSERT_EQ(installed.exitCode, 0) << installed.output.toStdString();
    }

    fs::path usr() const { return staging.path() / "usr"; }

    TemporaryDirectory staging;
};

}  // namespace

// The prefix is named only at install time (CPack names /usr whatever the build was configured
// with); every file lands under it, the bus service names the program there, and the program, in
// its installed folder, finds its data beside the others.
TEST(InstalledLayout, EveryFileLandsUnderThePrefixAndTheProgramFindsItsDataThere) {
    std::vector<std::string> expected = {
        "bin/kestrune",
        "bin/kestrune-thumbnailer",
        "share/applications/kestrune.desktop",
        "share/dbus-1/services/ostrelle.kestrune.Kestrune.service",
        "share/doc/kestrune/changelog.gz",
        "share/doc/kestrune/copyright",
        "share/icons/hicolor/scalable/apps/kestrune.svg",
        "share/kestrune/world-outline.bin",
        "share/man/man1/kestrune-thumbnailer.1.gz",
        "share/man/man1/kestrune.1.gz",
        "share/metainfo/ostrelle.kestrune.Kestrune.metainfo.xml",
        "share/mime/packages/kestrune-vessa.xml",
        "share/thumbnailers/kestrune-vessa.thumbnailer",
    };
    for (const int size : iconSizes) {
        expected.push_back("share/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) + "/apps/kestrune.png");
    }
    std::sort(expected.begin(), expected.end());

    for (const std::string prefix : {"/usr", "/opt/kestrune"}) {
        SCOPED_TRACE(prefix);
        TemporaryDirectory root;
        const Finished installed = install(root.path(), prefix);
        ASSERT_EQ(installed.exitCode, 0) << installed.output.toStdString();
        const fs::path staged = root.path() / fs::path(prefix).relative_path();
        // Exactly the files a user gets, and nothing outside the prefix.
        EXPECT_EQ(filesUnder(staged), expected);
        EXPECT_EQ(filesUnder(root.path()).size(), expected.size());

        EXPECT_EQ(readText(staged / "share/dbus-1/services/ostrelle.kestrune.Kestrune.service"),
                  QStringLiteral("[D-BUS Service]\nName=ostrelle.kestrune.Kestrune\nExec=%1/bin/kestrune\n")
                      .arg(QString::fromStdString(prefix)));
        const auto candidates = kestrune::ProgramDataFiles::candidates(staged / "bin", "world-outline.bin");
        EXPECT_EQ(kestrune::WorldOutlineStore::locate(candidates), staged / "share/kestrune/world-outline.bin");
    }
}

// A build folder keeps the outline beside the program, which then wins over an installed copy.
TEST(InstalledLayoutBuildFolder, FindsTheOutlineBesideItsProgramFirst) {
    const auto candidates = kestrune::ProgramDataFiles::candidates(KESTRUNE_BUILD_DIR, "world-outline.bin");
    ASSERT_FALSE(candidates.empty());
    EXPECT_EQ(kestrune::WorldOutlineStore::locate(candidates), fs::path(KESTRUNE_BUILD_DIR) / "world-outline.bin");
}

TEST_F(InstalledData, TheIconIsRenderedAtEachSizeAndStaysAPictureAtTheSmallest) {
    for (const int size : iconSizes) {
        SCOPED_TRACE(size);
        const fs::path png = usr() / "share/icons/hicolor" / (std::to_string(size) + "x" + std::to_string(size)) / "apps/kestrune.png";
        const QImage icon(QString::fromStdString(png.string()), "PNG");
        ASSERT_FALSE(icon.isNull());
        EXPECT_EQ(icon.size(), QSize(size, size));
        // Transparent corners around the tile, and the tile, the card and the photo inside it.
        EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0);
        QSet<QRgb> opaque;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const QRgb pixel = icon.pixel(x, y);
                if (qAlpha(pixel) == 255) opaque.insert(pixel & 0xf0f0f0);
            }
        }
        EXPECT_GE(opaque.size(), 4);
    }
}

TEST_F(InstalledData, TheValidatorsAcceptTheInstalledEntries) {
    FIND_TOOL_OR_SKIP(desktopValidator, "desktop-file-validate", "desktop-file-utils");
    FIND_TOOL_OR_SKIP(appstream, "appstreamcli", "appstream");
    FIND_TOOL_OR_SKIP(xmllint, "xmllint", "libxml2-utils");
    const QString desktop = QString::fromStdString((usr() / "share/applications/kestrune.desktop").string());
    const QString metainfo = QString::fromStdString((usr() / "share/metainfo/ostrelle.kestrune.Kestrune.metainfo.xml").string());
    const QString mime = QString::fromStdString((usr() / "share/mime/packages/kestrune-vessa.xml").string());

    Finished checked = run(desktopValidator, {desktop});
    EXPECT_EQ(checked.exitCode, 0) << checked.output.toStdString();
    EXPECT_EQ(checked.output.trimmed(), QString());  // no hints either
    checked = run(appstream, {QStringLiteral("validate"), QStringLiteral("--no-net"), metainfo});
    EXPECT_EQ(checked.exitCode, 0) << checked.output.toStdString();
    // Neither an error nor a warning, only notes.
    EXPECT_FALSE(checked.output.contains(QRegularExpression(QStringLiteral("^[EW]: "), QRegularExpression::MultilineOption)))
        << checked.output.toStdString();
    for (const QString& file : {mime, metainfo}) {
        checked = run(xmllint, {QStringLiteral("--noout"), file});
        EXPECT_EQ(checked.exitCode, 0) << file.toStdString() << "\n" << checked.output.toStdString();
        EXPECT_EQ(checked.output, QString());
    }
}

// The software centre joins its page to the other files by name: each name the page gives is one
// that is installed (the programs' names are those the other test finds in bin/).
TEST_F(InstalledData, TheSoftwareCentrePageNamesTheInstalledEntryIconTypeAndPrograms) {
    QXmlStreamReader page(readText(usr() / "share/metainfo/ostrelle.kestrune.Kestrune.metainfo.xml"));
    std::vector<std::pair<QString, QString>> named;  // element (with its type), text
    while (!page.atEnd()) {
        if (page.readNext() != QXmlStreamReader::StartElement) continue;
        const QString element = page.name().toString();
        const QString type = page.attributes().value(QStringLiteral("type")).toString();
        if (element == QStringLiteral("launchable") || element == QStringLiteral("icon") ||
            element == QStringLiteral("mediatype") || element == QStringLiteral("binary") ||
            element == QStringLiteral("dbus")) {
            named.emplace_back(element + QLatin1Char(' ') + type, page.readElementText().trimmed());
        }
    }
    ASSERT_FALSE(page.hasError()) << page.errorString().toStdString();
    const std::vector<std::pair<QString, QString>> expected = {
        {QStringLiteral("launchable desktop-id"), QStringLiteral("kestrune.desktop")},
        {QStringLiteral("icon stock"), QStringLiteral("kestrune")},
        {QStringLiteral("mediatype "), QStringLiteral("application/x-kestrune-vessa")},
        {QStringLiteral("binary "), QStringLiteral("kestrune")},
        {QStringLiteral("binary "), QStringLiteral("kestrune-thumbnailer")},
        {QStringLiteral("dbus user"), QStringLiteral("ostrelle.kestrune.Kestrune")},
    };
    EXPECT_EQ(named, expected);
    EXPECT_TRUE(fs::exists(usr() / "share/applications/kestrune.desktop"));
    EXPECT_TRUE(readText(usr() / "share/applications/kestrune.desktop").contains(QStringLiteral("\nIcon=kestrune\n")));
    EXPECT_TRUE(fs::exists(usr() / "share/icons/hicolor/scalable/apps/kestrune.svg"));
    EXPECT_TRUE(readText(usr() / "share/mime/packages/kestrune-vessa.xml")
                    .contains(QStringLiteral("type=\"application/x-kestrune-vessa\"")));
    EXPECT_TRUE(fs::exists(usr() / "share/dbus-1/services/ostrelle.kestrune.Kestrune.service"));
}

// The installed program runs from its installed folder on the system's libraries alone and draws
// its window.
TEST(InstalledProgram, DrawsItsFirstFrameFromItsInstalledFolder) {
    TemporaryDirectory scratch;
    const fs::path usr = scratch / "root/usr";
    const Finished installed = install(scratch / "root", "/usr", QStringLiteral("programs"));
    ASSERT_EQ(installed.exitCode, 0) << installed.output.toStdString();
    const fs::path frame = scratch / "first-frame.png";
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    environment.remove(QStringLiteral("LD_LIBRARY_PATH"));
    const Finished drawn = run(QString::fromStdString((usr / "bin/kestrune").string()),
                               {QStringLiteral("--smoke-screenshot"), QString::fromStdString(frame.string())}, environment);
    ASSERT_EQ(drawn.exitCode, 0) << drawn.output.toStdString();
    const QImage image(QString::fromStdString(frame.string()), "PNG");
    EXPECT_FALSE(image.isNull());
    EXPECT_GT(image.width(), 400);
}
