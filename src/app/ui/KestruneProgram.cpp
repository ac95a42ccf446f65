#include "app/ui/KestruneProgram.hpp"

#include "app/ui/ApplicationShareServices.hpp"
#include "app/ui/UniformImage.hpp"
#include "app/ui/InstanceChannel.hpp"
#include "app/ui/KestruneApplication.hpp"
#include "app/ui/KestruneIntentCommand.hpp"
#include "app/ui/KestruneIntentExport.hpp"
#include "app/ui/KestruneIntentService.hpp"
#include "app/KestruneIntentNavigation.hpp"
#include "app/KestruneLivePhotoContext.hpp"
#include "platform/concurrency/Task.hpp"
#include "platform/photos/ProcessPhotoLibrary.hpp"
#include "platform/ui/ProtectedDataMonitor.hpp"
#include "platform/ui/ProtectedDataState.hpp"
#include "app/ui/LaunchArguments.hpp"
#include "app/ui/LaunchClock.hpp"
#include "platform/net/DevelopmentTrust.hpp"

#include <QCommandLineParser>
#include <QDBusConnection>
#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>

#include <optional>

namespace kestrune {

namespace {

// Only a hang guard: a first frame takes well under a second.
constexpr int firstFrameDeadlineMs = 120000;

void printError(const QString& text) {
    std::fprintf(stderr, "kestrune: %s\n", qPrintable(text));
}

KestruneIntentService::Dependencies intentDependencies(const ProtectedDataMonitor& protectedData) {
    return {applicationShareServices(),
            [] () -> PhotoLibrary& { return processPhotoLibrary(); },
            [&protectedData] { return protectedData.isLocked(); },
            KestruneIntentNavigation::shared(),
            KestruneLivePhotoContext::shared(),
            KestruneIntentExport::defaultFolder()};
}

void useKestruneModule(QQmlEngine& engine) {
    engine.addImportPath(QStringLiteral("qrc:/"));
}

// Opens one window, waits for its first frame, saves it as PNG and ends the event loop with the
// exit code: 0 saved, 2 the QML failed or warned, 3 the image is empty or could not be saved,
// 4 no frame came.
int runFirstFrameScreenshot(QGuiApplication& app, const QString& pngPath) {
    QQmlEngine engine;
    useKestruneModule(engine);
    QStringList warnings;
    QObject::connect(&engine, &QQmlEngine::warnings, &engine, [&warnings](const QList<QQmlError>& list) {
        for (const auto& warning : list) warnings.append(warning.toString());
    });
    KestruneApplication application(engine);
    if (!application.restoreWindows()) {
        printError(QStringLiteral("the window's QML failed to load:\n") + application.loadErrors());
        return 2;
    }
    QQuickWindow* window = application.window(0);
    bool captured = false;
    QObject::connect(
        window, &QQuickWindow::frameSwapped, &application,
        [&] {
            if (captured) return;
            captured = true;
            const double firstFrame = secondsSinceLaunch();
            // Said before the frame is read back, so that whoever times the start from outside
            // sees the line when the frame is in.
            const QSize pixels = window->size() * window->devicePixelRatio();
            std::printf("Kestrune first frame: +%.3fs (%dx%d)\n", firstFrame, pixels.width(), pixels.height());
            std::fflush(stdout);
            const QImage image = window->grabWindow();
            if (!warnings.isEmpty()) {
                printError(QStringLiteral("QML warnings:\n") + warnings.join(QLatin1Char('\n')));
                app.exit(2);
            } else if (isUniform(image)) {
                printError(QStringLiteral("the first frame is empty"));
                app.exit(3);
            } else if (!image.save(pngPath, "PNG")) {
                printError(QStringLiteral("could not write ") + pngPath);
                app.exit(3);
            } else {
                app.exit(0);
            }
        },
        Qt::QueuedConnection);
    QTimer::singleShot(firstFrameDeadlineMs, &application, [&app] {
        printError(QStringLiteral("no frame was drawn"));
        app.exit(4);
    });
    return app.exec();
}

}  // namespace

int runKestrune(QGuiApplication& app) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Kestrune: lossless Live Photo archives and a Zorvane Share client."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption screenshot(QStringLiteral("smoke-screenshot"),
                                        QStringLiteral("Render the first frame, save it as PNG and exit."),
                                        QStringLiteral("PNG"));
    parser.addOption(screenshot);
    parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("Files to open."), QStringLiteral("[FILE…]"));
    const KestruneIntentCommand intentCommand(parser);
    parser.process(app);

    QString usageError;
    const auto intent = intentCommand.request(parser, !parser.positionalArguments().isEmpty(), usageError);
    if (!usageError.isEmpty()) {
        printError(usageError);
        return 2;
    }

    if (parser.isSet(screenshot)) return runFirstFrameScreenshot(app, parser.value(screenshot));

    // Unusable trust settings end the start here, before a window could fail to reach its server.
    try {
        applicationSessionConfiguration();
    } catch (const DevelopmentTrustError& error) {
        printError(QString::fromStdString(error.what()));
        return 2;
    }

    QDBusConnection bus = QDBusConnection::sessionBus();
    const ProtectedDataState protectedDataState;
    const ProtectedDataMonitor protectedData([&protectedDataState] { return protectedDataState.isLocked(); });
    if (intent) {
        if (KestruneIntentCommand::instanceRuns(bus)) {
            return KestruneIntentCommand::print(KestruneIntentCommand::forward(bus, *intent));
        }
        // Queries open no window.
        if (KestruneIntentCommand::isQuery(*intent)) {
            KestruneIntentService service(intentDependencies(protectedData));
            std::optional<int> exitCode;
            QEventLoop loop;
            service.perform(intent->method, intent->arguments, [&](const KestruneIntentService::Outcome& outcome) {
                exitCode = KestruneIntentCommand::print(outcome);
                loop.quit();
            });
            if (!exitCode) loop.exec();
            return exitCode.value_or(1);
        }
    }

    const LaunchTargets targets = resolveLaunchArguments(parser.positionalArguments(), QDir::currentPath());
    for (const QString& refused : targets.refused) {
        printError(QStringLiteral("only local files can be opened; ignoring ") + refused);
    }

    // One instance per user session: a later launch hands its files over and ends. Without a
    // session bus every launch stands alone.
    InstanceChannel channel;
    KestruneIntentService intents(intentDependencies(protectedData));
    // The intents' object first: whoever sees the name, D-Bus activation's caller included, finds it.
    const bool intentsAttached = intents.attach(bus);
    if (bus.isConnected() && !channel.claim(bus)) {
        if (intentsAttached) bus.unregisterObject(KestruneIntentService::objectPath);
        if (targets.paths.isEmpty() && targets.passkeyCallbacks.isEmpty() && !targets.refused.isEmpty()) return 1;
        std::optional<int> exitCode;
        const auto handOver = [&](const InstanceChannel::ForwardOutcome& outcome) {
            switch (outcome.result) {
            case InstanceChannel::Forward::delivered:
                exitCode = 0;
                return true;
            case InstanceChannel::Forward::refused:
                printError(QStringLiteral("the running instance refused the request: ") + outcome.message);
                exitCode = 1;
                return false;
            case InstanceChannel::Forward::unreachable:
                printError(QStringLiteral("the running instance did not answer (") + outcome.message +
                           QStringLiteral("); starting on its own"));
                exitCode.reset();
                return false;
            }
            return false;
        };
        bool reached = true;
        for (const QString& callback : targets.passkeyCallbacks) {
            if (!(reached = handOver(InstanceChannel::forwardPasskeyCallback(bus, callback)))) break;
        }
        // A callback alone asks for no window.
        if (reached && (!targets.paths.isEmpty() || targets.passkeyCallbacks.isEmpty())) {
            handOver(InstanceChannel::forward(bus, targets.paths));
        }
        if (exitCode) return *exitCode;
    }

    // This launch is the instance: a week's old exports go now, not only when the next export runs.
    const Task<void> exportSweep(
        [] { KestruneIntentExport::removeStaleExports(KestruneIntentExport::defaultFolder()); });

    QQmlEngine engine;
    useKestruneModule(engine);
    KestruneApplication application(engine);
    if (!application.restoreWindows()) {
        printError(QStringLiteral("the window's QML failed to load:\n") + application.loadErrors());
        return 2;
    }
    application.serve(channel);
    application.serve(intents);
    application.openPaths(targets.paths);
    // This launch became the instance: it runs its own intent, and stays.
    if (intent) {
        intents.perform(intent->method, intent->arguments,
                        [](const KestruneIntentService::Outcome& outcome) { KestruneIntentCommand::print(outcome); });
    }
    // Never the workspace's: a callback only ever finishes a sign-in that waits for it.
    for (const QString& callback : targets.passkeyCallbacks) application.deliverPasskeyCallback(callback);
    return app.exec();
}

}  // namespace kestrune
