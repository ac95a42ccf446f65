/*
 * Starts the real executable as a child process and judges it from outside, by its exit code, its
 * two output streams and the picture it writes. Each test picks a path in its own temporary
 * directory, passes it to runKestrune and checks the ProgramRun that comes back. The tests share
 * no state.
 */
#include "app/StartupLog.hpp"
#include "app/ui/UniformImage.hpp"
#include "support/TemporaryDirectory.hpp"

#include <QFile>
#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

struct ProgramRun {
    // Stays -1 when the wait fails, and a crash gives -1 too, so neither can pass for exit code 0.
    int exitCode = -1;
    QStringList stdoutLines;
    QString stderrText;
};

ProgramRun runKestrune(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral(KESTRUNE_EXECUTABLE), arguments);
    ProgramRun run;
    // Generous: only a guard against a hung program.
    if (!process.waitForFinished(120000)) {
        process.kill();
        // kill returns at once; this wait lets the process end before its QProcess is destroyed.
        process.waitForFinished();
        ADD_FAILURE() << "kestrune did not end";
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // Blank lines are dropped, so a run that prints nothing gives an empty list, not one empty
    // string.
    run.stdoutLines = QString::fromLocal8Bit(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    run.stderrText = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

}  // namespace

TEST(KestruneProgram, SmokeScreenshotSavesTheFirstFrameAndStartsWithTheInitMilestone) {
    kestrune::testing::TemporaryDirectory directory;
    const QString png = QString::fromStdString((directory / "first-frame.png").string());
    const ProgramRun run = runKestrune({QStringLiteral("--smoke-screenshot"), png});
    ASSERT_EQ(run.exitCode, 0) << run.stderrText.toStdString();
    ASSERT_FALSE(run.stdoutLines.isEmpty());
    // The start-up lines are diagnostics, on standard error.
    const std::string firstLine = kestrune::StartupLog::formatLine(0, kestrune::startup_milestone::processStarted);
    // The newline is part of the prefix, so the first line must match to its end.
    EXPECT_TRUE(run.stderrText.startsWith(QString::fromStdString(firstLine + "\n")))
        << run.stderrText.toStdString();
    EXPECT_TRUE(run.stdoutLines.filter(QStringLiteral("[Kestrune Startup]")).isEmpty());
    EXPECT_TRUE(run.stdoutLines.filter(QStringLiteral("Kestrune first frame: +")).size() == 1)
        << run.stdoutLines.join(QLatin1Char('\n')).toStdString();
    const QImage image(png);
    ASSERT_FALSE(image.isNull());
    EXPECT_FALSE(kestrune::isUniform(image));
}

TEST(KestruneProgram, SmokeScreenshotFailsWhenTheImageCannotBeSaved) {
    kestrune::testing::TemporaryDirectory directory;
    // The parent folder is never created, so the save has to fail.
    const QString png = QString::fromStdString((directory / "missing-folder" / "first-frame.png").string());
    const ProgramRun run = runKestrune({QStringLiteral("--smoke-screenshot"), png});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_FALSE(QFile::exists(png));
}
