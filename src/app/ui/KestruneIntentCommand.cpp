/*
 * Turns command-line options into one intent request, sends it to the running instance over D-Bus
 * and prints what comes back. The constructor registers the options on a parser; once that parser
 * has parsed, request() reads it and yields a request, nothing, or a usage error. forward() blocks
 * on the call and turns either kind of reply into an Outcome, which print() renders as text and an
 * exit code. What print() writes goes through printable() first, because titles in it come from
 * outside.
 */
#include "app/ui/KestruneIntentCommand.hpp"

#include "app/KestruneAppShortcuts.hpp"
#include "app/ui/InstanceChannel.hpp"

#include <QCommandLineParser>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QElapsedTimer>

#include <cstdio>

namespace kestrune {

namespace {

using Method = KestruneIntentService::Method;

QString title(KestruneAppShortcuts::Intent intent) {
    const auto text = KestruneAppShortcuts::intentTitle(intent);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The strings must equal the slot names of KestruneIntentService, which are exported as they are
// written there. A mismatch is not caught by the compiler and shows only as a failed call.
QString methodName(Method method) {
    switch (method) {
    case Method::openPhotos: return QStringLiteral("OpenPhotos");
    case Method::openCollections: return QStringLiteral("OpenCollections");
    case Method::openAlbum: return QStringLiteral("OpenAlbum");
    case Method::chooseAlbum: return QStringLiteral("ChooseAlbum");
    case Method::exportLivePhoto: return QStringLiteral("ExportLivePhoto");
    case Method::suggestedAlbums: return QStringLiteral("SuggestedAlbums");
    case Method::findAlbums: return QStringLiteral("FindAlbums");
    case Method::albums: return QStringLiteral("Albums");
    case Method::suggestedLivePhotos: return QStringLiteral("SuggestedLivePhotos");
    case Method::findLivePhotos: return QStringLiteral("FindLivePhotos");
    case Method::livePhotos: return QStringLiteral("LivePhotos");
    }
    return {};
}

// "10 minutes", "1 second".
QString durationText(std::chrono::milliseconds wait) {
    using namespace std::chrono;
    // Rounds up to whole seconds, so that 1500 ms gives 2, and 1 ms gives 1 rather than 0.
    const auto seconds = duration_cast<std::chrono::seconds>(wait + 999ms).count();
    // Minutes are used only when they come out even: 600 seconds read as "10 minutes", 90 stay "90
    // seconds".
    if (seconds >= 60 && seconds % 60 == 0) {
        return seconds == 60 ? QStringLiteral("1 minute") : QStringLiteral("%1 minutes").arg(seconds / 60);
    }
    return seconds == 1 ? QStringLiteral("1 second") : QStringLiteral("%1 seconds").arg(seconds);
}

}  // namespace

// Made on this side by forward(), never sent by the service.
const QString KestruneIntentCommand::noAnswerError = QStringLiteral("ostrelle.kestrune.Kestrune.Error.NoAnswer");

KestruneIntentCommand::KestruneIntentCommand(QCommandLineParser& parser)
    : openPhotos_(QStringLiteral("open-photos"), title(KestruneAppShortcuts::Intent::openPhotos)),
      openCollections_(QStringLiteral("open-collections"), title(KestruneAppShortcuts::Intent::openCollections)),
      openAlbum_(QStringLiteral("open-album"), title(KestruneAppShortcuts::Intent::openAlbum), QStringLiteral("ID")),
      // The same intent, its album picked in the window.
      chooseAlbum_(QStringLiteral("choose-album"), title(KestruneAppShortcuts::Intent::openAlbum)),
      exportLivePhoto_(QStringLiteral("export-live-photo"), title(KestruneAppShortcuts::Intent::exportLivePhoto)),
      livePhoto_(QStringLiteral("live-photo"), QStringLiteral("Live Photo"), QStringLiteral("ID")),
      listAlbums_(QStringLiteral("list-albums"), QStringLiteral("Albums")),
      findAlbums_(QStringLiteral("find-albums"), QStringLiteral("Find Albums"), QStringLiteral("TEXT")) {
    parser.addOptions({openPhotos_, openCollections_, openAlbum_, chooseAlbum_, exportLivePhoto_, livePhoto_, listAlbums_, findAlbums_});
}

std::optional<KestruneIntentCommand::Request> KestruneIntentCommand::request(const QCommandLineParser& parser,
                                                                            bool hasFiles, QString& error) const {
    // Everything asked for is gathered first, so that the checks below can tell conflicts by the
    // count.
    std::vector<Request> asked;
    // Every occurrence: a repeated option is two intents.
    const auto count = [&parser](const QCommandLineOption& option) {
        // optionNames() lists a name once per occurrence, where isSet() would hide a repeat.
        // Comparing the first name is enough because each option here has just one.
        return parser.optionNames().count(option.names().constFirst());
    };
    for (qsizetype i = 0; i < count(openPhotos_); ++i) asked.push_back({Method::openPhotos, {}});
    for (qsizetype i = 0; i < count(openCollections_); ++i) asked.push_back({Method::openCollections, {}});
    for (const QString& id : parser.values(openAlbum_)) asked.push_back({Method::openAlbum, {id, {}}});
    for (qsizetype i = 0; i < count(chooseAlbum_); ++i) asked.push_back({Method::chooseAlbum, {}});
    for (qsizetype i = 0; i < count(exportLivePhoto_); ++i) {
        // Without --live-photo the value is empty, and the service then resolves the photo without
        // a requested one.
        asked.push_back({Method::exportLivePhoto, {parser.value(livePhoto_), {}}});
    }
    // Listing has no method of its own: it is a search with empty text.
    for (qsizetype i = 0; i < count(listAlbums_); ++i) asked.push_back({Method::findAlbums, {}});
    for (const QString& text : parser.values(findAlbums_)) asked.push_back({Method::findAlbums, {text, {}}});

    // Comes before the general count so that its more exact message wins. --live-photo alone fails
    // too, as `asked` is then empty and its size is not 1.
    if (count(livePhoto_) > 1 ||
        (parser.isSet(livePhoto_) && (asked.size() != 1 || asked.front().method != Method::exportLivePhoto))) {
        error = QStringLiteral("--live-photo goes with one --export-live-photo");
        return std::nullopt;
    }
    if (asked.size() > 1) {
        error = QStringLiteral("one intent per launch");
        return std::nullopt;
    }
    // `error` is left as it was: that is how a launch without an intent differs from a usage
    // error, which returns the same nullopt. Files are allowed in this case, so the check for them
    // comes after.
    if (asked.empty()) return std::nullopt;
    if (hasFiles) {
        error = QStringLiteral("an intent takes no files");
        return std::nullopt;
    }
    return asked.front();
}

bool KestruneIntentCommand::instanceRuns(QDBusConnection bus) {
    if (!bus.isConnected() || !bus.interface()) return false;
    // Asks only whether the name has an owner, which does not start an instance. A query that
    // fails counts as none running.
    const auto registered = bus.interface()->isServiceRegistered(InstanceChannel::serviceName);
    return registered.isValid() && registered.value();
}

KestruneIntentService::Outcome KestruneIntentCommand::forward(QDBusConnection bus, const Request& request,
                                                              std::chrono::milliseconds wait) {
    qDBusRegisterMetaType<QList<QStringList>>();
    auto call = QDBusMessage::createMethodCall(InstanceChannel::serviceName, KestruneIntentService::objectPath,
                                               KestruneIntentService::interfaceName, methodName(request.method));
    // What is sent has to fit the parameters of the matching slot: a text for four methods, the
    // identifier list for two, nothing for the others.
    switch (request.method) {
    case Method::openAlbum:
    case Method::exportLivePhoto:
    case Method::findAlbums:
    case Method::findLivePhotos: call << request.arguments.text; break;
    case Method::albums:
    case Method::livePhotos: call << request.arguments.identifiers; break;
    default: break;
    }
    // The export and the album loads take what they take, within the wait; leaving (Ctrl+C, or
    // giving up) cancels them.
    QElapsedTimer waited;
    waited.start();
    const QDBusMessage reply = bus.call(call, QDBus::Block, static_cast<int>(wait.count()));
    if (reply.type() != QDBusMessage::ReplyMessage) {
        // NoReply also says the instance went away without answering; the wait's own timer is a
        // coarse one and may end it a little early.
        const bool noReply = reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
                             reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.Timeout");
        // With the default wait of 600000 ms, a missing reply after 540000 ms or more counts as
        // timed out. One that comes after 3 seconds means the instance went away, and the bus's
        // own error is passed on below.
        if (noReply && waited.elapsed() >= wait.count() * 9 / 10) {
            return {noAnswerError,
                    QStringLiteral("Kestrune did not finish the request within %1, so it was cancelled.").arg(durationText(wait)),
                    {}};
        }
        return {reply.errorName(), reply.errorMessage(), {}};
    }
    KestruneIntentService::Outcome outcome;
    for (const QVariant& value : reply.arguments()) {
        // A compound value arrives still marshalled and has to be read out as the row list. The
        // two strings of an export arrive ready to use.
        if (value.canConvert<QDBusArgument>()) {
            outcome.values.append(QVariant::fromValue(qdbus_cast<QList<QStringList>>(value.value<QDBusArgument>())));
        } else {
            outcome.values.append(value);
        }
    }
    return outcome;
}

QString KestruneIntentCommand::printable(const QString& text) {
    // By code point: format characters beyond the first plane (the tag characters) come as pairs.
    QList<uint> points = text.toUcs4();
    for (uint& point : points) {
        // Tab and newline are control characters as well, so a title can neither add a cell nor
        // break its row in print().
        const QChar::Category category = QChar::category(static_cast<char32_t>(point));
        if (category == QChar::Other_Control || category == QChar::Other_Format) point = QChar::ReplacementCharacter;
    }
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), points.size());
}

int KestruneIntentCommand::print(const KestruneIntentService::Outcome& outcome) {
    // The error name decides whether the outcome failed; the message is only shown.
    if (!outcome.errorName.isEmpty()) {
        std::fprintf(stderr, "kestrune: %s\n", qPrintable(printable(outcome.message)));
        return 1;
    }
    for (const QVariant& value : outcome.values) {
        // Rows decoded by forward() and rows made by a service in this process have this same
        // type, so both print alike.
        if (value.metaType() == QMetaType::fromType<QList<QStringList>>()) {
            for (const QStringList& row : value.value<QList<QStringList>>()) {
                QStringList cells;
                // Each cell is cleaned before the join; cleaning the joined line would replace the
                // separating tabs too.
                for (const QString& cell : row) cells.append(printable(cell));
                std::printf("%s\n", qPrintable(cells.join(QLatin1Char('\t'))));
            }
        } else {
            std::printf("%s\n", qPrintable(printable(value.toString())));
        }
    }
    std::fflush(stdout);
    return 0;
}

}  // namespace kestrune
