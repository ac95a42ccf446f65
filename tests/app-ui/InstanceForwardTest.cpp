// A second launch hands its files to the running instance over the session bus. Runs where a
// session bus exists (scripts/instance-forward-test.sh makes one); skips elsewhere.
#include "app/ui/InstanceChannel.hpp"
#include "app/ui/KestruneApplication.hpp"
#include "app/ui/SceneWindowModel.hpp"
#include "sign-in/WebPasskeyCallbackRouter.hpp"
#include "support/HangGuard.hpp"
#include "vessa/ui/VessaPageModel.hpp"
#include "support/TemporaryDirectory.hpp"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QQmlEngine>
#include <QStandardPaths>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace kestrune;
using WindowSection = SceneWindowModel::Section;

namespace {

class InstanceForward : public ::testing::Test {
protected:
    void SetUp() override {
        bus_ = QDBusConnection::sessionBus();
        if (!bus_.isConnected()) GTEST_SKIP() << "no session bus; scripts/instance-forward-test.sh provides one";
        engine_.addImportPath(QStringLiteral("qrc:/"));
        application_ = std::make_unique<KestruneApplication>(engine_);
        first_ = application_->openWindow();
        ASSERT_NE(first_, nullptr) << application_->loadErrors().toStdString();
        ASSERT_TRUE(channel_.claim(bus_)) << "another Kestrune owns the name on this bus";
        application_->serve(channel_);
        // The running instance shows another section when the files arrive.
        first_->selectSection(WindowSection::Photos);
    }

    void TearDown() override {
        if (bus_.isConnected()) {
            bus_.unregisterService(InstanceChannel::serviceName);
            bus_.unregisterObject(InstanceChannel::objectPath);
        }
    }

    // Runs a second launch while this instance keeps answering; returns its exit code.
    int launch(const QString& program, const QStringList& arguments, const QString& workingDirectory) {
        QProcess process;
        process.setWorkingDirectory(workingDirectory);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(program, arguments);
        if (!process.waitForStarted(60000)) return -1;
        // The event loop must run meanwhile: the launch waits for this process's answer.
        if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 120000)) {
            process.kill();
            process.waitForFinished();
            ADD_FAILURE() << "the second launch did not end";
            return -1;
        }
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    int launchKestrune(const QStringList& arguments, const QString& workingDirectory) {
        return launch(QStringLiteral(KESTRUNE_EXECUTABLE), arguments, workingDirectory);
    }

    QDBusConnection bus_{QString()};
    QQmlEngine engine_;
    std::unique_ptr<KestruneApplication> application_;
    InstanceChannel channel_;
    SceneWindowModel* first_ = nullptr;
};

}  // namespace

TEST_F(InstanceForward, ASecondLaunchHandsItsFilesToTheRunningInstance) {
    kestrune::testing::TemporaryDirectory directory;
    const QString cwd = QString::fromStdString(directory.path().string());
    // A path that does not exist still reaches the Vessa section; its workspace reports it.
    ASSERT_EQ(launchKestrune({QStringLiteral("sub/missing.vessa")}, cwd), 0);
    // The running window's workspace takes the file, and reports that it is not there.
    VessaPageModel* workspace = application_->workspace(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace->hasLastError(); }, kestrune::testing::kHangGuardMs));
    EXPECT_THAT(workspace->lastError().toStdString(), ::testing::HasSubstr("missing.vessa"));
    EXPECT_EQ(first_->selectedSection(), WindowSection::Vessa);
    EXPECT_EQ(application_->windowCount(), 1);

    // Without files, a second launch asks for another window.
    ASSERT_EQ(launchKestrune({}, cwd), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return application_->windowCount() == 2; }, kestrune::testing::kHangGuardMs));
}

TEST_F(InstanceForward, RemoteURLsAndRelativePathsAreRefused) {
    kestrune::testing::TemporaryDirectory directory;
    const QString cwd = QString::fromStdString(directory.path().string());
    EXPECT_NE(launchKestrune({QStringLiteral("https://example.invalid/a.vessa")}, cwd), 0);

    // A caller that skips the launcher's own resolution meets the instance's check.
    for (const QString& path : {QStringLiteral("relative.vessa"), QStringLiteral("smb://server/share/a.vessa")}) {
        SCOPED_TRACE(path.toStdString());
        auto call = QDBusMessage::createMethodCall(InstanceChannel::serviceName, InstanceChannel::objectPath,
                                                   InstanceChannel::interfaceName, QStringLiteral("OpenPaths"));
        call << QStringList{path};
        // Asynchronous, so that this process's event loop can answer its own call.
        QDBusPendingCall pending = bus_.asyncCall(call);
        ASSERT_TRUE(QTest::qWaitFor([&] { return pending.isFinished(); }, kestrune::testing::kHangGuardMs));
        EXPECT_EQ(pending.error().type(), QDBusError::InvalidArgs);
    }
    QTest::qWait(0);
    EXPECT_FALSE(application_->workspace(0)->hasLastError());
    EXPECT_EQ(first_->selectedSection(), WindowSection::Photos);
}

TEST_F(InstanceForward, ACallerOfAnotherUserIsRefused) {
    // Only a bus that admits other users lets such a caller reach us at all.
    if (qEnvironmentVariable("KESTRUNE_BUS_ADMITS_OTHER_USERS") != QStringLiteral("1") || ::getuid() != 0) {
        GTEST_SKIP() << "needs root and a bus that admits other users (scripts/instance-forward-test.sh)";
    }
    const QString runuser = QStandardPaths::findExecutable(QStringLiteral("runuser"));
    ASSERT_FALSE(runuser.isEmpty());
    EXPECT_NE(launch(runuser, {QStringLiteral("-u"), QStringLiteral("nobody"), QStringLiteral("--"),
                               QStringLiteral(KESTRUNE_EXECUTABLE), QStringLiteral("/tmp/other-user.vessa")},
                     QStringLiteral("/")),
              0);
    QTest::qWait(0);
    EXPECT_FALSE(application_->workspace(0)->hasLastError());
    EXPECT_EQ(first_->selectedSection(), WindowSection::Photos);
}

TEST_F(InstanceForward, ASecondLaunchHandsAPasskeyCallbackToTheSignInNeverToTheWorkspace) {
    kestrune::testing::TemporaryDirectory directory;
    const QString cwd = QString::fromStdString(directory.path().string());
    QStringList received;
    auto& router = WebPasskeyCallbackRouter::shared();
    const auto registration = router.expect("state-1", [&](const std::string& url) {
        received.append(QString::fromStdString(url));
    });
    const QString callback = QStringLiteral("zorvane.kestrune:/auth/passkey?code=a%2Bb&state=state-1");
    ASSERT_EQ(launchKestrune({callback}, cwd), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !received.isEmpty(); }, kestrune::testing::kHangGuardMs));
    EXPECT_EQ(received, QStringList{callback});

    // The desktop's way: xdg-open finds the entry registered for the scheme, which starts a second
    // launch. It consults the scheme's handler only with a display set.
    const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (!xdgOpen.isEmpty()) {
        const QString data = cwd + QStringLiteral("/data");
        const QString config = cwd + QStringLiteral("/config");
        ASSERT_TRUE(QDir().mkpath(data + QStringLiteral("/applications")));
        ASSERT_TRUE(QDir().mkpath(config));
        QFile packaged(QStringLiteral(KESTRUNE_PACKAGING_DIR "/kestrune.desktop"));
        ASSERT_TRUE(packaged.open(QIODevice::ReadOnly));
        QString entry = QString::fromUtf8(packaged.readAll());
        // Unquoted, as run.sh writes a plain path: xdg-open's generic mode does not read quotes.
        entry.replace(QStringLiteral("Exec=kestrune "), QStringLiteral("Exec=" KESTRUNE_EXECUTABLE " "));
        QFile installed(data + QStringLiteral("/applications/kestrune.desktop"));
        ASSERT_TRUE(installed.open(QIODevice::WriteOnly));
        installed.write(entry.toUtf8());
        installed.close();
        qputenv("XDG_DATA_HOME", data.toUtf8());
        qputenv("XDG_CONFIG_HOME", config.toUtf8());
        ASSERT_EQ(launch(QStringLiteral("xdg-mime"),
                         {QStringLiteral("default"), QStringLiteral("kestrune.desktop"),
                          QStringLiteral("x-scheme-handler/zorvane.kestrune")},
                         cwd),
                  0);
        QProcess query;
        query.start(QStringLiteral("xdg-mime"),
                    {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/zorvane.kestrune")});
        ASSERT_TRUE(query.waitForFinished(60000));
        EXPECT_EQ(QString::fromUtf8(query.readAllStandardOutput()).trimmed(), QStringLiteral("kestrune.desktop"));

        const bool hadDisplay = qEnvironmentVariableIsSet("DISPLAY");
        const QByteArray display = qgetenv("DISPLAY");
        if (!hadDisplay) qputenv("DISPLAY", ":99");
        const QString opened = QStringLiteral("zorvane.kestrune:/auth/passkey?code=x&state=state-1");
        EXPECT_EQ(launch(xdgOpen, {opened}, cwd), 0);
        if (!hadDisplay) qunsetenv("DISPLAY");
        else qputenv("DISPLAY", display);
        EXPECT_TRUE(QTest::qWaitFor([&] { return received.size() == 2; }, kestrune::testing::kHangGuardMs));
        EXPECT_EQ(received.value(1), opened);
    }
    router.forget(registration);

    // A callback nobody waits for is dropped; one over 4 KiB is refused at the door.
    ASSERT_EQ(launchKestrune({QStringLiteral("zorvane.kestrune:/auth/passkey?code=x&state=nobody")}, cwd), 0);
    auto call = QDBusMessage::createMethodCall(InstanceChannel::serviceName, InstanceChannel::objectPath,
                                               InstanceChannel::interfaceName, QStringLiteral("DeliverPasskeyCallback"));
    call << QStringLiteral("zorvane.kestrune:/auth/passkey?code=") + QString(4096, QLatin1Char('c'));
    QDBusPendingCall pending = bus_.asyncCall(call);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pending.isFinished(); }, kestrune::testing::kHangGuardMs));
    EXPECT_EQ(pending.error().type(), QDBusError::InvalidArgs);

    QTest::qWait(0);
    EXPECT_FALSE(application_->workspace(0)->hasLastError());
    EXPECT_EQ(first_->selectedSection(), WindowSection::Photos);
    EXPECT_EQ(application_->windowCount(), 1);
}
