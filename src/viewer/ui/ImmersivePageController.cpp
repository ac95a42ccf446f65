/*
 * Runs an immersive viewer that pages, zooms and flies between a grid cell and its page, and holds
 * the state QML draws. Context and component completion lead to setUp(); beginOpening() then
 * starts the flight. Pointer, touchpad and key events become drags, pinches, zoom steps or page
 * turns, which drive a few animators whose end handlers commit an item, schedule its load or
 * finish the viewer. openingCompleted_ and returning_ gate input, paging and loads, and
 * loaderMatches() keeps another item's media off the current page.
 */
#include "viewer/ui/ImmersivePageController.hpp"

#include "media-cache/ui/ZorvaneDiskCachedSharePreview.hpp"
#include "share-model/ui/ShareLibrary.hpp"
#include "viewer/ImmersiveHeroGeometry.hpp"
#include "viewer/ImmersiveLoadPlan.hpp"
#include "viewer/ImmersivePagerIndex.hpp"
#include "viewer/ui/ImmersiveSpringEasing.hpp"

#include <QHoverEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QQuickWindow>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <map>

namespace kestrune {

namespace {

PhotoRect photoRect(const QRectF& rect) { return {rect.x(), rect.y(), rect.width(), rect.height()}; }
QRectF qRect(const PhotoRect& rect) { return {rect.x, rect.y, rect.width, rect.height}; }
PhotoSize photoSize(const QSize& size) { return {double(size.width()), double(size.height())}; }

QRectF lerp(const QRectF& from, const QRectF& to, double p) {
    return {from.x() + (to.x() - from.x()) * p, from.y() + (to.y() - from.y()) * p,
            from.width() + (to.width() - from.width()) * p, from.height() + (to.height() - from.height()) * p};
}
double lerp(double from, double to, double p) { return from + (to - from) * p; }
ImmersivePageTransform lerp(const ImmersivePageTransform& from, const ImmersivePageTransform& to, double p) {
    return {lerp(from.scale, to.scale, p),
            {lerp(from.translation.x, to.translation.x, p), lerp(from.translation.y, to.translation.y, p)}};
}
PhotoPoint photoPoint(const QPointF& point) { return {point.x(), point.y()}; }

// Converted anew for each query, so that the geometry sees the frames the context holds at that
// moment.
std::map<std::string, PhotoRect> photoFrames(const ImmersiveViewerContext::Frames& frames) {
    std::map<std::string, PhotoRect> converted;
    for (const auto& [id, frame] : frames) converted.emplace(id, photoRect(frame));
    return converted;
}

}  // namespace

ImmersivePageController::ImmersivePageController(QQuickItem* parent) : QQuickItem(parent) {
    setFlag(ItemIsFocusScope);
    setAcceptedMouseButtons(Qt::LeftButton);
    // The pointer is the anchor of Ctrl+= and Ctrl+−.
    setAcceptHoverEvents(true);
}

ImmersivePageController::~ImmersivePageController() {
    // Nothing of ours runs while the members go.
    QObject::disconnect(&loader_, nullptr, this, nullptr);
    // The two image sources are senders of their own: disconnecting loader_ does not cut their
    // signals.
    QObject::disconnect(loader_.exactImage(), nullptr, this, nullptr);
    QObject::disconnect(loader_.vessaStill(), nullptr, this, nullptr);
    stopWithoutFinishing(pagingAnimator_);
    stopWithoutFinishing(heroAnimator_);
    stopWithoutFinishing(restoreAnimator_);
    stopWithoutFinishing(zoomAnimator_);
    // The waiting load captures a plain `this`, so it must not fire once the members go.
    mediaLoadTask_.cancel();
    if (returnSearch_) returnSearch_->stop();
    holdPress_.reset();
    // Gone before its return finished (the layer dropped the viewer): the layer still hears of
    // the end, once, or its transition would stay queued.
    if (!finished_ && setUp_ && context_) {
        // Set before the callback, so that a finish() reached from inside it returns at once.
        finished_ = true;
        if (const auto& onFinished = context_->callbacks().onFinished) onFinished(context_->instanceID());
    }
}

void ImmersivePageController::setContext(ImmersiveViewerContext* context) {
    // While a context is set another one is ignored, as is null. Whichever comes second, the
    // context or componentComplete(), starts setUp().
    if (context_ || !context) return;
    context_ = context;
    Q_EMIT contextChanged();
    if (isComponentComplete()) setUp();
}

void ImmersivePageController::componentComplete() {
    QQuickItem::componentComplete();
    if (context_) setUp();
}

void ImmersivePageController::setUp() {
    // Runs once: a second run would connect the signals again and handle each of them twice.
    if (setUp_) return;
    setUp_ = true;
    ImmersiveViewerContext& context = *context_;
    items_ = context.items();
    index_ = ImmersivePagerIndex::initialIndex(items_, context.initialItemID());
    // In spite of the name these are the window's scene coordinates: fromWindow() maps them into
    // this item with mapRectFromScene().
    openingSourceRectGlobal_ = photoRect(context.openingSourceRect());
    connect(&context, &ImmersiveViewerContext::itemsChanged, this, &ImmersivePageController::itemsChanged);
    bindLoader();
    updatePixelSize();

    // The bridge keeps these actions, so they hold a guarded pointer and do nothing when called
    // after this item is gone.
    const QPointer<ImmersivePageController> self(this);
    context.bridge()->setDismissAction([self] {
        if (self) self->handleDismissAction();
    });
    context.bridge()->setToggleMuteAction([self] {
        if (self) self->toggleMute();
    });

    ImmersiveReturnTargetSearch::Actions actions;
    actions.anyFrameCanExist = [this] {
        return ImmersiveHeroGeometry::anyFrameCanExist(openingSourceRectGlobal_,
                                                          photoFrames(context_->sourceFrames()));
    };
    actions.resolveTarget = [this] { return resolveReturnTarget(); };
    // The order counts: beginReturn() shuts out input, the hero takes the page's place at the
    // frame animateReturn() stored, and only then does the pager hide. animateHeroReturn() needs
    // the hero to be set.
    actions.fly = [this](const PhotoRect& target) {
        resetZoom();
        beginReturn();
        // The picture's rect is relative to the frame around it: from (0, 0) with the same size it
        // fills the frame exactly.
        setHero(Hero{returnStartFrame_, QRectF(0, 0, returnStartFrame_.width(), returnStartFrame_.height()), 0});
        setPager(false, pagerOpacity_);
        animateHeroReturn(fromWindow(target));
    };
    actions.fade = [this] { fadeOut(); };
    actions.requestTarget = [this] {
        if (const auto id = currentItemID(); id && context_->callbacks().onReturnTargetRequested) {
            context_->callbacks().onReturnTargetRequested(context_->instanceID(), *id);
        }
        // The chrome goes even when nobody takes the request.
        context_->bridge()->setChromeVisible(false);
    };
    actions.cancel = [this] { cancelDismiss(restoreDuration, ImmersiveSpringEasing::restoreDamping); };
    returnSearch_.emplace(context.scheduler(), std::move(actions));
    holdPress_.emplace(
        context.scheduler(),
        [this] {
            if (!canHoldVessa()) return;
            // Remembers that this hold did start the motion, so that the end of a hold that was
            // turned away stops nothing.
            vessaHeld_ = true;
            loader_.playVessa();
        },
        [this] {
            if (!vessaHeld_) return;
            vessaHeld_ = false;
            loader_.stopVessa();
        });

    configurePages({});
    context.bridge()->setCurrentIndex(index_);
    context.bridge()->clearMedia();
    beginOpening();
}

const ZorvaneShareItem* ImmersivePageController::currentItem() const {
    // Null for an index outside the list, as with an empty list. The pointer goes stale as soon as
    // items_ is replaced, so it is for use at once and not for keeping.
    if (index_ < 0 || static_cast<std::size_t>(index_) >= items_.size()) return nullptr;
    return &items_[static_cast<std::size_t>(index_)];
}

std::optional<std::string> ImmersivePageController::currentItemID() const {
    const ZorvaneShareItem* item = currentItem();
    return item ? std::optional<std::string>(item->id) : std::nullopt;
}

// ---- Items ----

void ImmersivePageController::itemsChanged() {
    if (!context_) return;
    // A slide under way lands first, so that it lands on the item it was heading for.
    landPaging();
    const std::vector<ZorvaneShareItem>& after = context_->items();
    // Follows the current item from the old list into the new one, so it has to run before items_
    // and index_ are overwritten.
    const ImmersivePagerUpdate update = ImmersivePagerIndex::update(items_, index_, after, context_->initialItemID());
    // Read from the page and not from the list: it is empty as long as the page has shown no item,
    // and then the pages are only configured, without a commit.
    const std::optional<std::string> shownID = currentPage_.itemID();
    items_ = after;
    index_ = update.index;
    // An emptied list leaves the page on screen as it is; currentItem() gives null from here on.
    if (items_.empty()) return;
    // The chrome names the item at the bridge's index: it follows the item wherever it moved.
    if (update.writeCurrentIndex) context_->bridge()->setCurrentIndex(index_);
    // A new current item goes through the same commit as a page turn: old media let go, callbacks
    // called, load scheduled. During a return the commit is left out, as the picture is already on
    // its way.
    if (update.newCurrentItemID && !returning_ && shownID) {
        commitCurrentItem({});
    } else if (update.reconfigurePages) {
        if (shownID && shownID == currentItemID()) {
            // The page on screen keeps its still and player; only its neighbours change.
            configure(previousPage_, index_ > 0 ? &items_[static_cast<std::size_t>(index_ - 1)] : nullptr, {});
            configure(nextPage_,
                      static_cast<std::size_t>(index_ + 1) < items_.size() ? &items_[static_cast<std::size_t>(index_ + 1)]
                                                                           : nullptr,
                      {});
        } else {
            configurePages({});
        }
    }
    // Matters only while the opening still waits for items; openingBegun_ turns it away otherwise.
    beginOpening();
}

// ---- Pages ----

void ImmersivePageController::configurePages(QImage preferredCurrentImage) {
    if (items_.empty()) return;
    const auto at = [this](int position) -> const ZorvaneShareItem* {
        if (position < 0 || static_cast<std::size_t>(position) >= items_.size()) return nullptr;
        return &items_[static_cast<std::size_t>(position)];
    };
    // At the ends of the list the neighbour is null and its page is cleared: at index 0, at(-1)
    // clears previousPage_.
    configure(previousPage_, at(index_ - 1), {});
    configure(currentPage_, at(index_), std::move(preferredCurrentImage));
    configure(nextPage_, at(index_ + 1), {});
    // After a slide the pages have moved on by one item, so the strip goes back by one width in
    // the same turn: the picture that slid in stays where it is on screen.
    setStripOffset(0);
    refreshLoadState();
}

void ImmersivePageController::configure(ImmersiveMediaPage& page, const ZorvaneShareItem* item,
                                           QImage preferredImage) {
    if (!item) {
        page.clear();
        return;
    }
    // A picture at hand goes before the cached preview, so that the one that slid in is not
    // swapped at the commit. show() also takes the page's player away; applyPlayers() hands over
    // the next one.
    page.show(*item, preferredImage.isNull() ? cachedPreviewImage(*item) : std::move(preferredImage));
}

QImage ImmersivePageController::cachedPreviewImage(const ZorvaneShareItem& item) const {
    ShareLibrary* model = context_ ? context_->shareViewModel() : nullptr;
    // Without a library there is no account to look up with; callers take the null image as no
    // picture yet.
    return model ? cachedSharePreviewImage(item, model->authenticatedAccountID()) : QImage();
}

void ImmersivePageController::bindLoader() {
    // The loader's signals do not say which item they are for. The handlers that set the page's
    // media or the bridge's local files therefore ask loaderMatches() first, and what comes for
    // another item than the current one is dropped.
    connect(loader_.exactImage(), &ZorvaneSharePreviewImageSource::currentImageChanged, this,
            [this] { applyStillImage(*loader_.exactImage()); });
    connect(loader_.vessaStill(), &ZorvaneSharePreviewImageSource::currentImageChanged, this,
            [this] { applyStillImage(*loader_.vessaStill()); });
    connect(&loader_, &ImmersiveMediaLoader::videoPlayerChanged, this, &ImmersivePageController::applyPlayers);
    connect(&loader_, &ImmersiveMediaLoader::vessaPlayerChanged, this, &ImmersivePageController::applyPlayers);
    connect(&loader_, &ImmersiveMediaLoader::isVessaPlayingChanged, this, &ImmersivePageController::applyPlayers);
    connect(&loader_, &ImmersiveMediaLoader::localURLChanged, this, [this] {
        if (loaderMatches()) context_->bridge()->setLocalURL(loader_.localURL());
    });
    connect(&loader_, &ImmersiveMediaLoader::vessaResourcesChanged, this, [this] {
        if (loaderMatches()) context_->bridge()->setVessaResources(loader_.vessaResources());
    });
    connect(&loader_, &ImmersiveMediaLoader::videoMutedChanged, this,
            [this] { context_->bridge()->setVideoMuted(loader_.videoMuted()); });
    connect(&loader_, &ImmersiveMediaLoader::isLoadingChanged, this, [this] {
        // The delayed sign is told first, since refreshLoadState() reads it straight after.
        loadSign_.setWaiting(loader_.isLoading());
        refreshLoadState();
    });
    connect(&loadSign_, &DelayedBusySign::shownChanged, this, &ImmersivePageController::refreshLoadState);
    // The failure text decides whether the video is drawn at all, so it goes through
    // applyPlayers(), which for the current item ends in refreshLoadState().
    connect(&loader_, &ImmersiveMediaLoader::failureTextChanged, this, &ImmersivePageController::applyPlayers);
    loadSign_.setSchedule([this](std::chrono::milliseconds delay, std::function<void()> step) {
        if (context_) loadSignStep_ = context_->scheduler().schedule(delay, std::move(step));
    });
    connect(&loader_, &ImmersiveMediaLoader::loadedItemIDChanged, this,
            &ImmersivePageController::refreshLoadState);
    // Busy and failed depend on whether the page has a picture, so a still that arrives during the
    // load can take the sign down without a further signal from the loader.
    connect(&currentPage_, &ImmersiveMediaPage::pictureChanged, this, &ImmersivePageController::refreshLoadState);
    // No change signal has come for the value the loader starts with, so the bridge gets it once
    // by hand.
    context_->bridge()->setVideoMuted(loader_.videoMuted());
}

bool ImmersivePageController::loaderMatches() const {
    const auto id = currentItemID();
    // The test of `id` comes first because two empty IDs compare equal: without a current item an
    // empty loader would otherwise count as a match.
    return id && loader_.loadedItemID() == id;
}

void ImmersivePageController::applyStillImage(const ZorvaneSharePreviewImageSource& source) {
    // A still let go of never clears the page: the preview stays.
    if (!loaderMatches() || !source.hasImage()) return;
    // The exact still comes with its copy fitted to the page.
    const bool exact = &source == loader_.exactImage();
    currentPage_.setStill(source.currentImage(), exact ? loader_.screenStill() : QImage());
}

void ImmersivePageController::updatePixelSize() {
    // Counts as 1 without a window; itemChange() calls again when one arrives or its ratio
    // changes.
    const double ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QSizeF pixels = size() * ratio;
    // 800x600 at a ratio of 1.5 gives 1200x900 device pixels. Loader and pages get the size
    // together, so that the fitted copy and the page's choice between copy and still go by the
    // same measure.
    loader_.setScreenSize(pixels.toSize());
    for (ImmersiveMediaPage* page : {&previousPage_, &currentPage_, &nextPage_}) page->setPixelSize(pixels);
}

void ImmersivePageController::applyPlayers() {
    if (!loaderMatches()) {
        // The loader holds another item or none: only the bridge lets go of its player, and the
        // page is not touched.
        context_->bridge()->setVideoPlayer(nullptr);
        return;
    }
    // A video that cannot be played shows its text, not a black player under a transport at 0:00.
    const bool videoPlays = loader_.failureText().isEmpty();
    if (QMediaPlayer* video = loader_.videoPlayer()) {
        currentPage_.setPlayer(video, videoPlays);
    } else if (QMediaPlayer* vessa = loader_.vessaPlayer()) {
        // The archive's player is attached while it rests, too, but hidden: the still stays in
        // view until the motion plays.
        currentPage_.setPlayer(vessa, loader_.isVessaPlaying());
    } else {
        currentPage_.setPlayer(nullptr, false);
    }
    // The bridge gets only a video's player, and only while there is no failure text; the
    // archive's player stays between loader and page.
    context_->bridge()->setVideoPlayer(videoPlays ? loader_.videoPlayer() : nullptr);
    refreshLoadState();
}

void ImmersivePageController::refreshLoadState() {
    // Until a load has begun, "not loading" does not mean "failed": without loadStarted_ a page
    // that still waits for its load could show the placeholder of a failure.
    if (!loadStarted_ || !loaderMatches()) {
        currentPage_.setLoadState(false, false);
        return;
    }
    // Over nothing the busy sign shows at once; over the preview only once the load lasts.
    const bool nothingShown = !currentPage_.hasPicture() && !currentPage_.showsPlayer();
    const bool loading = loader_.isLoading();
    // With nothing shown, a running load gives busy and an ended one failed. Over a preview busy
    // waits for loadSign_, and failed stays false even when a failure text goes along.
    currentPage_.setLoadState(loading && (nothingShown || loadSign_.shown()), nothingShown && !loading,
                              loader_.failureText());
}

void ImmersivePageController::scheduleMediaLoad(std::chrono::milliseconds delay) {
    // One wait is open at a time. When pages change faster than the delay, only the item the
    // paging stops on is loaded.
    mediaLoadTask_.cancel();
    const std::optional<std::string> captured = currentItemID();
    if (!captured || !context_) return;
    mediaLoadTask_ = context_->scheduler().schedule(delay, [this, captured] {
        // A page change, a drag or the return within the wait: the load would be for nothing.
        if (returning_ || currentItemID() != captured || !context_) return;
        ShareLibrary* model = context_->shareViewModel();
        const ZorvaneShareItem* item = currentItem();
        if (!model || !item) return;
        // Set before load(), so that signals sent from within it already find the load begun; the
        // refresh after it covers a load() that sends none.
        loadStarted_ = true;
        loader_.load(*item, *model, false);
        refreshLoadState();
    });
}

void ImmersivePageController::resetZoom() {
    // currentPage_ serves the next item as well, so a settling zoom left running would write the
    // old item's transform onto it.
    stopWithoutFinishing(zoomAnimator_);
    pinching_ = false;
    zoom_.reset();
    setPageTransform({});
}

void ImmersivePageController::setPageTransform(const ImmersivePageTransform& transform) {
    currentPage_.setTransform(transform);
}

// ---- Paging ----

void ImmersivePageController::page(int direction) {
    if (!setUp_ || !openingCompleted_ || returning_) return;
    // Still sliding: it lands now, and the next slide starts from there.
    landPaging();
    // Landing commits an item and calls the layer's callbacks, and one of them may have begun the
    // return.
    if (returning_) return;
    // Asked after the landing, which may have moved index_; without a page in that direction
    // nothing slides.
    const std::optional<int> target = ImmersivePagerIndex::pageTarget(index_, direction, items_.size());
    if (!target) return;
    const double w = std::max(width(), 1.0);
    // Forward moves the strip to the left: at a width of 800 the next page stands in view at -800,
    // the previous one at 800.
    const double offset = direction > 0 ? -w : w;
    // Target and picture are members because landPaging() has to finish a slide it cuts short with
    // the same two values.
    pagingTarget_ = *target;
    pagingImage_ = (direction > 0 ? nextPage_ : previousPage_).stillImage();
    // Starts from the present offset, so a slide after a drag goes on from where the drag let go:
    // from -300 towards -800 it stands at -550 for p = 0.5.
    const double start = stripOffset_;
    pagingAnimator_ = animate(
        pagingDuration, ImmersiveSpringEasing::curve(ImmersiveSpringEasing::pagingDamping),
        [this, start, offset](double p) { setStripOffset(lerp(start, offset, p)); },
        [this] { finishPaging(pagingTarget_, pagingImage_); });
}

void ImmersivePageController::landPaging() {
    if (!pagingAnimator_) return;
    stopWithoutFinishing(pagingAnimator_);
    // endHorizontalDrag() marks a snap-back by making the present index the target; a different
    // target means a slide to another item.
    if (pagingTarget_ != index_) {
        finishPaging(pagingTarget_, pagingImage_);
        return;
    }
    // A snap-back: in place at once, and the item it let go of loads again.
    setStripOffset(0);
    scheduleMediaLoad(ImmersiveMediaLoadDelay::afterSnapBack);
}

void ImmersivePageController::finishPaging(int newIndex, QImage image) {
    pagingAnimator_ = nullptr;
    if (returning_ || newIndex < 0 || static_cast<std::size_t>(newIndex) >= items_.size()) return;
    index_ = newIndex;
    // candidateReturnRect() passes this on: after paging, the cell the viewer opened from need not
    // be the cell of the item shown.
    didPageDuringTransition_ = true;
    commitCurrentItem(std::move(image));
}

// Makes the item at index_ the current one; the index must be valid by now, as it is used
// unchecked. The old item's zoom and media go before the pages take their new items, and the new
// item's load is only scheduled.
void ImmersivePageController::commitCurrentItem(QImage image) {
    // Once the page and the loader let go of it, this may be the last of a full-size picture.
    QImage outgoing = currentPage_.stillImage();
    returnTarget_ = {};
    loadStarted_ = false;
    context_->bridge()->setCurrentIndex(index_);
    // A copy, since a callback that changes the context's items replaces items_ while the ID is
    // still in use.
    const std::string id = items_[static_cast<std::size_t>(index_)].id;
    const ImmersiveViewerContext::Callbacks& callbacks = context_->callbacks();
    if (callbacks.onCurrentItemChanged) callbacks.onCurrentItemChanged(context_->instanceID(), id);
    if (callbacks.onPageChanged) callbacks.onPageChanged(id);
    resetZoom();
    loader_.reset();
    context_->bridge()->clearMedia();
    configurePages(std::move(image));
    loader_.releaseElsewhere(std::move(outgoing));
    // Before the opening lands, its end loads the item.
    if (openingCompleted_) scheduleMediaLoad(ImmersiveMediaLoadDelay::afterPageChange);
}

// ---- Opening ----

void ImmersivePageController::beginOpening() {
    // Waits for its window, a size and items: each arrives with a signal that calls here again.
    if (!setUp_ || openingBegun_ || returning_ || !window() || items_.empty() || width() <= 0 || height() <= 0) return;
    // Set before the calls below, so that a later change of size, window or items cannot start a
    // second opening.
    openingBegun_ = true;
    takeFocus();
    configurePages({});
    // Without a usable cell, or further down without a picture, there is nothing to fly and the
    // page simply appears.
    if (!ImmersiveHeroGeometry::isUsable(openingSourceRectGlobal_)) {
        openWithoutFlight();
        return;
    }
    const QRectF source = fromWindow(openingSourceRectGlobal_);
    QImage picture = currentPage_.stillImage();
    if (picture.isNull() && currentItem()) picture = cachedPreviewImage(*currentItem());
    if (picture.isNull()) {
        openWithoutFlight();
        return;
    }
    // The page gets the picture that flies, so that the change from hero to pager at the landing
    // shows the same image.
    currentPage_.setStill(picture);
    setPager(false, pagerOpacity_);
    setBackgroundOpacity(0);
    heroPicture_.setImage(picture);
    const PhotoRect imageFrame =
        ImmersiveHeroGeometry::openingImageFrame(photoSize(picture.size()), photoRect(source));
    // The flight starts on the cell itself: the outer frame is the cell, the inner one places the
    // picture in it, and both are animated together. The shadow fades from 0.18 to 0 on the way.
    setHero(Hero{source, qRect(imageFrame), 0.18});
    animateOpening();
}

// Leaves the viewer in the state the landing of animateOpening() leaves it in, only at once and
// with a load delay of its own.
void ImmersivePageController::openWithoutFlight() {
    setBackgroundOpacity(1);
    setPager(true, 1);
    setPhase(true, returning_);
    context_->bridge()->setChromeVisible(true);
    scheduleMediaLoad(ImmersiveMediaLoadDelay::withoutFlight);
}

void ImmersivePageController::animateOpening() {
    if (!hero_) return;
    // Frame and backdrop start from what is on screen now, so the same code serves the first
    // flight and one that goes on after a cancelled pull.
    const Hero start = *hero_;
    const double startBackground = backgroundOpacity_;
    const PhotoRect target = ImmersiveHeroGeometry::openingTarget(photoSize(heroPicture_.currentImage().size()),
                                                                     PhotoRect{0, 0, width(), height()});
    const QRectF targetFrame = qRect(target);
    const QRectF targetImage(0, 0, target.width, target.height);
    stopWithoutFinishing(heroAnimator_);
    heroAnimator_ = animate(
        heroDuration, ImmersiveSpringEasing::curve(ImmersiveSpringEasing::heroDamping),
        [this, start, startBackground, targetFrame, targetImage](double p) {
            setBackgroundOpacity(lerp(startBackground, 1.0, p));
            setHero(Hero{lerp(start.frame, targetFrame, p), lerp(start.imageFrame, targetImage, p),
                         lerp(start.shadowOpacity, 0.0, p)});
        },
        [this] {
            heroAnimator_ = nullptr;
            if (returning_) return;
            // The flying picture goes and the pager comes in the same turn, so that no frame is
            // drawn with neither of them.
            setHero(std::nullopt);
            interruptedHeroBaseState_.reset();
            setPager(true, 1);
            setStripOffset(0);
            setPhase(true, false);
            context_->bridge()->setChromeVisible(true);
            scheduleMediaLoad(ImmersiveMediaLoadDelay::afterOpeningFlight);
        });
}

bool ImmersivePageController::freezeInterruptedOpening() {
    // Holds only between the start of the flight and its landing. Callers go on with a pull or a
    // return only when this gives true.
    if (openingCompleted_ || returning_ || !hero_) return false;
    // What is on screen is what the animation last set.
    stopWithoutFinishing(heroAnimator_);
    // The place a cancelled pull springs back to; its backdrop level is also where the dimming of
    // the pull starts.
    interruptedHeroBaseState_ = HeroState{hero_->frame, hero_->imageFrame, backgroundOpacity_};
    context_->bridge()->setChromeVisible(false);
    setPager(false, pagerOpacity_);
    return true;
}

void ImmersivePageController::returnFromInterruptedOpening() {
    if (returning_ || !hero_ || !heroPicture_.hasImage()) return;
    // The opening cell is known: the grid is not asked and nothing is retried.
    const std::optional<PhotoRect> target = resolveReturnTarget();
    // Without a target the picture flies back to the rect it came from. The result is in this
    // item's coordinates, as animateHeroReturn() expects.
    const QRectF frame = fromWindow(target.value_or(openingSourceRectGlobal_));
    beginReturn();
    animateHeroReturn(frame);
}

// ---- Return ----

void ImmersivePageController::handleDismissAction() {
    if (!setUp_ || returning_ || items_.empty()) return;
    // Without a hero there is no flight to turn round, so even an unfinished opening goes the
    // ordinary way.
    if (openingCompleted_ || !hero_) {
        dismissToGrid();
        return;
    }
    if (freezeInterruptedOpening()) returnFromInterruptedOpening();
}

void ImmersivePageController::dismissToGrid() {
    if (returning_) return;
    resetZoom();
    QImage picture = currentPage_.shownImage();
    if (picture.isNull() && currentItem()) picture = cachedPreviewImage(*currentItem());
    if (picture.isNull()) {
        // With no picture there is nothing to fly. beginReturn() still runs before finish(), so
        // that the layer hears of the start of the return and then of its end.
        beginReturn();
        loader_.reset();
        context_->bridge()->clearMedia();
        stopWithoutFinishing(heroAnimator_);
        setHero(std::nullopt);
        finish();
        return;
    }
    // Measured by the still even when its smaller copy is what flies; empty when the page has no
    // picture and a cached preview flies in its place.
    const std::optional<PhotoSize> still =
        currentPage_.hasPicture() ? std::optional<PhotoSize>(photoSize(currentPage_.stillImage().size())) : std::nullopt;
    PhotoRect start = ImmersiveHeroGeometry::returnStartFrame(still, {width(), height()}, zoom_.transform());
    // A strip that is out of place takes the frame along: at an offset of -120 the flight starts
    // 120 further left.
    start.x += stripOffset_;
    heroPicture_.setImage(picture);
    animateReturn(qRect(start));
}

std::optional<PhotoRect> ImmersivePageController::candidateReturnRect() const {
    const std::optional<std::string> id = currentItemID();
    if (!id || !context_) return std::nullopt;
    return ImmersiveHeroGeometry::candidateReturnRect(didPageDuringTransition_, *id, context_->initialItemID(),
                                                         openingSourceRectGlobal_,
                                                         photoFrames(context_->sourceFrames()));
}

std::optional<PhotoRect> ImmersivePageController::resolveReturnTarget() {
    // returnTarget_ may carry an earlier answer, so a new item, a new pull and a cancelled pull
    // each start it afresh.
    return returnTarget_.resolve(candidateReturnRect());
}

// Does not move anything itself: it stores the start frame and starts the search, whose actions
// fly, fade, ask for a target or cancel. returning_ stays false until flying or fading reaches
// beginReturn().
void ImmersivePageController::animateReturn(const QRectF& startFrame) {
    if (returning_) return;
    returnStartFrame_ = startFrame;
    returnSearch_->start();
}

void ImmersivePageController::beginReturn() {
    // Nothing sets returning_ back to false, so the rest runs once and onReturnStarted goes out at
    // most once. The phase changes first, so that whatever the calls below set off already finds
    // the viewer returning.
    if (returning_) return;
    setPhase(openingCompleted_, true);
    context_->bridge()->setChromeVisible(false);
    mediaLoadTask_.cancel();
    loader_.stopVessa();
    // A slide is dropped where it stands and not landed: a commit now would change the item that
    // is on its way back.
    stopWithoutFinishing(pagingAnimator_);
    if (const auto id = currentItemID(); id && context_->callbacks().onReturnStarted) {
        context_->callbacks().onReturnStarted(context_->instanceID(), *id);
    }
}

void ImmersivePageController::animateHeroReturn(const QRectF& target) {
    // The caller has to set the hero first; no animation starts without one.
    if (!hero_) return;
    const Hero start = *hero_;
    const double startBackground = backgroundOpacity_;
    const QRectF imageEnd = qRect(ImmersiveHeroGeometry::returnImageEndFrame(
        photoSize(heroPicture_.currentImage().size()), photoRect(target)));
    stopWithoutFinishing(heroAnimator_);
    heroAnimator_ = animate(
        heroDuration, ImmersiveSpringEasing::curve(ImmersiveSpringEasing::heroDamping),
        [this, start, startBackground, target, imageEnd](double p) {
            setBackgroundOpacity(lerp(startBackground, 0.0, p));
            setHero(Hero{lerp(start.frame, target, p), lerp(start.imageFrame, imageEnd, p),
                         lerp(start.shadowOpacity, 0.2, p)});
        },
        [this] {
            heroAnimator_ = nullptr;
            setHero(std::nullopt);
            loader_.reset();
            context_->bridge()->clearMedia();
            finish();
        });
}

void ImmersivePageController::fadeOut() {
    resetZoom();
    beginReturn();
    const double startBackground = backgroundOpacity_;
    const double startPager = pagerOpacity_;
    // Kept in heroAnimator_ like a flight, so that the destructor and the loss of the window stop
    // the fade as well.
    heroAnimator_ = animate(
        fadeDuration, QEasingCurve(QEasingCurve::OutCubic),
        [this, startBackground, startPager](double p) {
            setBackgroundOpacity(lerp(startBackground, 0.0, p));
            setPager(pagerVisible_, lerp(startPager, 0.0, p));
        },
        [this] {
            heroAnimator_ = nullptr;
            loader_.reset();
            context_->bridge()->clearMedia();
            setHero(std::nullopt);
            finish();
        });
}

void ImmersivePageController::cancelDismiss(std::chrono::milliseconds duration, double damping) {
    // No dismissal: the page and the backdrop spring back and the viewer is open as it was.
    const double startBackground = backgroundOpacity_;
    // Starts from what the page shows now, which serves both a pull that was let go and a return
    // the search gave up.
    const ImmersivePageTransform startTransform = currentPage_.transform();
    stopWithoutFinishing(restoreAnimator_);
    restoreAnimator_ = animate(
        duration, ImmersiveSpringEasing::curve(damping),
        [this, startBackground, startTransform](double p) {
            setPageTransform(lerp(startTransform, ImmersivePageTransform{}, p));
            setBackgroundOpacity(lerp(startBackground, 1.0, p));
        },
        [this] {
            restoreAnimator_ = nullptr;
            setPageTransform({});
            verticalDismissActive_ = false;
            // Takes back what beginVerticalDismiss() did; the neighbours stay hidden until the
            // page is in its place again.
            previousPage_.setAlpha(1);
            nextPage_.setAlpha(1);
            context_->bridge()->setChromeVisible(true);
            // The pull cancelled a load that was still waiting, so it is asked for again.
            scheduleMediaLoad(ImmersiveMediaLoadDelay::afterCancelledDismiss);
        });
}

// Goes in two steps: the pulled picture first springs back to where the flight was frozen, and
// then animateOpening() takes it on to its landing.
void ImmersivePageController::cancelInterruptedPull() {
    if (!hero_ || !interruptedHeroBaseState_) return;
    const Hero start = *hero_;
    const HeroState base = *interruptedHeroBaseState_;
    const double startBackground = backgroundOpacity_;
    stopWithoutFinishing(heroAnimator_);
    heroAnimator_ = animate(
        cancelledPullDuration, ImmersiveSpringEasing::curve(ImmersiveSpringEasing::cancelDamping),
        [this, start, base, startBackground](double p) {
            setBackgroundOpacity(lerp(startBackground, base.backgroundAlpha, p));
            setHero(Hero{lerp(start.frame, base.containerFrame, p), lerp(start.imageFrame, base.imageFrame, p),
                         start.shadowOpacity});
        },
        [this] {
            heroAnimator_ = nullptr;
            // Wherever it stopped, the flight goes on from there.
            if (!hero_ || !heroPicture_.hasImage() || returning_) return;
            interruptedHeroBaseState_.reset();
            animateOpening();
        });
}

void ImmersivePageController::finish() {
    // Several paths end here, and finished_ lets onFinished go out once. The focus goes back
    // before that call, while this item and its window are still there.
    if (finished_) return;
    finished_ = true;
    mediaLoadTask_.cancel();
    giveFocusBack();
    // Last: the layer may drop the viewer in its handler.
    if (context_ && context_->callbacks().onFinished) context_->callbacks().onFinished(context_->instanceID());
}

bool ImmersivePageController::togglePlayback() {
    QMediaPlayer* video = loader_.videoPlayer();
    // False tells keyPressEvent() that Space was not used for a video, so that it can begin a hold
    // instead.
    if (!video || !loaderMatches() || !openingCompleted_ || returning_) return false;
    if (video->playbackState() == QMediaPlayer::PlayingState) video->pause();
    else video->play();
    return true;
}

void ImmersivePageController::toggleMute() {
    if (!loader_.videoPlayer()) return;
    loader_.setVideoMuted(!loader_.videoMuted());
    if (context_) context_->bridge()->setVideoMuted(loader_.videoMuted());
}

// ---- Drags ----

void ImmersivePageController::panBegan(PanSource source) {
    // Names the input that owns the drag: mouse moves and releases act only on a mouse drag,
    // scroll updates and ends only on a swipe.
    panSource_ = source;
    panTranslation_ = {};
    // A slide under way lands where it was heading, as a key press lands it.
    landPaging();
    metadataPull_.begin();
    // At rest the axis stays open until the movement shows it; a zoomed picture is moved from the
    // first change on.
    panAxis_ = ImmersivePanRules::axisAtBegin(zoom_.scale());
    if (panAxis_ == ImmersivePanAxis::zoomPan) {
        stopWithoutFinishing(zoomAnimator_);
        zoom_.panBegan();
    }
}

void ImmersivePageController::panChanged(PhotoPoint t, PhotoPoint v) {
    // Kept for the ends that bring no position of their own, a lost grab and the end of a swipe,
    // and as the sum onto which a swipe adds its next delta.
    panTranslation_ = t;
    switch (panAxis_) {
        case ImmersivePanAxis::undecided: decideAxis(t, v); break;
        case ImmersivePanAxis::horizontal: updateHorizontalDrag(t.x); break;
        case ImmersivePanAxis::vertical: updateVerticalDrag(t); break;
        case ImmersivePanAxis::metadata: updateMetadataPull(t, v); break;
        case ImmersivePanAxis::zoomPan:
            zoom_.panChanged(t, viewSize());
            applyZoomTransform(false);
            break;
    }
}

void ImmersivePageController::panEnded(PhotoPoint t, PhotoPoint v) {
    // Taken over and reset before the end handlers run: they may page, commit or begin the return,
    // and should find no drag under way.
    const ImmersivePanAxis axis = panAxis_;
    panAxis_ = ImmersivePanAxis::undecided;
    panSource_ = PanSource::none;
    switch (axis) {
        case ImmersivePanAxis::undecided: break;
        case ImmersivePanAxis::horizontal: endHorizontalDrag(t.x, v.x); break;
        case ImmersivePanAxis::vertical: endVerticalDrag(t, v); break;
        // The last movement may be the one that fires the pull, so it is judged once more; fired()
        // keeps a pull that has already acted from acting twice.
        case ImmersivePanAxis::metadata: updateMetadataPull(t, v); break;
        case ImmersivePanAxis::zoomPan:
            zoom_.panEnded(viewSize());
            applyZoomTransform(true);
            break;
    }
}

void ImmersivePageController::decideAxis(PhotoPoint t, PhotoPoint v) {
    ImmersivePanAxis axis = ImmersivePanRules::decideAxis(t, openingCompleted_);
    // A touchpad swipe only pages: pulling the viewer down or up is the mouse's.
    if (panSource_ == PanSource::swipe && axis != ImmersivePanAxis::horizontal) return;
    switch (axis) {
        case ImmersivePanAxis::undecided:
        case ImmersivePanAxis::zoomPan: return;
        case ImmersivePanAxis::vertical:
            // On an open page the pull moves the page; before the landing it takes hold of the
            // flying picture instead. If there is none to freeze, the drag stays undecided.
            if (openingCompleted_) {
                beginVerticalDismiss();
            } else if (freezeInterruptedOpening()) {
                // A copy of the frozen hero: updateVerticalDrag() works out each position from it
                // and the whole translation, so that small moves do not add up their rounding or
                // their scale.
                pulledHero_ = hero_;
            } else {
                return;
            }
            mediaLoadTask_.cancel();
            break;
        case ImmersivePanAxis::horizontal:
            mediaLoadTask_.cancel();
            loader_.reset();
            loadStarted_ = false;
            context_->bridge()->clearMedia();
            break;
        case ImmersivePanAxis::metadata: break;
    }
    // Whatever the drag now drives, it is no hold.
    if (holdPress_) holdPress_->cancel();
    panAxis_ = axis;
    // The same movement is handled again under its new axis, so that the drag does not lose its
    // first step. panAxis_ must be set before, or the call would come straight back here.
    panChanged(t, v);
}

void ImmersivePageController::beginVerticalDismiss() {
    returnTarget_ = {};
    // The layer is asked for the cell while the pull is still under way, so that the frame may be
    // known by the time of the release.
    if (!candidateReturnRect()) {
        if (const auto id = currentItemID(); id && context_->callbacks().onReturnTargetRequested) {
            context_->callbacks().onReturnTargetRequested(context_->instanceID(), *id);
        }
    }
    verticalDismissActive_ = true;
    // A spring-back left over from the last pull would write the page's transform and the backdrop
    // against the drag.
    stopWithoutFinishing(restoreAnimator_);
    // The pulled page shrinks, and its neighbours would come into view beside it.
    previousPage_.setAlpha(0);
    nextPage_.setAlpha(0);
    setStripOffset(0);
    loader_.stopVessa();
    context_->bridge()->setChromeVisible(false);
}

void ImmersivePageController::updateVerticalDrag(PhotoPoint t) {
    const bool movesFrozenOpening = hero_ && interruptedHeroBaseState_ && pulledHero_ && !openingCompleted_;
    // The dimming starts from the level the backdrop had: 1 on an open page, but 0.6 if the
    // opening was frozen at 0.6. Starting from 1 there would make it jump.
    const double base = interruptedHeroBaseState_ ? interruptedHeroBaseState_->backgroundAlpha : 1.0;
    const ImmersivePullDown pull = ImmersivePullDown::follow(t, height(), base);
    setBackgroundOpacity(pull.backgroundAlpha);
    const ImmersivePageTransform transform{pull.scale, pull.translation};
    if (!movesFrozenOpening) {
        setPageTransform(transform);
        return;
    }
    // The flying picture shrinks about its own centre, and its picture inside with it.
    const QRectF frame = pulledHero_->frame;
    const QSizeF size = frame.size() * pull.scale;
    const QPointF centre = frame.center() + QPointF(pull.translation.x, pull.translation.y);
    const QRectF image = pulledHero_->imageFrame;
    // A 400x300 frame centred on (200, 150), at scale 0.8 and moved by (10, 50), becomes 320x240
    // centred on (210, 200), so its corner is (50, 80). The inner rect only scales, as it is
    // relative to the frame: -40 becomes -32.
    setHero(Hero{QRectF(centre - QPointF(size.width() / 2, size.height() / 2), size),
                 QRectF(image.topLeft() * pull.scale, image.size() * pull.scale), pulledHero_->shadowOpacity});
}

void ImmersivePageController::endVerticalDrag(PhotoPoint t, PhotoPoint v) {
    const bool duringOpening = !openingCompleted_ && hero_;
    pulledHero_.reset();
    if (ImmersivePullDown::dismisses(t, v, height())) {
        if (duringOpening) {
            returnFromInterruptedOpening();
            return;
        }
        QImage picture = currentPage_.shownImage();
        if (picture.isNull() && currentItem()) picture = cachedPreviewImage(*currentItem());
        if (picture.isNull()) {
            dismissToGrid();
            return;
        }
        // The flight starts where the pulled picture is seen.
        const std::optional<PhotoSize> still =
            currentPage_.hasPicture() ? std::optional<PhotoSize>(photoSize(currentPage_.stillImage().size()))
                                      : std::nullopt;
        // Unlike dismissToGrid() this does not reset the zoom first: the page's pulled transform
        // goes into the start frame.
        PhotoRect start = ImmersiveHeroGeometry::returnStartFrame(still, viewSize(), currentPage_.transform());
        start.x += stripOffset_;
        heroPicture_.setImage(picture);
        animateReturn(qRect(start));
        return;
    }
    returnTarget_ = {};
    if (duringOpening) {
        cancelInterruptedPull();
        return;
    }
    if (!openingCompleted_) return;
    cancelDismiss(cancelledPullDuration, ImmersiveSpringEasing::cancelDamping);
}

void ImmersivePageController::updateHorizontalDrag(double tx) {
    if (!openingCompleted_) return;
    setStripOffset(ImmersivePaging::dragOffset(tx, index_, items_.size()));
}

void ImmersivePageController::endHorizontalDrag(double tx, double vx) {
    if (!openingCompleted_) return;
    switch (ImmersivePaging::release(tx, vx, width(), index_, items_.size())) {
        case ImmersivePagingRelease::next: page(1); return;
        case ImmersivePagingRelease::previous: page(-1); return;
        case ImmersivePagingRelease::snapBack: break;
    }
    const double start = stripOffset_;
    pagingTarget_ = index_;
    pagingAnimator_ = animate(
        snapBackDuration, ImmersiveSpringEasing::curve(ImmersiveSpringEasing::snapBackDamping),
        [this, start](double p) { setStripOffset(lerp(start, 0.0, p)); },
        [this] {
            pagingAnimator_ = nullptr;
            // The drag let go of the item's media: the same item loads again.
            scheduleMediaLoad(ImmersiveMediaLoadDelay::afterSnapBack);
        });
}

void ImmersivePageController::updateMetadataPull(PhotoPoint t, PhotoPoint v) {
    // One drag asks for the metadata at most once; begin() in panBegan() opens the next chance.
    if (metadataPull_.fired()) return;
    if (!metadataPull_.update(t, v, height())) return;
    const ZorvaneShareItem* item = currentItem();
    if (item && context_->callbacks().onShowMetadata) {
        // Taken from the bridge, which clearMedia() empties at each commit and the loader fills
        // again, so they may not be there yet.
        context_->callbacks().onShowMetadata(*item, context_->bridge()->localURL(),
                                             context_->bridge()->vessaResources());
    }
}

// ---- Zoom ----

bool ImmersivePageController::canPinch() const {
    const ZorvaneShareItem* item = currentItem();
    const bool stillOrArchive = item && (item->isImage() || ImmersiveLoadPlan::isVessaArchive(*item));
    return ImmersiveZoom::canPinch(openingCompleted_, returning_, stillOrArchive, currentPage_.hasPicture());
}

void ImmersivePageController::pinchBegan(QPointF at) {
    if (!canPinch()) return;
    landPaging();
    stopWithoutFinishing(zoomAnimator_);
    pinching_ = true;
    pinchFactor_ = 1;
    // The zoom reckons from the page's centre: in an 800x600 page a pinch at (500, 200) is passed
    // on as (100, -100).
    zoom_.pinchBegan(photoPoint(at - QPointF(width() / 2, height() / 2)));
}

void ImmersivePageController::pinchChanged(double factor) {
    // Asked again on each change, because a return can begin in the middle of a pinch.
    if (!pinching_ || !canPinch()) return;
    zoom_.pinchChanged(factor, viewSize());
    applyZoomTransform(false);
}

void ImmersivePageController::pinchEnded() {
    if (!pinching_) return;
    // Cleared before the second test, so that a pinch the return cut off does not stay open.
    pinching_ = false;
    if (!canPinch()) return;
    zoom_.pinchEnded(viewSize());
    applyZoomTransform(true);
}

void ImmersivePageController::zoomStep(double factor, QPointF at) {
    if (!canPinch()) return;
    // A notch during a drag of the picture: the drag goes on from the new zoom.
    stopWithoutFinishing(zoomAnimator_);
    // The answer decides whether the picture glides to the new zoom or is set there at once. A
    // drag under way is begun again below, from the stepped zoom.
    const bool whole = zoom_.step(factor, photoPoint(at - QPointF(width() / 2, height() / 2)), viewSize());
    if (panAxis_ == ImmersivePanAxis::zoomPan) zoom_.panBegan();
    applyZoomTransform(whole);
}

void ImmersivePageController::applyZoomTransform(bool animated) {
    stopWithoutFinishing(zoomAnimator_);
    const ImmersivePageTransform target = zoom_.transform();
    if (!animated) {
        setPageTransform(target);
        return;
    }
    // Taken from the page and not from zoom_: when a settle was cut short, the page stands between
    // two targets.
    const ImmersivePageTransform start = currentPage_.transform();
    zoomAnimator_ = animate(
        zoomSettleDuration, QEasingCurve(QEasingCurve::OutCubic),
        [this, start, target](double p) { setPageTransform(lerp(start, target, p)); },
        [this, target] {
            zoomAnimator_ = nullptr;
            // Set once more as it is, since from + (to - from) can miss the target by a rounding
            // error.
            setPageTransform(target);
        });
}

// ---- Holding on an archive ----

bool ImmersivePageController::canHoldVessa() const {
    const ZorvaneShareItem* item = currentItem();
    // The loader must already hold this very item: a hold within the wait after a page change is
    // turned away.
    return item && openingCompleted_ && !returning_ && ImmersiveLoadPlan::isVessaArchive(*item) &&
           loader_.loadedItemID() == item->id;
}

// ---- Pointer events ----

void ImmersivePageController::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !setUp_) {
        event->ignore();
        return;
    }
    // Accepted even when no drag begins, so that the press does not go on to items behind the
    // viewer.
    event->accept();
    pointer_ = event->position();
    if (returning_ || items_.empty() || panSource_ == PanSource::swipe) return;
    panStart_ = event->position();
    panVelocity_.begin(static_cast<std::int64_t>(event->timestamp()), {});
    panBegan(PanSource::mouse);
    if (holdPress_) holdPress_->press(photoPoint(event->position()));
}

void ImmersivePageController::mouseMoveEvent(QMouseEvent* event) {
    pointer_ = event->position();
    if (panSource_ != PanSource::mouse) return;
    // Measured from the press, not from the last move: the drag handlers expect the whole
    // translation.
    const PhotoPoint t = photoPoint(event->position() - panStart_);
    const auto time = static_cast<std::int64_t>(event->timestamp());
    panVelocity_.add(time, t);
    if (holdPress_) {
        // A hold under way keeps the drag from acting, as a long press excludes the pan.
        if (holdPress_->holding()) return;
        holdPress_->moved(photoPoint(event->position()));
        // A zoomed picture moves from the first move on: beyond the dead zone it is no hold.
        if (panAxis_ == ImmersivePanAxis::zoomPan &&
            std::max(std::abs(t.x), std::abs(t.y)) > ImmersivePanRules::deadZone) {
            holdPress_->cancel();
        }
    }
    if (returning_) return;
    panChanged(t, panVelocity_.velocity(time));
}

void ImmersivePageController::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    if (holdPress_) holdPress_->released();
    if (panSource_ != PanSource::mouse) return;
    const PhotoPoint t = photoPoint(event->position() - panStart_);
    const auto time = static_cast<std::int64_t>(event->timestamp());
    panVelocity_.add(time, t);
    // The return began while the button was down: the drag is only forgotten, since its release
    // rule could page or dismiss.
    if (returning_) {
        panSource_ = PanSource::none;
        panAxis_ = ImmersivePanAxis::undecided;
        return;
    }
    panEnded(t, panVelocity_.velocity(time));
}

void ImmersivePageController::mouseUngrabEvent() {
    // Someone else took the pointer: the drag ends where it was, with no speed.
    if (holdPress_) holdPress_->cancel();
    if (panSource_ != PanSource::mouse) return;
    if (returning_) {
        panSource_ = PanSource::none;
        panAxis_ = ImmersivePanAxis::undecided;
        return;
    }
    panEnded(panTranslation_, {});
}

void ImmersivePageController::hoverMoveEvent(QHoverEvent* event) {
    // Moves without a button come here and not to mouseMoveEvent(); the zoom keys take this point
    // as their anchor.
    pointer_ = event->position();
    QQuickItem::hoverMoveEvent(event);
}

void ImmersivePageController::wheelEvent(QWheelEvent* event) {
    pointer_ = event->position();
    if (!setUp_) {
        event->ignore();
        return;
    }
    if (event->modifiers() & Qt::ControlModifier) {
        // One notch (120) zooms by one step; a touchpad's finer deltas by the matching share of it.
        const int delta = event->angleDelta().y() != 0 ? event->angleDelta().y() : event->pixelDelta().y();
        // A delta of 120 gives stepFactor, 30 its fourth root and -120 its inverse, so equal turns
        // up and down cancel out.
        if (delta != 0) zoomStep(std::pow(ImmersiveZoom::stepFactor, delta / 120.0), event->position());
        event->accept();
        return;
    }
    const auto time = static_cast<std::int64_t>(event->timestamp());
    // Pixel deltas are used when the device sends them; angle deltas count eighths of a degree, so
    // 120 becomes 15.
    const QPointF delta = !event->pixelDelta().isNull() ? QPointF(event->pixelDelta())
                                                          : QPointF(event->angleDelta()) / 8.0;
    switch (event->phase()) {
        case Qt::ScrollBegin:
            // A swipe cannot begin during another drag. Its updates are then dropped as well, as
            // panSource_ is not `swipe`.
            if (panSource_ == PanSource::none && !returning_ && !items_.empty()) {
                panVelocity_.begin(time, {});
                panBegan(PanSource::swipe);
            }
            break;
        case Qt::ScrollUpdate:
            if (panSource_ == PanSource::swipe) {
                // The content follows the fingers: the deltas are the fingers' movement.
                const PhotoPoint t{panTranslation_.x + delta.x(), panTranslation_.y + delta.y()};
                panVelocity_.add(time, t);
                panChanged(t, panVelocity_.velocity(time));
            }
            break;
        case Qt::ScrollEnd:
            if (panSource_ == PanSource::swipe) panEnded(panTranslation_, panVelocity_.velocity(time));
            break;
        case Qt::ScrollMomentum:
            // The swipe was released: its speed is already spent on the release rule.
            break;
        case Qt::NoScrollPhase:
            // A mouse wheel does not page.
            event->ignore();
            return;
    }
    event->accept();
}

bool ImmersivePageController::event(QEvent* event) {
    if (event->type() != QEvent::NativeGesture) return QQuickItem::event(event);
    auto* gesture = static_cast<QNativeGestureEvent*>(event);
    switch (gesture->gestureType()) {
        case Qt::BeginNativeGesture: break;
        case Qt::ZoomNativeGesture:
            // Each event carries the change since the last one.
            if (!pinching_) {
                // Begun by the first zoom event and not by the begin event, so a gesture of
                // another kind leaves slide and zoom alone. If it is turned away, the next event
                // tries again, and a pinch that does begin sets pinchFactor_ to 1.
                pinchBegan(gesture->position());
            }
            // Multiplied up to the factor since the pinch began, which pinchChanged() takes: three
            // events of 0.1 give 1.1 * 1.1 * 1.1 = 1.331.
            pinchFactor_ *= 1 + gesture->value();
            pinchChanged(pinchFactor_);
            break;
        case Qt::EndNativeGesture: pinchEnded(); break;
        default: event->ignore(); return false;
    }
    event->accept();
    return true;
}

// ---- Window, focus and keys ----

void ImmersivePageController::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    if (change == ItemDevicePixelRatioHasChanged) updatePixelSize();
    if (change != ItemSceneChange) return;
    if (value.window) {
        updatePixelSize();
        beginOpening();
        return;
    }
    // Out of every window: nothing may go on loading or moving for a viewer no one sees. The finish
    // is the layer's business.
    mediaLoadTask_.cancel();
    stopWithoutFinishing(pagingAnimator_);
    stopWithoutFinishing(heroAnimator_);
    loader_.reset();
}

void ImmersivePageController::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // A change of position alone alters neither the pixel size nor the condition the opening waits
    // for.
    if (newGeometry.size() == oldGeometry.size()) return;
    updatePixelSize();
    beginOpening();
}

void ImmersivePageController::takeFocus() {
    if (!window() || hasActiveFocus()) return;
    // Noted before the focus moves here; when this item already has it, nothing is noted and
    // nothing is given back.
    focusBefore_ = window()->activeFocusItem();
    forceActiveFocus(Qt::OtherFocusReason);
}

void ImmersivePageController::giveFocusBack() {
    // Only to an item that still exists and is in the same window as this one.
    if (focusBefore_ && focusBefore_->window() == window()) focusBefore_->forceActiveFocus(Qt::OtherFocusReason);
    focusBefore_ = nullptr;
}

void ImmersivePageController::keyPressEvent(QKeyEvent* event) {
    // Plus and minus on the keypad carry KeypadModifier; without it they count like the keys of
    // the main block.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    // With the pointer outside the item, zoom and hold take the page's centre.
    const QPointF anchor = contains(pointer_) ? pointer_ : QPointF(width() / 2, height() / 2);
    // Shift is let through because many layouts need it to type a plus. Other keys with Ctrl are
    // ignored here, so Ctrl+Left does not page.
    if (modifiers == Qt::ControlModifier || modifiers == (Qt::ControlModifier | Qt::ShiftModifier)) {
        switch (event->key()) {
            case Qt::Key_Equal:
            case Qt::Key_Plus: zoomStep(ImmersiveZoom::stepFactor, anchor); break;
            case Qt::Key_Minus: zoomStep(1 / ImmersiveZoom::stepFactor, anchor); break;
            default: event->ignore(); return;
        }
        event->accept();
        return;
    }
    switch (event->key()) {
        case Qt::Key_Left: page(-1); break;
        case Qt::Key_Right: page(1); break;
        case Qt::Key_Escape: handleDismissAction(); break;
        case Qt::Key_M:
            if (modifiers != Qt::NoModifier) {
                event->ignore();
                return;
            }
            toggleMute();
            break;
        case Qt::Key_Space:
            // The key repeats while held; the hold began with the first press.
            if (event->isAutoRepeat()) break;
            // Space plays or pauses a video; on other items it acts as a press at the anchor, so
            // that holding the key works like holding the button.
            if (!togglePlayback() && holdPress_) holdPress_->press(photoPoint(anchor));
            break;
        default: event->ignore(); return;
    }
    event->accept();
}

void ImmersivePageController::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Space) {
        event->ignore();
        return;
    }
    // Auto-repeat can send releases while the key is still down; only the real one ends the hold.
    if (!event->isAutoRepeat() && holdPress_) holdPress_->released();
    event->accept();
}

// ---- Published state ----

QRectF ImmersivePageController::fromWindow(const PhotoRect& rect) const { return mapRectFromScene(qRect(rect)); }

void ImmersivePageController::setHero(std::optional<Hero> hero) {
    // With both empty the comparison stops at !hero, so neither is read without a value.
    const bool same = hero.has_value() == hero_.has_value() &&
                      (!hero || (hero->frame == hero_->frame && hero->imageFrame == hero_->imageFrame &&
                                 hero->shadowOpacity == hero_->shadowOpacity));
    if (same) return;
    hero_ = hero;
    Q_EMIT heroChanged();
}

void ImmersivePageController::setBackgroundOpacity(double opacity) {
    if (opacity == backgroundOpacity_) return;
    backgroundOpacity_ = opacity;
    Q_EMIT backgroundOpacityChanged();
}

void ImmersivePageController::setPager(bool visible, double opacity) {
    if (visible == pagerVisible_ && opacity == pagerOpacity_) return;
    pagerVisible_ = visible;
    pagerOpacity_ = opacity;
    Q_EMIT pagerChanged();
}

void ImmersivePageController::setStripOffset(double offset) {
    if (offset == stripOffset_) return;
    stripOffset_ = offset;
    Q_EMIT stripOffsetChanged();
}

// Both flags change before the one signal, so its listeners do not see a half-made change.
void ImmersivePageController::setPhase(bool openingCompleted, bool returning) {
    if (openingCompleted == openingCompleted_ && returning == returning_) return;
    openingCompleted_ = openingCompleted;
    returning_ = returning;
    Q_EMIT phaseChanged();
}

QVariantAnimation* ImmersivePageController::animate(std::chrono::milliseconds duration, const QEasingCurve& curve,
                                                       std::function<void(double)> step, std::function<void()> done) {
    // p runs from 0 to 1 here, and `step` maps it to the real values. `done` runs only when the
    // animation reaches its end; stopWithoutFinishing() leaves it out.
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(static_cast<int>(duration.count()));
    animation->setEasingCurve(curve);
    connect(animation, &QVariantAnimation::valueChanged, this,
            [step = std::move(step)](const QVariant& value) { step(value.toDouble()); });
    connect(animation, &QAbstractAnimation::finished, this, [animation, done = std::move(done)] {
        // Copied first: disconnect() drops the connection that owns this handler and `done` with
        // it.
        const std::function<void()> finalActions = done;
        animation->disconnect();
        animation->deleteLater();
        // Last, because it may start the next animation or, through finish(), let the layer drop
        // this controller.
        finalActions();
    });
    animation->start();
    return animation;
}

void ImmersivePageController::stopWithoutFinishing(QPointer<QVariantAnimation>& animation) {
    if (animation) {
        // Cut off first, so that neither `step` nor `done` runs any more; a caller that needs part
        // of the ending does it itself, as landPaging() does. deleteLater() allows a stop from
        // within the animation's own signal.
        animation->disconnect();
        animation->stop();
        animation->deleteLater();
    }
    // Null means that nothing is under way, which landPaging() goes by.
    animation = nullptr;
}

}  // namespace kestrune

#include "moc_ImmersivePageController.cpp"
