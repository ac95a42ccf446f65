/*
 * Loads one item at a time for the full-screen viewer and removes what it left on disk once it is
 * let go. load() clears the previous item and takes a ticket, then asks for a stream address for a
 * video or downloads the original for anything else. A downloaded original is published first,
 * then an archive is staged or a still decoded on a worker. Results are compared with the plan's
 * current ticket before they are published, so a late one changes nothing. Files to remove are
 * listed in owned_, except a staging folder not yet published, which the worker and letGo() settle
 * between them through Staging.
 */
#include "viewer/ui/ImmersiveMediaLoader.hpp"

#include "archive/VessaReader.hpp"
#include "platform/concurrency/CancellationError.hpp"
#include "platform/concurrency/TaskContext.hpp"
#include "platform/ui/StillImageDecoder.hpp"
#include "share-model/ShareModelRules.hpp"
#include "share-model/ui/ShareLibrary.hpp"
#include "viewer/ui/ImmersiveMemoryFile.hpp"
#include "viewer/ui/ImmersiveStreamDevice.hpp"

#include <QAudioOutput>
#include <QMediaPlayer>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

namespace fs = std::filesystem;

namespace kestrune {

// Shared by the loader and its worker, either of which may drop it first. The mutex guards the
// other three fields, because the worker names the folder while the main thread may be letting the
// load go.
struct ImmersiveMediaLoader::Staging {
    std::mutex mutex;
    // Empty until the archive has passed its checks; letGo() skips an empty path.
    fs::path folder;
    // Set on the main thread once the folder is in owned_, which then takes over its removal.
    bool claimed = false;
    // Set by letGo(). The worker looks at it before it names the folder and again after
    // extraction.
    bool abandoned = false;
};

namespace {

// The whole file when it is a regular file of at most `limit` bytes; else nothing.
std::optional<std::vector<std::uint8_t>> readBounded(const fs::path& file, std::uint64_t limit) {
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    std::optional<std::vector<std::uint8_t>> bytes;
    struct stat info {};
    // Type and size are taken from the open descriptor, so they describe the very file that is
    // read even if the path is replaced meanwhile. The limit is inclusive.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) <= limit) {
        std::vector<std::uint8_t> read(static_cast<std::size_t>(info.st_size));
        std::size_t done = 0;
        while (done < read.size()) {
            checkCancellation();
            const std::size_t piece = std::min<std::size_t>(read.size() - done, 1 << 20);
            const ssize_t count = ::read(fd, read.data() + done, piece);
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) break;
            done += static_cast<std::size_t>(count);
        }
        // A read error, or a file that shrank after fstat(), ends the loop early. The caller then
        // gets nothing instead of a picture cut short.
        if (done == read.size()) bytes = std::move(read);
    }
    ::close(fd);
    return bytes;
}

// The still as it is meant to be seen, at most kMaxStillSide on its long side; null when the file
// is no picture, too large, or the operation went stale.
QImage decodedStill(const fs::path& file, OperationScope& scope) {
    const auto bytes = readBounded(file, ImmersiveMediaLoader::kMaxStillBytes);
    if (!bytes) return {};
    QImage image;
    const QSize cap(ImmersiveMediaLoader::kMaxStillSide, ImmersiveMediaLoader::kMaxStillSide);
    StillImageDecoder::decode(
        *bytes, cap, [&image](const QImage& decoded) { image = decoded; },
        [&scope] { return !scope.isStale() && !isCurrentTaskCancelled(); });
    checkCancellation();
    return image;
}

}  // namespace

ImmersiveMediaLoader::ImmersiveMediaLoader(QObject* parent)
    : QObject(parent), files_(ImmersiveMediaFiles::shared()) {
    files_->sweepLeftovers();
}

ImmersiveMediaLoader::~ImmersiveMediaLoader() {
    // No signals are sent here, unlike in reset(). The players are children of this object, so Qt
    // deletes them after the members are gone.
    call_.cancel();
    letGo();
}

void ImmersiveMediaLoader::load(const ZorvaneShareItem& item, ShareLibrary& model, bool autoplayVessa) {
    reset();
    // Compared before begin() replaces the ID. reset() keeps it, so loading the same item again
    // announces no change.
    const bool itemChanged = plan_.loadedItemID() != item.id;
    const ImmersiveLoadTicket ticket = plan_.begin(item.id);
    if (itemChanged) Q_EMIT loadedItemIDChanged();
    autoplayVessaWhenReady_ = autoplayVessa;
    model_ = &model;
    setLoading(true);
    const ImmersiveMediaKind kind = ImmersiveLoadPlan::kind(item);
    // The sharing model may answer after the loader is gone, so the callbacks test this pointer
    // before they touch any member.
    const QPointer<ImmersiveMediaLoader> self(this);
    if (kind == ImmersiveMediaKind::video) {
        call_ = model.streamURL(item, [self, ticket, item](ShareResult<Url> result) {
            if (!self || !self->plan_.isCurrent(ticket)) return;
            if (result.value) {
                self->startStream(ticket, item, *result.value);
            } else {
                self->failed(ticket, result.error);
            }
            // Loading ends once the player is set up, not when it has a picture; trouble with the
            // stream comes later through videoFailed().
            self->finished(ticket);
        });
        return;
    }
    call_ = model.downloadOriginal(item, {}, [self, ticket, kind](ShareResult<fs::path> result) {
        // failed() and finished() check the ticket themselves, so here only the loader's existence
        // matters.
        if (!result.value) {
            if (self) {
                self->failed(ticket, result.error);
                self->finished(ticket);
            }
            return;
        }
        if (!self || !self->plan_.isCurrent(ticket)) {
            // Arrived for an item let go of: nobody shows it, so it goes at once.
            ImmersiveMediaFiles::shared()->discard(*result.value);
            return;
        }
        self->downloaded(ticket, kind, *result.value);
    });
}

void ImmersiveMediaLoader::startStream(const ImmersiveLoadTicket& ticket, const ZorvaneShareItem& item,
                                          const Url& signedURL) {
    // The pointer clears itself when the sharing model is destroyed; no player is made then, and
    // the caller still ends the loading.
    if (!model_) return;
    auto* player = makePlayer(true);
    // The device belongs to the player: it goes right after it, never while the player reads.
    auto* device = new ImmersiveStreamDevice(model_->streamRangeFetcher()(signedURL), player);
    const QUrl source = ImmersiveStreamDevice::sourceURL(item);
    connect(device, &ImmersiveStreamDevice::ready, player, [this, ticket, player, device, source] {
        // reset() deletes the old player later, not at once, and its disconnect does not cover
        // this connection from the device. A signal may therefore still arrive for a replaced
        // player and has to be dropped here.
        if (!plan_.isCurrent(ticket) || player != videoPlayer_) return;
        // A whole movie plays from memory by file, where its seeks are sound; a longer one streams.
        const std::optional<std::vector<char>> whole = device->wholeStream();
        // The device stays the source both when the stream is not held whole and when the memory
        // file cannot be made.
        if (auto* file = whole ? ImmersiveMemoryFile::create(*whole, source.fileName(), player) : nullptr) {
            device->close();
            player->setSource(file->url());
        } else {
            player->setSourceDevice(device, source);
        }
        player->play();
    });
    // The stream's reads fail (an address the server does not serve), or the player cannot make
    // a movie of what they gave.
    connect(device, &ImmersiveStreamDevice::failed, player, [this, ticket, player] { videoFailed(ticket, player); });
    connect(player, &QMediaPlayer::errorOccurred, this, [this, ticket, player] { videoFailed(ticket, player); });
    // One bad movie can raise both this and errorOccurred. The second call to videoFailed() sets
    // the same text, which emits nothing.
    connect(player, &QMediaPlayer::mediaStatusChanged, this, [this, ticket, player](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::InvalidMedia) videoFailed(ticket, player);
    });
    videoPlayer_ = player;
    videoAudio_ = player->audioOutput();
    connect(videoAudio_, &QAudioOutput::mutedChanged, this, &ImmersiveMediaLoader::videoMutedChanged);
    Q_EMIT videoMutedChanged();
    Q_EMIT videoPlayerChanged();
    // Opened last, so that a signal raised while opening already finds videoPlayer_ set; both
    // handlers ignore a player that is not the current one.
    device->open(QIODevice::ReadOnly);
}

void ImmersiveMediaLoader::downloaded(const ImmersiveLoadTicket& ticket, ImmersiveMediaKind kind,
                                         fs::path file) {
    file = ImmersiveMediaFiles::adopt(file);
    // From here on letGo() removes the original. It is published before any check or decoding, so
    // it stays available when either fails.
    owned_.push_back(file);
    localURL_ = file;
    Q_EMIT localURLChanged();
    if (kind == ImmersiveMediaKind::archive) {
        stageArchive(ticket, file);
    } else if (kind == ImmersiveMediaKind::still) {
        decodeStill(ticket, file);
    } else {
        finished(ticket);
    }
}

void ImmersiveMediaLoader::stageArchive(const ImmersiveLoadTicket& ticket, const fs::path& archive) {
    auto staging = std::make_shared<Staging>();
    // The loader keeps one reference for letGo() and the worker's task another, so the record
    // outlives whichever finishes first.
    staging_ = staging;
    const auto files = files_;
    OperationRunner::Handlers<StagedArchive> handlers;
    handlers.succeeded = [this, ticket, staging](StagedArchive staged) {
        // A stale result needs no clean-up here: the folder was never claimed, so letGo() has seen
        // to it.
        if (!plan_.isCurrent(ticket)) return;
        {
            std::lock_guard lock(staging->mutex);
            // Claiming and listing the folder under one lock hands its removal over to owned_, so
            // letGo() does not discard it a second time through the staging.
            staging->claimed = true;
            owned_.push_back(staging->folder);
        }
        vessaResources_ = staged.resources;
        Q_EMIT vessaResourcesChanged();
        vessaStill_.setImage(std::move(staged.still));
        // Made with sound, unlike the streamed video's player, and set before playVessa(), which
        // does nothing without it.
        vessaPlayer_ = makePlayer(false);
        vessaPlayer_->setSource(QUrl::fromLocalFile(QString::fromStdString(staged.resources.videoURL.string())));
        Q_EMIT vessaPlayerChanged();
        if (autoplayVessaWhenReady_) playVessa();
        finished(ticket);
    };
    // A failed check or staging leaves only the original.
    handlers.failed = [this, ticket](std::exception_ptr) { finished(ticket); };
    runner_.start<StagedArchive>(
        [archive, staging, files](OperationScope& scope) {
            // Nothing is staged from an archive that fails its checks.
            const VessaReader reader(archive);
            reader.verify();
            checkCancellation();
            {
                // Check and naming share one lock. If letGo() came first, nothing is staged; if it
                // comes later, it finds the folder's name and can remove even a half-written
                // staging. The name must therefore be set before extract() starts writing.
                std::lock_guard lock(staging->mutex);
                if (staging->abandoned) throw CancellationError();
                staging->folder = VessaPlaybackExtractor::stagingDirectory(archive);
            }
            VessaPlaybackResources resources;
            try {
                resources = VessaPlaybackExtractor::extract(archive);
            } catch (...) {
                // A staging that failed halfway is of no use to anyone.
                std::lock_guard lock(staging->mutex);
                files->discard(staging->folder);
                throw;
            }
            {
                std::lock_guard lock(staging->mutex);
                // letGo() may have discarded the folder while extract() was still writing into it,
                // so whatever was written afterwards is removed here.
                if (staging->abandoned) {
                    files->discard(staging->folder);
                    throw CancellationError();
                }
            }
            // A photo that gives a null image does not fail the staging, and the video stays
            // playable. If decoding throws, the folder remains unclaimed until letGo() removes it.
            return StagedArchive{resources, decodedStill(resources.photoURL, scope)};
        },
        std::move(handlers));
}

void ImmersiveMediaLoader::decodeStill(const ImmersiveLoadTicket& ticket, const fs::path& file) {
    OperationRunner::Handlers<DecodedStill> handlers;
    handlers.succeeded = [this, ticket](DecodedStill decoded) {
        if (plan_.isCurrent(ticket)) {
            // The copy first: whoever hears of the still finds its copy beside it.
            screenStill_ = std::move(decoded.screenCopy);
            exactImage_.setImage(std::move(decoded.still));
        }
        finished(ticket);
    };
    // The load ends without a failure text; the published original remains.
    handlers.failed = [this, ticket](std::exception_ptr) { finished(ticket); };
    // The screen size is copied when the task starts, so a later setScreenSize() affects only the
    // next still.
    runner_.start<DecodedStill>(
        [file, screen = screenSize_](OperationScope& scope) {
            DecodedStill decoded{decodedStill(file, scope), {}};
            const QSize fitted = StillImageDecoder::fittedSize(decoded.still.size(), screen);
            // A still 4000 pixels wide that fits the screen at 1500 gets a copy; one whose fitted
            // width is 4000 or more gets none. Until a screen size is set, the size is empty and
            // no copy is made.
            if (!screen.isEmpty() && !decoded.still.isNull() && fitted.width() < decoded.still.width()) {
                decoded.screenCopy = decoded.still.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            }
            checkCancellation();
            return decoded;
        },
        std::move(handlers));
}

// The caller has to move in its own reference. While another one exists, the task merely drops
// this one and frees no pixels.
void ImmersiveMediaLoader::releaseElsewhere(QImage image) {
    if (image.isNull()) return;
    runner_.startBeside<void>(
        [image = std::move(image)](OperationScope&) mutable {
            // Unmapped in one go, tens of MiB of pages hold the process's memory map lock for as
            // long, and the main thread waits for it to free anything of its own; given back a MiB
            // at a time first (the pixels of the last reference, which nobody reads any more), the
            // lock is held only briefly.
            if (image.isDetached()) {
                const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
                // The start is rounded up and the end down to whole pages, because the partial
                // pages at either end may hold other data. With 4096-byte pages, pixels at 10000
                // that take 20000 bytes give 12288 to 28672, four pages. An image that covers no
                // whole page gives an end at or below the start, and the loop does not run.
                const auto begin = (reinterpret_cast<std::uintptr_t>(image.bits()) + page - 1) / page * page;
                const auto end = (reinterpret_cast<std::uintptr_t>(image.bits()) +
                                  static_cast<std::uintptr_t>(image.sizeInBytes())) / page * page;
                // The last step covers just the remainder: 2.5 MiB goes back as 1, 1 and 0.5 MiB.
                for (std::uintptr_t at = begin; at < end; at += std::uintptr_t{1} << 20) {
                    ::madvise(reinterpret_cast<void*>(at), std::min<std::uintptr_t>(std::uintptr_t{1} << 20, end - at),
                              MADV_DONTNEED);
                }
            }
            image = QImage();
        },
        OperationRunner::Handlers<void>{});
}

QMediaPlayer* ImmersiveMediaLoader::makePlayer(bool muted) {
    auto* player = new QMediaPlayer(this);
    // The output is a child of the player, so deleting the player takes it along.
    auto* audio = new QAudioOutput(player);
    audio->setMuted(muted);
    player->setAudioOutput(audio);
    return player;
}

void ImmersiveMediaLoader::reset() {
    call_.cancel();
    call_ = {};
    // Makes the outstanding tickets stale before any state is cleared, so no result of the old
    // item can be published over the cleared state.
    plan_.reset();
    if (isVessaPlaying_) stopVessa();
    if (videoPlayer_) videoPlayer_->pause();
    if (vessaPlayer_) vessaPlayer_->pause();
    exactImage_.setImage({});
    screenStill_ = QImage();
    if (videoPlayer_) {
        QMediaPlayer* player = videoPlayer_;
        // Cleared before the signal, so that listeners reading the property get null and not the
        // player about to go. deleteLater() keeps the player alive until control returns to the
        // event loop, even if one of its own signals led here.
        videoPlayer_ = nullptr;
        videoAudio_ = nullptr;
        Q_EMIT videoPlayerChanged();
        player->disconnect(this);
        player->deleteLater();
    }
    if (vessaPlayer_) {
        QMediaPlayer* player = vessaPlayer_;
        vessaPlayer_ = nullptr;
        Q_EMIT vessaPlayerChanged();
        player->deleteLater();
    }
    vessaStill_.setImage({});
    if (vessaResources_) {
        vessaResources_.reset();
        Q_EMIT vessaResourcesChanged();
    }
    if (localURL_) {
        localURL_.reset();
        Q_EMIT localURLChanged();
    }
    if (isVessaPlaying_) {
        isVessaPlaying_ = false;
        Q_EMIT isVessaPlayingChanged();
    }
    // With the audio output gone, videoMuted() reads true whatever it was before.
    Q_EMIT videoMutedChanged();
    autoplayVessaWhenReady_ = false;
    setLoading(false);
    setFailureText({});
    // Comes last: the URLs are cleared by now, so no property names a file that is being removed.
    letGo();
}

void ImmersiveMediaLoader::setLoading(bool loading) {
    if (loading == isLoading_) return;
    isLoading_ = loading;
    Q_EMIT isLoadingChanged();
}

void ImmersiveMediaLoader::setFailureText(QString text) {
    if (text == failureText_) return;
    failureText_ = std::move(text);
    Q_EMIT failureTextChanged();
}

void ImmersiveMediaLoader::failed(const ImmersiveLoadTicket& ticket, const std::exception_ptr& error) {
    // A result with neither value nor error sets no text.
    if (!plan_.isCurrent(ticket) || !error) return;
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return;
    } catch (...) {
        setFailureText(QString::fromStdString(shareErrorText(error)));
    }
}

void ImmersiveMediaLoader::videoFailed(const ImmersiveLoadTicket& ticket, QMediaPlayer* player) {
    if (!plan_.isCurrent(ticket) || player != videoPlayer_) return;
    player->stop();
    setFailureText(QString::fromLatin1(kVideoFailureText));
}

void ImmersiveMediaLoader::finished(const ImmersiveLoadTicket& ticket) {
    // Without the check, a late answer for the previous item would end the busy sign of the one
    // now loading.
    if (plan_.isCurrent(ticket)) setLoading(false);
}

void ImmersiveMediaLoader::letGo() {
    runner_.abandon();
    if (staging_) {
        // The lock ends with this block, before staging_ is reset, since dropping the last
        // reference destroys the mutex.
        std::lock_guard lock(staging_->mutex);
        staging_->abandoned = true;
        // An empty folder means the worker has not begun to stage; it will see the abandoned flag
        // and stop. A claimed one is in owned_ and goes in the loop below.
        if (!staging_->claimed && !staging_->folder.empty()) files_->discard(staging_->folder);
    }
    staging_.reset();
    for (const fs::path& path : owned_) discardElsewhere(path);
    owned_.clear();
}

void ImmersiveMediaLoader::discardElsewhere(const fs::path& path) {
    // A held file waits for its holder; whatever is no file of ours is left alone.
    if (files_->isHeld(path) || !ImmersiveMediaFiles::isRemovable(path)) {
        files_->discard(path);
        return;
    }
    std::error_code error;
    // The new name stays in the same folder, so the rename copies nothing and frees the old name
    // at once: "a.jpg" becomes ".discarded-a.jpg".
    const fs::path aside = path.parent_path() / (".discarded-" + path.filename().string());
    fs::rename(path, aside, error);
    // If the rename fails, the file is removed here and now, at the cost of a possible wait.
    if (error) {
        files_->discard(path);
        return;
    }
    // Left behind only if the program ends first: the next start sweeps the folder.
    runner_.startBeside<void>([files = files_, aside](OperationScope&) { files->discard(aside); },
                              OperationRunner::Handlers<void>{});
}

void ImmersiveMediaLoader::playVessa() {
    if (!vessaPlayer_ || isVessaPlaying_) return;
    vessaPlayer_->setPosition(0);
    // Stays true past the video's end, until stopVessa() or reset(), so playing it again takes a
    // stop first.
    isVessaPlaying_ = true;
    Q_EMIT isVessaPlayingChanged();
    vessaPlayer_->play();
}

void ImmersiveMediaLoader::stopVessa() {
    if (!isVessaPlaying_) return;
    isVessaPlaying_ = false;
    Q_EMIT isVessaPlayingChanged();
    // A pause with a seek right after it loses the seek while GStreamer is still pausing; stop()
    // pauses, waits for that, and rewinds.
    if (vessaPlayer_) vessaPlayer_->stop();
}

bool ImmersiveMediaLoader::videoMuted() const { return videoAudio_ ? videoAudio_->isMuted() : true; }

void ImmersiveMediaLoader::setVideoMuted(bool muted) {
    // Does nothing without a video. The change is announced by the audio output's own signal,
    // which startStream() forwards.
    if (videoAudio_) videoAudio_->setMuted(muted);
}

QUrl ImmersiveMediaLoader::vessaPhotoURL() const {
    return vessaResources_ ? QUrl::fromLocalFile(QString::fromStdString(vessaResources_->photoURL.string())) : QUrl();
}

QUrl ImmersiveMediaLoader::vessaVideoURL() const {
    return vessaResources_ ? QUrl::fromLocalFile(QString::fromStdString(vessaResources_->videoURL.string())) : QUrl();
}

QUrl ImmersiveMediaLoader::localURLText() const {
    return localURL_ ? QUrl::fromLocalFile(QString::fromStdString(localURL_->string())) : QUrl();
}

QString ImmersiveMediaLoader::loadedItemIDText() const {
    // Empty before the first load; after a reset() it still gives the last item's ID.
    return QString::fromStdString(plan_.loadedItemID().value_or(std::string()));
}

}  // namespace kestrune

#include "moc_ImmersiveMediaLoader.cpp"
