// The installed thumbnailer, run by GNOME's own thumbnail factory as GNOME Files runs it: the entry
// under /usr/share/thumbnailers, the program found in the system's PATH and started inside the
// factory's sandbox, which sees the system folders only. The package must be installed; CI installs
// it and runs this with KESTRUNE_EXPECT_INSTALLED=1, where its absence fails.
#include "support/HandMadeVessaArchive.hpp"
#include "support/TemporaryDirectory.hpp"
#include "support/ui/PictureFixtures.hpp"

#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

using namespace kestrune::testing;
namespace fs = std::filesystem;

namespace {

constexpr int hangGuardMs = 120000;
const fs::path installedEntry = "/usr/share/thumbnailers/kestrune-vessa.thumbnailer";

bool inCi() { return qEnvironmentVariable("CI") == QStringLiteral("true"); }

}  // namespace

TEST(InstalledThumbnailer, TheGnomeThumbnailFactoryDrawsArchivesThroughTheInstalledProgram) {
    if (!fs::exists(installedEntry)) {
        if (qEnvironmentVariable("KESTRUNE_EXPECT_INSTALLED") == QStringLiteral("1")) {
            FAIL() << "the package is not installed: " << installedEntry << " is missing";
        }
        GTEST_SKIP() << "Kestrune's package is not installed (no " << installedEntry
                     << "); CI installs it and runs this test then";
    }
    // The system's Python, whose modules Debian's packages install (not one a user put first in PATH).
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
    if (python.isEmpty()) {
        if (inCi()) FAIL() << "python3 is missing, which CI needs";
        GTEST_SKIP() << "python3 is not installed: run scripts/install-deps.sh";
    }

    struct Case {
        const char* name;
        Bytes photo;
    };
    // Stored 1200 × 900 and turned upright by its orientation to 900 × 1200, as a phone keeps a
    // portrait photo; both formats a Live Photo's still comes in.
    const QImage picture = quarteredPicture(QSize(1200, 900));
    const Case cases[] = {{"jpeg", jpegPicture(picture, 6)}, {"heic", heicPicture(picture, 6)}};
    const std::array<Quarter, 4> turned = {Quarter::blue, Quarter::red, Quarter::yellow, Quarter::green};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory home;
        const fs::path archive = home / (std::string("holiday-") + c.name + ".vessa");
        HandMadeVessaArchive::livePhoto(c.photo, 4096).write(archive);

        // A user with no entries of their own: only the system's thumbnailers count.
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        environment.insert(QStringLiteral("HOME"), QString::fromStdString(home.path().string()));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), QString::fromStdString((home / "cache").string()));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString((home / "data").string()));
        environment.insert(QStringLiteral("XDG_DATA_DIRS"), QStringLiteral("/usr/share"));
        QProcess factory;
        factory.setProcessEnvironment(environment);
        factory.start(python, {QStringLiteral(KESTRUNE_GNOME_THUMBNAIL_FACTORY), QString::fromStdString(archive.string()),
                               QStringLiteral("application/x-kestrune-vessa")});
        ASSERT_TRUE(factory.waitForFinished(hangGuardMs));
        const QString errors = QString::fromLocal8Bit(factory.readAllStandardError());
        if (factory.exitCode() == 3) {
            if (inCi()) FAIL() << errors.toStdString();
            GTEST_SKIP() << errors.toStdString() << ": run scripts/install-deps.sh";
        }
        ASSERT_EQ(factory.exitCode(), 0) << errors.toStdString();
        const QString saved = QString::fromLocal8Bit(factory.readAllStandardOutput()).trimmed();
        // Where GNOME Files looks for it.
        EXPECT_TRUE(saved.startsWith(QString::fromStdString((home / "cache/thumbnails/large/").string()))) << saved.toStdString();

        QImage thumbnail(saved, "PNG");
        ASSERT_FALSE(thumbnail.isNull()) << saved.toStdString();
        EXPECT_EQ(thumbnail.size(), QSize(192, 256));
        EXPECT_EQ(quartersOf(thumbnail), turned);
        // The cache's own record of which file and which version it shows.
        struct stat status {};
        ASSERT_EQ(::stat(archive.c_str(), &status), 0);
        EXPECT_EQ(thumbnail.text(QStringLiteral("Thumb::URI")),
                  QUrl::fromLocalFile(QString::fromStdString(archive.string())).toString(QUrl::FullyEncoded));
        EXPECT_EQ(thumbnail.text(QStringLiteral("Thumb::MTime")), QString::number(status.st_mtime));
    }
}
