#pragma once

#include "app/ui/KestruneIntentService.hpp"

#include <QCommandLineOption>
#include <QDBusConnection>
#include <QString>

#include <chrono>
#include <optional>
#include <vector>

class QCommandLineParser;

namespace kestrune {

// The intents as command-line options: one per launch, answered by the running instance (or by
// this launch when none runs), its result printed on stdout and its failure on stderr.
class KestruneIntentCommand {
public:
    struct Request {
        KestruneIntentService::Method method;
        KestruneIntentService::Arguments arguments;
    };

    // Adds the options to `parser`; the object must outlive its use of them.
    explicit KestruneIntentCommand(QCommandLineParser& parser);

    // The intent the command line asks for, none when it asks for none. A usage error (two
    // intents, an intent with files, --live-photo without an export) is described in `error`.
    std::optional<Request> request(const QCommandLineParser& parser, bool hasFiles, QString& error) const;

    // A query answered without a window when no instance runs.
    static bool isQuery(const Request& request) { return !KestruneIntentService::isIntent(request.method); }
    // Whether an instance owns the name on `bus`.
    static bool instanceRuns(QDBusConnection bus);
    // How long a launch waits for the running instance's answer.
    static constexpr std::chrono::milliseconds answerWait{10 * 60 * 1000};
    // Error name of an answer that did not come within the wait.
    static const QString noAnswerError;

    // Calls the running instance and waits for as long as the work takes, up to `wait`; then the
    // outcome is noAnswerError, and the launch's leaving cancels the call.
    static KestruneIntentService::Outcome forward(QDBusConnection bus, const Request& request,
                                                  std::chrono::milliseconds wait = answerWait);
    // Prints the outcome; returns the exit code (0 done, 1 failed).
    static int print(const KestruneIntentService::Outcome& outcome);
    // Control and format characters become U+FFFD: a server's or a library's name must neither
    // drive the terminal nor reorder or hide what is printed (U+202E, zero-width characters).
    static QString printable(const QString& text);

private:
    QCommandLineOption openPhotos_;
    QCommandLineOption openCollections_;
    QCommandLineOption openAlbum_;
    QCommandLineOption chooseAlbum_;
    QCommandLineOption exportLivePhoto_;
    QCommandLineOption livePhoto_;
    QCommandLineOption listAlbums_;
    QCommandLineOption findAlbums_;
};

}  // namespace kestrune
