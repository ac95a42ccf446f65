#pragma once

#include "archive/VessaPlaybackExtractor.hpp"
#include "platform/net/Url.hpp"
#include "platform/ui/OperationRunner.hpp"
#include "share-client/ZorvaneShareItem.hpp"
#include "share-model/ui/ShareCallHandle.hpp"
#include "viewer/ImmersiveLoadPlan.hpp"
#include "viewer/ImmersiveMediaFiles.hpp"
#include "viewer/ui/ImmersiveStillSource.hpp"

#include <QAudioOutput>
#include <QImage>
#include <QMediaPlayer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace kestrune {

class ShareLibrary;

// Turns the item on screen into something to show full screen: a decoded still for a photo, a
// player over a stream for a video, and for an archive its staged photo and a player for its paired
// video. One item at a time: a new load lets go of the previous item first, and results of an item
// let go of are dropped. Main thread only; downloads run in the sharing model, archive checks,
// staging and decoding on the loader's workers.
//
// The loader owns the original it downloaded and what it staged, and removes both when it lets the
// item go (reset, a new load, destruction), unless someone holds the file (hold()).
class ImmersiveMediaLoader : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the viewer's page controller")
    Q_PROPERTY(kestrune::ZorvaneSharePreviewImageSource* exactImage READ exactImage CONSTANT)
    Q_PROPERTY(QMediaPlayer* videoPlayer READ videoPlayer NOTIFY videoPlayerChanged)
    Q_PROPERTY(QMediaPlayer* vessaPlayer READ vessaPlayer NOTIFY vessaPlayerChanged)
    Q_PROPERTY(kestrune::ZorvaneSharePreviewImageSource* vessaStill READ vessaStill CONSTANT)
    Q_PROPERTY(bool hasVessaResources READ hasVessaResources NOTIFY vessaResourcesChanged)
    Q_PROPERTY(QUrl vessaPhotoURL READ vessaPhotoURL NOTIFY vessaResourcesChanged)
    Q_PROPERTY(QUrl vessaVideoURL READ vessaVideoURL NOTIFY vessaResourcesChanged)
    Q_PROPERTY(QUrl localURL READ localURLText NOTIFY localURLChanged)
    Q_PROPERTY(bool isVessaPlaying READ isVessaPlaying NOTIFY isVessaPlayingChanged)
    Q_PROPERTY(bool videoMuted READ videoMuted WRITE setVideoMuted NOTIFY videoMutedChanged)
    Q_PROPERTY(QString loadedItemID READ loadedItemIDText NOTIFY loadedItemIDChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QString failureText READ failureText NOTIFY failureTextChanged)

public:
    // Originals are read whole into memory to decode, so no larger one is.
    static constexpr std::uint64_t kMaxStillBytes = 64ull << 20;
    // Stills decode to at most this on their long side: a phone photo whole, sharp at 8x zoom.
    static constexpr int kMaxStillSide = 8192;

    explicit ImmersiveMediaLoader(QObject* parent = nullptr);
    // Cancels the running load, joins its workers and removes what the loader kept.
    ~ImmersiveMediaLoader() override;

    // Lets go of the current item, then loads `item` through `model`, which must outlive the load.
    // Videos autoplay muted; an archive's video plays once ready only with `autoplayVessa`.
    void load(const ZorvaneShareItem& item, ShareLibrary& model, bool autoplayVessa);
    // Stops and clears everything shown; loadedItemID stays.
    Q_INVOKABLE void reset();
    // Plays the archive's video from its start, unless it plays already.
    Q_INVOKABLE void playVessa();
    // Stops the archive's video and rewinds it, if it plays.
    Q_INVOKABLE void stopVessa();

    // The size in device pixels a still is shown at unzoomed: each decoded still larger than it
    // comes with a copy fitted into it (screenStill()), made on the worker that decodes it.
    void setScreenSize(QSize pixels) { screenSize_ = pixels; }
    // The exact still's copy fitted to the screen size, null when the still is no larger.
    const QImage& screenStill() const { return screenStill_; }
    // Lets go of `image` on a worker: the last reference to a full-size picture frees tens of MiB,
    // which the main thread should not wait for.
    void releaseElsewhere(QImage image);

    // Keeps `path` (the original or a staged file) from being removed while the hold lives.
    ImmersiveMediaFiles::Hold hold(const std::filesystem::path& path) { return files_->hold(path); }

    ZorvaneSharePreviewImageSource* exactImage() { return &exactImage_; }
    ZorvaneSharePreviewImageSource* vessaStill() { return &vessaStill_; }
    QMediaPlayer* videoPlayer() const { return videoPlayer_; }
    QMediaPlayer* vessaPlayer() const { return vessaPlayer_; }
    const std::optional<VessaPlaybackResources>& vessaResources() const { return vessaResources_; }
    bool hasVessaResources() const { return vessaResources_.has_value(); }
    QUrl vessaPhotoURL() const;
    QUrl vessaVideoURL() const;
    const std::optional<std::filesystem::path>& localURL() const { return localURL_; }
    QUrl localURLText() const;
    bool isVessaPlaying() const { return isVessaPlaying_; }
    // The video's audio output's mute; true while there is no video.
    bool videoMuted() const;
    void setVideoMuted(bool muted);
    const std::optional<std::string>& loadedItemID() const { return plan_.loadedItemID(); }
    QString loadedItemIDText() const;
    // From a load's start until it has published all it will (its page shows a busy sign meanwhile).
    bool isLoading() const { return isLoading_; }
    // Why the item cannot be shown: the server's failure to give its media (a stopped stream URL
    // or download says nothing), or kVideoFailureText once its video cannot be played. Empty else.
    QString failureText() const { return failureText_; }
    static constexpr const char* kVideoFailureText = "This video can't be played.";

Q_SIGNALS:
    void videoPlayerChanged();
    void vessaPlayerChanged();
    void vessaResourcesChanged();
    void localURLChanged();
    void isVessaPlayingChanged();
    void videoMutedChanged();
    void loadedItemIDChanged();
    void isLoadingChanged();
    void failureTextChanged();

private:
    // An archive staged on a worker; whoever lets the load go first removes the staging, so that
    // neither a superseded nor a destroyed loader leaves it behind.
    struct Staging;
    struct StagedArchive {
        VessaPlaybackResources resources;
        QImage still;
    };
    struct DecodedStill {
        QImage still;
        QImage screenCopy;
    };

    void startStream(const ImmersiveLoadTicket& ticket, const ZorvaneShareItem& item, const Url& signedURL);
    void downloaded(const ImmersiveLoadTicket& ticket, ImmersiveMediaKind kind, std::filesystem::path file);
    void stageArchive(const ImmersiveLoadTicket& ticket, const std::filesystem::path& archive);
    void decodeStill(const ImmersiveLoadTicket& ticket, const std::filesystem::path& file);
    void letGo();
    // Removes `path` as the shared files do, but only renames it out of the way here: removing a
    // file can wait for the disk (a discard on file systems mounted with it), so a worker does.
    void discardElsewhere(const std::filesystem::path& path);
    void setLoading(bool loading);
    void setFailureText(QString text);
    // The load of `ticket` could not get its media.
    void failed(const ImmersiveLoadTicket& ticket, const std::exception_ptr& error);
    // The video of `ticket` cannot be played; the player stays, hidden, until the item goes.
    void videoFailed(const ImmersiveLoadTicket& ticket, QMediaPlayer* player);
    // The load of `ticket` published all it will.
    void finished(const ImmersiveLoadTicket& ticket);
    QMediaPlayer* makePlayer(bool muted);

    ImmersiveLoadPlan plan_;
    QPointer<ShareLibrary> model_;
    ShareCallHandle call_;
    bool autoplayVessaWhenReady_ = false;
    QSize screenSize_;
    QImage screenStill_;
    ImmersiveStillSource exactImage_;
    ImmersiveStillSource vessaStill_;
    QPointer<QMediaPlayer> videoPlayer_;
    QPointer<QAudioOutput> videoAudio_;
    QPointer<QMediaPlayer> vessaPlayer_;
    std::optional<VessaPlaybackResources> vessaResources_;
    std::optional<std::filesystem::path> localURL_;
    bool isVessaPlaying_ = false;
    bool isLoading_ = false;
    QString failureText_;
    // What the current item left on disk: its original and its staging folder.
    std::vector<std::filesystem::path> owned_;
    std::shared_ptr<Staging> staging_;
    const std::shared_ptr<ImmersiveMediaFiles> files_;
    // Last: destroyed first, so its workers are joined before anything they use goes.
    OperationRunner runner_{*this};
};

}  // namespace kestrune
