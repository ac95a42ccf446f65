#pragma once

#include "app/ui/KestruneIntentCatalogLoader.hpp"
#include "platform/ui/OperationRunner.hpp"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

namespace kestrune {

class KestruneIntentNavigation;
class KestruneLivePhotoContext;
class PhotoLibrary;
struct ShareServices;

// What other programs may ask of the running instance (the desktop's actions and the command
// line): open a section or an album, export the shown Live Photo, and look albums and the shown
// Live Photo up. Only callers of our own Unix user are served, and nothing while the session is
// locked. Intents never navigate themselves: they post a request on the intents' mailbox, which a
// window applies. The lock check (a D-Bus read that may take a second), album loads and the export
// run on a worker of their own, one per call, cancelled when the caller leaves the bus or the
// service goes. A few calls run at once; the next ones wait their turn in a bounded queue, and a
// call beyond it is refused as busy, so that a flood of callers costs neither threads nor memory.
class KestruneIntentService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "ostrelle.kestrune.Kestrune.Intents")

public:
    static const QString objectPath;
    static const QString interfaceName;
    // The error names of a failed call; the message is the text the user sees.
    static const QString unlockRequiredError;
    static const QString signInRequiredError;
    static const QString albumUnavailableError;
    static const QString noCurrentLivePhotoError;
    static const QString verificationFailedError;
    static const QString cancelledError;
    static const QString failedError;
    static const QString busyError;

    static constexpr std::size_t maxRunningCalls = 4;
    static constexpr std::size_t maxWaitingCalls = 64;

    struct Dependencies {
        ShareServices& share;
        // The windows' photo library; may throw when it cannot be opened.
        std::function<PhotoLibrary&()> library;
        // True while protected data may not be read (ProtectedDataMonitor::isLocked, so that
        // calls share one reading thread); any thread.
        std::function<bool()> isLocked;
        KestruneIntentNavigation& intents;
        KestruneLivePhotoContext& livePhotoContext;
        std::filesystem::path exportsFolder;
    };

    enum class Method {
        openPhotos,
        openCollections,
        openAlbum,
        chooseAlbum,
        exportLivePhoto,
        suggestedAlbums,
        findAlbums,
        albums,
        suggestedLivePhotos,
        findLivePhotos,
        livePhotos,
    };
    struct Arguments {
        // The album's or Live Photo's identifier, or the search text.
        QString text;
        QStringList identifiers;
    };
    // A call's answer: no error name on success, with the reply's values (an export: the dialog
    // and the archive's path; a query: its rows of identifier, title, subtitle and creation date).
    struct Outcome {
        QString errorName;
        QString message;
        QVariantList values;
    };
    using Completion = std::function<void(const Outcome&)>;

    // Every reference in `dependencies` must outlive the service.
    explicit KestruneIntentService(Dependencies dependencies, QObject* parent = nullptr);
    // Cancels the calls still running and answers them as cancelled.
    ~KestruneIntentService() override;

    // Publishes the service's object on `bus` (the instance's name is InstanceChannel's).
    bool attach(QDBusConnection bus);

    // Runs a call as if it came over the bus from our own user; `done` runs on the main thread,
    // after this returns (the lock is read on a worker first).
    void perform(Method method, const Arguments& arguments, Completion done);

    static bool isIntent(Method method);
    // Calls not answered yet or whose worker has not been let go yet, waiting ones included; zero
    // once every answer is out.
    std::size_t runningCalls() const { return calls_.size(); }

public Q_SLOTS:
    // Called over D-Bus only.
    void OpenPhotos();
    void OpenCollections();
    void OpenAlbum(const QString& id);
    // Shows the album chooser on the raised window; answers once it is shown.
    void ChooseAlbum();
    // Empty `photoID`: whichever Live Photo is shown.
    QString ExportLivePhoto(const QString& photoID, QString& path);
    QList<QStringList> SuggestedAlbums();
    QList<QStringList> FindAlbums(const QString& text);
    QList<QStringList> Albums(const QStringList& ids);
    QList<QStringList> SuggestedLivePhotos();
    QList<QStringList> FindLivePhotos(const QString& text);
    QList<QStringList> LivePhotos(const QStringList& ids);

Q_SIGNALS:
    // An intent arrived: the window with this identifier (none: the one used last, or a new one)
    // comes to the front.
    void raiseRequested(const QString& sceneID);
    // The export is about to read the shown Live Photo owned by this window.
    void aboutToResolveLivePhoto(const QString& sceneID);
    // The album chooser should open on the window with this identifier (none: the one used last).
    void albumChooserRequested(const QString& sceneID);
    // An intent failed with this text; the window raised for it may show it.
    void intentFailed(const QString& sceneID, const QString& text);

private:
    class Call;
    // Answers a call once.
    using Settle = std::function<void(const Outcome&)>;

    void dispatch(Method method, const Arguments& arguments);
    bool callerIsOurUser();
    void run(Method method, const Arguments& arguments, const QString& caller, Completion done);
    void start(Method method, const Arguments& arguments, const QString& sceneID, const QString& caller,
               Completion done);
    void beginCall(Call& call, Method method, const Arguments& arguments, const QString& sceneID, const Settle& settle);
    void admitWaiting();
    bool callerIsThere(const Call& call) const;
    void exportLivePhoto(Call& call, const Arguments& arguments, const QString& sceneID,
                         const Settle& settle, OperationRunner::Handlers<Outcome> handlers);
    void finish(Method method, const QString& sceneID, const Completion& done, const Outcome& outcome);
    void callerLeft(const QString& caller);

    Dependencies dependencies_;
    KestruneIntentCatalogLoader loader_;
    QDBusServiceWatcher callers_;
    std::map<const Call*, std::unique_ptr<Call>> calls_;
    // Calls that have not begun yet, in arrival order.
    std::deque<Call*> waiting_;
    std::size_t begun_ = 0;
};

}  // namespace kestrune
