#pragma once

#include "photos/DelayedStepScheduler.hpp"
#include "platform/ui/DelayedBusySign.hpp"
#include "photos/PhotoReturnTarget.hpp"
#include "photos/PhotoRect.hpp"
#include "share-client/ZorvaneShareItem.hpp"
#include "viewer/ImmersiveDragVelocity.hpp"
#include "viewer/ImmersiveGeometry.hpp"
#include "viewer/ImmersiveHoldPress.hpp"
#include "viewer/ImmersivePanRules.hpp"
#include "viewer/ImmersiveReturnTargetSearch.hpp"
#include "viewer/ImmersiveZoom.hpp"
#include "viewer/ui/ImmersiveMediaLoader.hpp"
#include "viewer/ui/ImmersiveMediaPage.hpp"
#include "viewer/ui/ImmersiveStillSource.hpp"
#include "viewer/ui/ImmersiveViewerContext.hpp"

#include <QEasingCurve>
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QRectF>
#include <QVariantAnimation>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

// The full-screen pager of one viewer: three pages (previous, current, next) over a black backdrop,
// paging by keys, the current item's media from its own loader mirrored into the bridge, the flight
// from the grid cell and back into the current item's cell, and the callbacks to the layer. Its
// input is the context the layer made for the viewer; QML lays out the pages and the flying
// picture from the state published here. Main thread only.
//
// Touch gestures come from the desktop's own: a mouse drag pans (pages sideways, pulls down to
// return, pulls up for the details, moves a zoomed picture), a touchpad's two-finger sideways swipe
// pages, Ctrl+wheel, Ctrl+=/− and the touchpad's pinch zoom about the pointer, and holding the left
// button or Space on an archive plays its motion while held.
//
// Every delayed step runs through the context's scheduler and every animation is a
// QVariantAnimation owned here, so nothing runs once the controller is gone. A controller
// destroyed before its viewer finished reports the finish then, once.
class ImmersivePageController : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kestrune::ImmersiveViewerContext* context READ context WRITE setContext NOTIFY contextChanged)
    Q_PROPERTY(kestrune::ImmersiveMediaLoader* loader READ loader CONSTANT)
    Q_PROPERTY(kestrune::ImmersiveMediaPage* previousPage READ previousPage CONSTANT)
    Q_PROPERTY(kestrune::ImmersiveMediaPage* currentPage READ currentPage CONSTANT)
    Q_PROPERTY(kestrune::ImmersiveMediaPage* nextPage READ nextPage CONSTANT)
    Q_PROPERTY(double backgroundOpacity READ backgroundOpacity NOTIFY backgroundOpacityChanged)
    Q_PROPERTY(bool pagerVisible READ pagerVisible NOTIFY pagerChanged)
    Q_PROPERTY(double pagerOpacity READ pagerOpacity NOTIFY pagerChanged)
    Q_PROPERTY(double stripOffset READ stripOffset NOTIFY stripOffsetChanged)
    Q_PROPERTY(bool heroVisible READ heroVisible NOTIFY heroChanged)
    // The flying picture's clipping frame, and the picture inside it.
    Q_PROPERTY(double heroX READ heroX NOTIFY heroChanged)
    Q_PROPERTY(double heroY READ heroY NOTIFY heroChanged)
    Q_PROPERTY(double heroWidth READ heroWidth NOTIFY heroChanged)
    Q_PROPERTY(double heroHeight READ heroHeight NOTIFY heroChanged)
    Q_PROPERTY(double heroImageX READ heroImageX NOTIFY heroChanged)
    Q_PROPERTY(double heroImageY READ heroImageY NOTIFY heroChanged)
    Q_PROPERTY(double heroImageWidth READ heroImageWidth NOTIFY heroChanged)
    Q_PROPERTY(double heroImageHeight READ heroImageHeight NOTIFY heroChanged)
    Q_PROPERTY(double heroShadowOpacity READ heroShadowOpacity NOTIFY heroChanged)
    Q_PROPERTY(kestrune::ZorvaneSharePreviewImageSource* heroPicture READ heroPicture CONSTANT)
    Q_PROPERTY(bool openingCompleted READ openingCompleted NOTIFY phaseChanged)
    Q_PROPERTY(bool returning READ returning NOTIFY phaseChanged)

public:
    static constexpr std::chrono::milliseconds heroDuration{320};
    static constexpr std::chrono::milliseconds pagingDuration{170};
    static constexpr std::chrono::milliseconds fadeDuration{180};
    static constexpr std::chrono::milliseconds restoreDuration{180};
    static constexpr std::chrono::milliseconds snapBackDuration{180};
    static constexpr std::chrono::milliseconds cancelledPullDuration{200};
    static constexpr std::chrono::milliseconds zoomSettleDuration{180};

    explicit ImmersivePageController(QQuickItem* parent = nullptr);
    ~ImmersivePageController() override;

    ImmersiveViewerContext* context() const { return context_; }
    // Set once, by the host; a later context is ignored.
    void setContext(ImmersiveViewerContext* context);

    ImmersiveMediaLoader* loader() { return &loader_; }
    ImmersiveMediaPage* previousPage() { return &previousPage_; }
    ImmersiveMediaPage* currentPage() { return &currentPage_; }
    ImmersiveMediaPage* nextPage() { return &nextPage_; }
    double backgroundOpacity() const { return backgroundOpacity_; }
    bool pagerVisible() const { return pagerVisible_; }
    double pagerOpacity() const { return pagerOpacity_; }
    double stripOffset() const { return stripOffset_; }
    bool heroVisible() const { return hero_.has_value(); }
    QRectF heroFrame() const { return hero_ ? hero_->frame : QRectF(); }
    QRectF heroImageFrame() const { return hero_ ? hero_->imageFrame : QRectF(); }
    double heroX() const { return heroFrame().x(); }
    double heroY() const { return heroFrame().y(); }
    double heroWidth() const { return heroFrame().width(); }
    double heroHeight() const { return heroFrame().height(); }
    double heroImageX() const { return heroImageFrame().x(); }
    double heroImageY() const { return heroImageFrame().y(); }
    double heroImageWidth() const { return heroImageFrame().width(); }
    double heroImageHeight() const { return heroImageFrame().height(); }
    double heroShadowOpacity() const { return hero_ ? hero_->shadowOpacity : 0; }
    ZorvaneSharePreviewImageSource* heroPicture() { return &heroPicture_; }
    bool openingCompleted() const { return openingCompleted_; }
    bool returning() const { return returning_; }
    int index() const { return index_; }
    const ImmersiveZoom& zoom() const { return zoom_; }
    bool verticalDismissActive() const { return verticalDismissActive_; }

    // Pages by +1 (next) or −1 (previous) once the viewer is open; refused at the ends. A page
    // still sliding in lands at once first, so a held key pages steadily.
    Q_INVOKABLE void page(int direction);
    // The back button, Escape and the end of a delete: flies back into the grid, or during the
    // opening flight, turns that flight around where it is.
    Q_INVOKABLE void handleDismissAction();
    Q_INVOKABLE void toggleMute();
    // Space on a streamed video: plays it or pauses it. False when the page shows no video.
    bool togglePlayback();

Q_SIGNALS:
    void contextChanged();
    void backgroundOpacityChanged();
    void pagerChanged();
    void stripOffsetChanged();
    void heroChanged();
    void phaseChanged();

protected:
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseUngrabEvent() override;
    void hoverMoveEvent(QHoverEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    // The flying picture: a clipping container in this item's coordinates and the picture inside it.
    struct Hero {
        QRectF frame;
        QRectF imageFrame;
        double shadowOpacity = 0;
    };
    // An opening flight stopped where it was seen.
    struct HeroState {
        QRectF containerFrame;
        QRectF imageFrame;
        double backgroundAlpha = 1;
    };

    void setUp();
    void itemsChanged();
    const ZorvaneShareItem* currentItem() const;
    std::optional<std::string> currentItemID() const;

    void configurePages(QImage preferredCurrentImage);
    void configure(ImmersiveMediaPage& page, const ZorvaneShareItem* item, QImage preferredImage);
    QImage cachedPreviewImage(const ZorvaneShareItem& item) const;
    void bindLoader();
    bool loaderMatches() const;
    void applyStillImage(const ZorvaneSharePreviewImageSource& source);
    // Tells the loader and the pages the pages' size in device pixels.
    void updatePixelSize();
    void applyPlayers();
    void refreshLoadState();
    void scheduleMediaLoad(std::chrono::milliseconds delay);
    // A slide or snap-back under way ends at once where it was heading, its final actions run.
    void landPaging();
    void finishPaging(int newIndex, QImage image);
    // The current item changed without a slide (it left the list): as a page change.
    void commitCurrentItem(QImage image);
    void resetZoom();

    // One drag, from a mouse or a touchpad swipe: its translation and velocity in points.
    enum class PanSource { none, mouse, swipe };
    void panBegan(PanSource source);
    void panChanged(PhotoPoint t, PhotoPoint v);
    void panEnded(PhotoPoint t, PhotoPoint v);
    void decideAxis(PhotoPoint t, PhotoPoint v);
    void beginVerticalDismiss();
    void updateVerticalDrag(PhotoPoint t);
    void endVerticalDrag(PhotoPoint t, PhotoPoint v);
    void updateHorizontalDrag(double tx);
    void endHorizontalDrag(double tx, double vx);
    void updateMetadataPull(PhotoPoint t, PhotoPoint v);
    // Zoom: pinches (touchpad), wheel notches and keys, about a point of this item.
    bool canPinch() const;
    void pinchBegan(QPointF at);
    void pinchChanged(double factor);
    void pinchEnded();
    void zoomStep(double factor, QPointF at);
    void applyZoomTransform(bool animated);
    // Holding on an archive plays its motion.
    bool canHoldVessa() const;
    PhotoSize viewSize() const { return {width(), height()}; }

    // Opening: waits for a window, a size and items, then flies or opens at once.
    void beginOpening();
    void openWithoutFlight();
    void animateOpening();
    bool freezeInterruptedOpening();
    void returnFromInterruptedOpening();
    void dismissToGrid();
    std::optional<PhotoRect> candidateReturnRect() const;
    std::optional<PhotoRect> resolveReturnTarget();
    void beginReturn();
    void animateReturn(const QRectF& startFrame);
    void animateHeroReturn(const QRectF& target);
    void fadeOut();
    // Springs the page (and the backdrop) back and opens the viewer again.
    void cancelDismiss(std::chrono::milliseconds duration, double damping);
    // A pull-down released short during the opening flight: back to where the flight was frozen,
    // then the flight goes on.
    void cancelInterruptedPull();
    void setPageTransform(const ImmersivePageTransform& transform);
    void finish();
    void takeFocus();
    void giveFocusBack();

    QRectF fromWindow(const PhotoRect& rect) const;
    void setHero(std::optional<Hero> hero);
    void setBackgroundOpacity(double opacity);
    void setPager(bool visible, double opacity);
    void setStripOffset(double offset);
    void setPhase(bool openingCompleted, bool returning);

    // Runs `step` with the spring's (or `curve`'s) progress from 0 to 1 over `duration`; `done`
    // once it reaches the end by itself.
    QVariantAnimation* animate(std::chrono::milliseconds duration, const QEasingCurve& curve,
                               std::function<void(double)> step, std::function<void()> done);
    // Stops an animation without its final actions.
    static void stopWithoutFinishing(QPointer<QVariantAnimation>& animation);

    QPointer<ImmersiveViewerContext> context_;
    bool setUp_ = false;
    std::vector<ZorvaneShareItem> items_;
    int index_ = 0;
    PhotoRect openingSourceRectGlobal_;

    ImmersiveMediaPage previousPage_;
    ImmersiveMediaPage currentPage_;
    ImmersiveMediaPage nextPage_;
    ImmersiveStillSource heroPicture_;
    std::optional<Hero> hero_;
    std::optional<HeroState> interruptedHeroBaseState_;
    double backgroundOpacity_ = 0;
    bool pagerVisible_ = false;
    double pagerOpacity_ = 1;
    double stripOffset_ = 0;

    bool openingCompleted_ = false;
    bool returning_ = false;
    bool finished_ = false;
    bool openingBegun_ = false;
    bool didPageDuringTransition_ = false;
    bool verticalDismissActive_ = false;
    bool loadStarted_ = false;
    // The zoom of the current page; gestures set it, a page change and a return reset it.
    ImmersiveZoom zoom_;
    ImmersivePanAxis panAxis_ = ImmersivePanAxis::undecided;
    PanSource panSource_ = PanSource::none;
    QPointF panStart_;
    PhotoPoint panTranslation_;
    ImmersiveDragVelocity panVelocity_;
    ImmersiveMetadataPull metadataPull_;
    // The frozen opening picture where the pull-down began.
    std::optional<Hero> pulledHero_;
    double pinchFactor_ = 1;
    bool pinching_ = false;
    QPointF pointer_{-1, -1};
    bool vessaHeld_ = false;
    PhotoReturnTarget returnTarget_;
    // The index a running slide lands on and the picture it brings.
    int pagingTarget_ = 0;
    QImage pagingImage_;
    // Where the return flight starts, kept while the grid is asked for the cell.
    QRectF returnStartFrame_;
    QPointer<QQuickItem> focusBefore_;

    QPointer<QVariantAnimation> pagingAnimator_;
    QPointer<QVariantAnimation> heroAnimator_;
    QPointer<QVariantAnimation> restoreAnimator_;
    QPointer<QVariantAnimation> zoomAnimator_;
    DelayedStep mediaLoadTask_;
    // A load that keeps the page on its preview says so after a while.
    DelayedBusySign loadSign_;
    DelayedStep loadSignStep_;
    std::optional<ImmersiveReturnTargetSearch> returnSearch_;
    std::optional<ImmersiveHoldPress> holdPress_;
    // Last: destroyed first, so its workers stop before the pages they publish to go.
    ImmersiveMediaLoader loader_;
};

}  // namespace kestrune
