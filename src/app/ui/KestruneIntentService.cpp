/*
 * Answers intent calls from D-Bus and from this process, running a limited number at once and
 * queuing a limited number more. A call passes through run(), start() and the queue to
 * beginCall(), whose worker checks the session lock before anything is read. Album work then stays
 * on the worker, while navigation and Live Photo lookups return to the main thread, which also
 * keeps the calls, the queue and the running count. Each call is answered once, by its settle
 * function or, failing that, by its destructor.
 */
#include "app/ui/KestruneIntentService.hpp"

#include "app/KestruneAlbumKey.hpp"
#include "app/KestruneAlbumQuery.hpp"
#include "app/KestruneIntentError.hpp"
#include "app/KestruneIntentNavigation.hpp"
#include "app/KestruneLivePhotoContext.hpp"
#include "app/KestruneLivePhotoExportError.hpp"
#include "app/KestruneLivePhotoQuery.hpp"
#include "app/ui/KestruneIntentExport.hpp"
#include "app/ui/LivePhotoEntityConversion.hpp"
#include "livephoto/LivePhotoAssetReader.hpp"
#include "livephoto/PhotoLibraryAuthorization.hpp"
#include "platform/concurrency/CancellationError.hpp"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QTimer>

#include <unistd.h>

namespace kestrune {

const QString KestruneIntentService::objectPath = QStringLiteral("/ostrelle/kestrune/Kestrune/Intents");
const QString KestruneIntentService::interfaceName = QStringLiteral("ostrelle.kestrune.Kestrune.Intents");
const QString KestruneIntentService::unlockRequiredError = QStringLiteral("ostrelle.kestrune.Kestrune.Error.UnlockRequired");
const QString KestruneIntentService::signInRequiredError = QStringLiteral("ostrelle.kestrune.Kestrune.Error.SignInRequired");
const QString KestruneIntentService::albumUnavailableError =
    QStringLiteral("ostrelle.kestrune.Kestrune.Error.AlbumUnavailable");
const QString KestruneIntentService::noCurrentLivePhotoError =
    QStringLiteral("ostrelle.kestrune.Kestrune.Error.NoCurrentLivePhoto");
const QString KestruneIntentService::verificationFailedError =
    QStringLiteral("ostrelle.kestrune.Kestrune.Error.VerificationFailed");
const QString KestruneIntentService::cancelledError = QStringLiteral("ostrelle.kestrune.Kestrune.Error.Cancelled");
const QString KestruneIntentService::failedError = QStringLiteral("ostrelle.kestrune.Kestrune.Error.Failed");
const QString KestruneIntentService::busyError = QStringLiteral("ostrelle.kestrune.Kestrune.Error.Busy");

namespace {

using Outcome = KestruneIntentService::Outcome;

// Turns an exception into the error name and message a caller receives. The specific types come
// before std::exception, which would take them first if they derive from it.
Outcome failure(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const KestruneIntentError& intent) {
        // Indexed by the numeric value of the error case, so the names must keep the order of the
        // enum, and a new case needs its entry here.
        static const QString names[] = {KestruneIntentService::unlockRequiredError,
                                        KestruneIntentService::signInRequiredError,
                                        KestruneIntentService::albumUnavailableError};
        return {names[static_cast<int>(intent.errorCase())], QString::fromStdString(intent.errorDescription()), {}};
    } catch (const KestruneLivePhotoExportError& exportError) {
        // Every case but noCurrentLivePhoto is reported as a failed verification.
        const bool noPhoto = exportError.errorCase() == KestruneLivePhotoExportError::Case::noCurrentLivePhoto;
        return {noPhoto ? KestruneIntentService::noCurrentLivePhotoError : KestruneIntentService::verificationFailedError,
                QString::fromStdString(exportError.errorDescription()), {}};
    } catch (const CancellationError& cancelled) {
        return {KestruneIntentService::cancelledError, QString::fromUtf8(cancelled.what()), {}};
    } catch (const std::exception& other) {
        return {KestruneIntentService::failedError, QString::fromUtf8(other.what()), {}};
    } catch (...) {
        return {KestruneIntentService::failedError, QStringLiteral("The request failed."), {}};
    }
}

QString dateText(const std::optional<Date>& date) {
    // A missing date becomes an empty cell, so that each row keeps its four columns.
    return date ? QString::fromStdString(formatIso8601(*date)) : QString();
}

template <class Entity>
QVariantList rows(const std::vector<Entity>& entities) {
    QList<QStringList> list;
    list.reserve(static_cast<qsizetype>(entities.size()));
    for (const auto& entity : entities) {
        list.append({QString::fromStdString(entity.id), QString::fromStdString(entity.title()),
                     QString::fromStdString(entity.subtitle()), dateText(entity.creationDate)});
    }
    // All rows travel as one value, matching the single return value of the query slots. No
    // matches still give one value, an empty list.
    return {QVariant::fromValue(list)};
}

// Handlers whose failure and stop answer the call.
template <class T>
OperationRunner::Handlers<T> settling(const std::function<void(const Outcome&)>& settle) {
    // `succeeded` is left for the caller to fill in, as only it knows what success means. The
    // handlers hold their own copies of `settle` and so do not depend on the reference passed in.
    OperationRunner::Handlers<T> handlers;
    handlers.failed = [settle](std::exception_ptr error) { settle(failure(error)); };
    handlers.stopped = [settle] { settle(failure(std::make_exception_ptr(CancellationError()))); };
    return handlers;
}

std::vector<std::string> standardStrings(const QStringList& list) {
    std::vector<std::string> strings;
    strings.reserve(static_cast<std::size_t>(list.size()));
    for (const QString& item : list) strings.push_back(item.toStdString());
    return strings;
}

}  // namespace

// One call's worker. The runner is the last member: it cancels and joins first.
class KestruneIntentService::Call : public QObject {
public:
    Call(QString caller, Completion done) : caller(std::move(caller)), done(std::move(done)) {}
    ~Call() override {
        runner.reset();
        // The runner is gone by now, so the cancelled answer is given only after the worker has
        // ended. `done` is null if the call was answered before.
        if (done) done({cancelledError, QString::fromUtf8(CancellationError().what()), {}});
    }

    const QString caller;
    // The caller went while a step was finishing: no later step starts.
    bool left = false;
    // Counted against maxRunningCalls from its start until it is let go.
    bool begun = false;
    // What starts it, kept while it waits its turn.
    std::function<void()> work;
    // Cleared once answered.
    Completion done;
    std::unique_ptr<OperationRunner> runner = std::make_unique<OperationRunner>(*this);
};

KestruneIntentService::KestruneIntentService(Dependencies dependencies, QObject* parent)
    : QObject(parent),
      dependencies_(std::move(dependencies)),
      loader_(dependencies_.share, dependencies_.isLocked) {
    // The query slots return this type, which QtDBus can marshal only once it is registered.
    qDBusRegisterMetaType<QList<QStringList>>();
    callers_.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    connect(&callers_, &QDBusServiceWatcher::serviceUnregistered, this, &KestruneIntentService::callerLeft);
}

KestruneIntentService::~KestruneIntentService() {
    // The queue holds plain pointers to calls that calls_ owns, so it is emptied first. Clearing
    // calls_ then joins the workers and answers what is still open as cancelled, while the
    // dependencies and the loader they use still exist.
    waiting_.clear();
    calls_.clear();
}

bool KestruneIntentService::attach(QDBusConnection bus) {
    if (!bus.isConnected()) return false;
    // Callers are known by their names on this bus, so the watcher has to listen on the same one.
    callers_.setConnection(bus);
    return bus.registerObject(objectPath, this, QDBusConnection::ExportAllSlots);
}

bool KestruneIntentService::isIntent(Method method) {
    switch (method) {
    case Method::openPhotos:
    case Method::openCollections:
    case Method::openAlbum:
    case Method::chooseAlbum:
    case Method::exportLivePhoto: return true;
    // The others are queries: they raise no window, and their failures bring up no notice.
    default: return false;
    }
}

bool KestruneIntentService::callerIsOurUser() {
    // Outside a D-Bus call there is no message to look at and no one to send an error to.
    if (!calledFromDBus()) return false;
    // The bus daemon vouches for the caller's user: a bus that admits other users must not let
    // them read our albums or write our Live Photos to disk.
    const QDBusReply<uint> uid = connection().interface()->serviceUid(message().service());
    // A lookup that fails is refused just like another user.
    if (uid.isValid() && uid.value() == ::getuid()) return true;
    sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Only the user running Kestrune may use its intents."));
    return false;
}

void KestruneIntentService::dispatch(Method method, const Arguments& arguments) {
    if (!callerIsOurUser()) return;
    // The slot returns before the work is done; this makes QtDBus drop its return value and leaves
    // the reply to the completion below. message() and connection() hold only while the slot runs,
    // so both are copied now.
    setDelayedReply(true);
    const QDBusMessage request = message();
    QDBusConnection bus = connection();
    const QString caller = request.service();
    // The watch starts before the call does, so that a caller leaving while its call is still
    // queued is noticed too.
    callers_.addWatchedService(caller);
    run(method, arguments, caller, [request, bus](const Outcome& outcome) mutable {
        if (!outcome.errorName.isEmpty()) {
            bus.send(request.createErrorReply(outcome.errorName, outcome.message));
        } else {
            bus.send(request.createReply(outcome.values));
        }
    });
}

// The empty caller name marks a call from this process: there is no user to check, and
// callerIsThere() takes it as present.
void KestruneIntentService::perform(Method method, const Arguments& arguments, Completion done) {
    run(method, arguments, QString(), std::move(done));
}

void KestruneIntentService::run(Method method, const Arguments& arguments, const QString& caller, Completion done) {
    QString sceneID;
    // The owning window is read once, at the start. The window raised and the window that shows a
    // failure are then the same, even if the photo changes owner while the call waits.
    if (method == Method::exportLivePhoto) {
        const auto& owner = dependencies_.livePhotoContext.ownership().sceneID;
        if (owner) sceneID = QString::fromStdString(*owner);
    }
    // Comes before the queue, so that a call refused as busy also has a raised window for its
    // notice.
    if (isIntent(method)) Q_EMIT raiseRequested(sceneID);
    start(method, arguments, sceneID, caller, std::move(done));
}

void KestruneIntentService::start(Method method, const Arguments& arguments, const QString& sceneID,
                                  const QString& caller, Completion done) {
    auto owned = std::make_unique<Call>(caller, std::move(done));
    Call* call = owned.get();
    // The map owns the call, and its address is the key by which the deferred cleanup finds it
    // again.
    calls_.emplace(call, std::move(owned));
    const Settle settle = [this, call, method, sceneID](const Outcome& outcome) {
        // `done` is emptied before the answer runs, so neither a second settle nor the destructor
        // can answer again.
        if (auto answer = std::exchange(call->done, nullptr)) finish(method, sceneID, answer, outcome);
        // Not from inside the runner's own handler.
        QTimer::singleShot(0, this, [this, call] {
            // A second settle would queue this cleanup twice, so a call that is already gone is
            // passed over.
            const auto found = calls_.find(call);
            if (found == calls_.end()) return;
            // A call refused as busy never took a running place and has none to give back.
            if (found->second->begun) --begun_;
            calls_.erase(found);
            admitWaiting();
        });
    };
    // A call is refused only when the running places and the queue are both full. It stays in
    // calls_ but not in waiting_, and its answer is put off to the event loop, so that the
    // completion never runs before start() has returned.
    if (begun_ >= maxRunningCalls && waiting_.size() >= maxWaitingCalls) {
        QTimer::singleShot(0, this, [settle] {
            settle({busyError, QStringLiteral("Kestrune is busy with other requests. Try again in a moment."), {}});
        });
        return;
    }
    // The closure copies the arguments, as the references passed in may be long gone when its turn
    // comes.
    call->work = [this, call, method, arguments, sceneID, settle] { beginCall(*call, method, arguments, sceneID, settle); };
    // Even a call that could start at once goes through the queue, so none overtakes those already
    // waiting.
    waiting_.push_back(call);
    admitWaiting();
}

void KestruneIntentService::admitWaiting() {
    while (begun_ < maxRunningCalls && !waiting_.empty()) {
        Call* call = waiting_.front();
        waiting_.pop_front();
        // Marked and counted before the work starts, so that a call which settles right away gives
        // back a place that was really taken.
        call->begun = true;
        ++begun_;
        // The closure is moved out first; its copies of the arguments go as soon as it returns.
        std::exchange(call->work, nullptr)();
    }
}

void KestruneIntentService::beginCall(Call& callRef, Method method, const Arguments& arguments, const QString& sceneID,
                                      const Settle& settle) {
    Call* call = &callRef;
    // The lock is read over D-Bus, which may take a second: never on the main thread. A locked
    // session answers every call alike, before anything is read.
    const auto checkLock = [this] {
        // Thrown on the worker, this reaches the `failed` handler, which settles the call with
        // unlockRequiredError.
        if (dependencies_.isLocked()) throw KestruneIntentError::unlockRequired();
    };

    switch (method) {
    case Method::openAlbum: {
        // Carries the route from the worker to the main thread. The success handler reads it only
        // after the worker has finished writing it.
        auto target = std::make_shared<KestruneIntentNavigation::Album>();
        auto opened = settling<Outcome>(settle);
        opened.succeeded = [this, settle, target](Outcome outcome) {
            dependencies_.intents.post(*target);
            settle(outcome);
        };
        call->runner->start<Outcome>(
            [this, checkLock, target, id = arguments.text.toStdString()](OperationScope& scope) {
                checkLock();
                const auto loaded = loader_.load(scope.main());
                const auto key = KestruneAlbumKey::fromIdentifier(id, loaded.catalog.accountID);
                const auto& albums = loaded.catalog.albums;
                // An identifier that fits the account is not enough: the album must also be in the
                // catalog just loaded.
                if (!key || std::none_of(albums.begin(), albums.end(), [&id](const auto& album) { return album.id == id; })) {
                    throw KestruneIntentError::albumUnavailable();
                }
                // Loading may take long enough for the session to lock or for another sign-in to
                // replace the saved one. This check therefore comes after the load and before the
                // route is filled in.
                loader_.validate(loaded);
                *target = {loaded.catalog.accountID, key->isShared ? CollectionRoute::sharedAlbum(key->albumID)
                                                                   : CollectionRoute::personalAlbum(key->albumID)};
                return Outcome{};
            },
            std::move(opened));
        return;
    }
    case Method::suggestedAlbums:
    case Method::findAlbums:
    case Method::albums: {
        auto found = settling<Outcome>(settle);
        found.succeeded = [settle](Outcome outcome) { settle(outcome); };
        call->runner->start<Outcome>(
            [this, checkLock, method, arguments](OperationScope& scope) {
                checkLock();
                MainExecutor& main = scope.main();
                // The query is given a way to load the catalog rather than the catalog itself.
                // Capturing `main` by reference is sound because the query lives only within this
                // job.
                const KestruneAlbumQuery query([this, &main] { return loader_.load(main).catalog; });
                const auto albums = method == Method::suggestedAlbums ? query.suggestedEntities()
                                    : method == Method::findAlbums
                                        ? query.entitiesMatching(arguments.text.toStdString())
                                        : query.entities(standardStrings(arguments.identifiers));
                return Outcome{{}, {}, rows(albums)};
            },
            std::move(found));
        return;
    }
    default: break;
    }

    // The rest reads or changes what the main thread owns (the mailbox, the shown Live Photo):
    // only the lock check runs on the worker.
    auto unlocked = settling<void>(settle);
    unlocked.succeeded = [this, call, method, arguments, sceneID, settle] {
        // Cancelling the runner cannot call back a lock check that has already succeeded, so the
        // mark set by callerLeft() is tested as well.
        if (call->left) {
            settle(failure(std::make_exception_ptr(CancellationError())));
            return;
        }
        // This runs in the success handler, not on the worker, so whatever the lookups throw has
        // to be turned into an answer here.
        try {
            switch (method) {
            case Method::openPhotos:
            case Method::openCollections:
                dependencies_.intents.post(KestruneIntentNavigation::Section{
                    method == Method::openPhotos ? RestorationSection::photos : RestorationSection::collections});
                settle({});
                return;
            case Method::chooseAlbum:
                // The call is answered as soon as the chooser has been asked for; it does not wait
                // for an album to be picked.
                Q_EMIT albumChooserRequested(sceneID);
                settle({});
                return;
            case Method::suggestedLivePhotos:
            case Method::findLivePhotos:
            case Method::livePhotos: {
                PhotoLibrary& library = dependencies_.library();
                // Just checked on the worker.
                const KestruneLivePhotoQuery query(
                    dependencies_.livePhotoContext, [] { return true; }, [&library](const std::string& id) {
                        return livePhotoEntity(LivePhotoAssetReader::livePhotoAsset(library, fetchPhotoAsset(library, id)));
                    });
                const auto found = method == Method::suggestedLivePhotos ? query.suggestedEntities()
                                   : method == Method::findLivePhotos
                                       ? query.entitiesMatching(arguments.text.toStdString())
                                       : query.entities(standardStrings(arguments.identifiers));
                settle({{}, {}, rows(found)});
                return;
            }
            // What has no case in either switch goes on to the export below, so a new method needs
            // its own case above.
            default: break;
            }
        } catch (...) {
            settle(failure(std::current_exception()));
            return;
        }
        // The export is a second job on the same runner, so cancelling the call in callerLeft()
        // reaches it too.
        exportLivePhoto(*call, arguments, sceneID, settle, settling<Outcome>(settle));
    };
    call->runner->start<void>([checkLock](OperationScope&) { checkLock(); }, std::move(unlocked));
}

// Resolves the photo here on the main thread, then has the archive written on the worker. Failures
// while resolving are settled directly; those of the worker go through `handlers`, whose
// `succeeded` is filled in below.
void KestruneIntentService::exportLivePhoto(Call& call, const Arguments& arguments, const QString& sceneID,
                                            const Settle& settle,
                                            OperationRunner::Handlers<Outcome> handlers) {
    std::optional<KestruneLivePhotoEntity> photo;
    std::optional<std::string> owner;
    PhotoLibrary* library = nullptr;
    try {
        // Directly connected listeners act before the photo is resolved; a queued connection would
        // come too late.
        Q_EMIT aboutToResolveLivePhoto(sceneID);
        library = &dependencies_.library();
        std::optional<KestruneLivePhotoEntity> requested;
        // Only the identifier is filled in. An empty text leaves `requested` unset, and the
        // context gets no particular photo to look for.
        if (!arguments.text.isEmpty()) requested = KestruneLivePhotoEntity{arguments.text.toStdString(), {}, {}};
        // The lock was read on the worker just before.
        photo = dependencies_.livePhotoContext.resolveAsset(requested, true, [library](const std::string& id) {
            return livePhotoEntity(LivePhotoAssetReader::livePhotoAsset(*library, fetchPhotoAsset(*library, id)));
        });
        // Read after resolving, so that the archive is announced to the window that owns the photo
        // at this point; the one read in run() may be older by the time spent in the queue.
        owner = dependencies_.livePhotoContext.ownership().sceneID;
    } catch (...) {
        settle(failure(std::current_exception()));
        return;
    }
    handlers.succeeded = [this, call = &call, settle, owner](Outcome outcome) {
        // Value 0 is the dialog text and value 1 the path, in the order of the return value and
        // the out parameter of ExportLivePhoto().
        const std::filesystem::path file = outcome.values.value(1).toString().toStdString();
        // Its caller went while the archive was finished: no one takes the file, and no window
        // is asked to show it.
        if (!callerIsThere(*call)) {
            std::error_code ignored;
            std::filesystem::remove(file, ignored);
            settle(failure(std::make_exception_ptr(CancellationError())));
            return;
        }
        dependencies_.intents.post(KestruneIntentNavigation::ExportedArchive{file}, owner);
        settle(outcome);
    };
    call.runner->start<Outcome>(
        [this, library, photo = *photo](OperationScope& scope) {
            const auto file = KestruneIntentExport::write(*library, photo, dependencies_.exportsFolder, scope.main(),
                                                          dependencies_.isLocked);
            return Outcome{{}, {}, {QString::fromUtf8(KestruneIntentExport::dialog.data(),
                                                      static_cast<qsizetype>(KestruneIntentExport::dialog.size())),
                                    QString::fromStdString(file.string())}};
        },
        std::move(handlers));
}

void KestruneIntentService::finish(Method method, const QString& sceneID, const Completion& done,
                                   const Outcome& outcome) {
    // A cancelled intent raises no notice, since nobody is waiting for it any more. Other failures
    // are shown in the window in addition to being sent to the caller.
    if (isIntent(method) && !outcome.errorName.isEmpty() && outcome.errorName != cancelledError) {
        Q_EMIT intentFailed(sceneID, outcome.message);
    }
    if (done) done(outcome);
}

bool KestruneIntentService::callerIsThere(const Call& call) const {
    if (call.left) return false;
    // Called in process: no one can leave.
    if (call.caller.isEmpty()) return true;
    // The bus's word that the caller left may still be on its way to us: ask.
    const QDBusConnection bus = callers_.connection();
    // Without a bus no answer could reach the caller, so it counts as gone.
    if (!bus.isConnected() || !bus.interface()) return false;
    const QDBusReply<bool> registered = bus.interface()->isServiceRegistered(call.caller);
    // A failed query also counts as gone, and the export then removes its file.
    return registered.isValid() && registered.value();
}

void KestruneIntentService::callerLeft(const QString& caller) {
    // The bus does not give a unique name to a later connection, so there is nothing more to watch
    // for.
    callers_.removeWatchedService(caller);
    for (const auto& [key, call] : calls_) {
        if (call->caller != caller) continue;
        call->left = true;
        // A running call is cancelled but stays in calls_: its settle function erases it later and
        // gives back its running place.
        call->runner->cancel();
    }
    // Those still waiting never begin; each answers as cancelled as it goes.
    const auto left = std::stable_partition(waiting_.begin(), waiting_.end(),
                                            [&caller](const Call* call) { return call->caller != caller; });
    // The pointers are copied out and dropped from the queue before the calls are destroyed. Their
    // destructors run completions, and the queue must not hold a dying call by then. begun_ stays
    // as it is, because none of these had started.
    std::vector<Call*> gone(left, waiting_.end());
    waiting_.erase(left, waiting_.end());
    for (Call* call : gone) calls_.erase(call);
}

// The names and parameters of these slots are what callers on the bus see, so a change here needs
// the same change in the command that forwards the options.
void KestruneIntentService::OpenPhotos() { dispatch(Method::openPhotos, {}); }
void KestruneIntentService::OpenCollections() { dispatch(Method::openCollections, {}); }
void KestruneIntentService::OpenAlbum(const QString& id) { dispatch(Method::openAlbum, {id, {}}); }
void KestruneIntentService::ChooseAlbum() { dispatch(Method::chooseAlbum, {}); }
// The unnamed reference is an out parameter, which D-Bus sends as a second reply value. Nothing is
// written to it, since the delayed reply carries both the text and the path.
QString KestruneIntentService::ExportLivePhoto(const QString& photoID, QString&) {
    dispatch(Method::exportLivePhoto, {photoID, {}});
    return {};
}
// The empty list is never sent: dispatch() has delayed or refused the reply, and the rows follow
// from the completion. The same holds for the queries below.
QList<QStringList> KestruneIntentService::SuggestedAlbums() {
    dispatch(Method::suggestedAlbums, {});
    return {};
}
QList<QStringList> KestruneIntentService::FindAlbums(const QString& text) {
    dispatch(Method::findAlbums, {text, {}});
    return {};
}
QList<QStringList> KestruneIntentService::Albums(const QStringList& ids) {
    // The text comes first in Arguments and stays empty; the identifiers take the second place.
    dispatch(Method::albums, {{}, ids});
    return {};
}
QList<QStringList> KestruneIntentService::SuggestedLivePhotos() {
    dispatch(Method::suggestedLivePhotos, {});
    return {};
}
QList<QStringList> KestruneIntentService::FindLivePhotos(const QString& text) {
    dispatch(Method::findLivePhotos, {text, {}});
    return {};
}
QList<QStringList> KestruneIntentService::LivePhotos(const QStringList& ids) {
    dispatch(Method::livePhotos, {{}, ids});
    return {};
}

}  // namespace kestrune

#include "moc_KestruneIntentService.cpp"
