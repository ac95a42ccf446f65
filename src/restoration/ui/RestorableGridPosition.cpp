#include "restoration/ui/RestorableGridPosition.hpp"

#include <QMetaEnum>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace kestrune {

namespace {

std::vector<std::string> toStdStrings(const QStringList& list) {
    std::vector<std::string> values;
    values.reserve(std::size_t(list.size()));
    for (const QString& value : list) values.push_back(value.toStdString());
    return values;
}

}  // namespace

RestorableGridPosition::RestorableGridPosition(QObject* parent) : QObject(parent) {}

RestorableGridPosition::~RestorableGridPosition() {
    saveAnchor();
}

void RestorableGridPosition::setRestoration(SceneRestorationModel* restoration) {
    if (restoration == restoration_) return;
    restoration_ = restoration;
    Q_EMIT restorationChanged();
}

void RestorableGridPosition::setScenePhase(ScenePhase phase) {
    if (phase == scenePhase_) return;
    scenePhase_ = phase;
    Q_EMIT scenePhaseChanged();
    if (phase != ScenePhase::active) saveAnchor();
}

void RestorableGridPosition::setKey(const QString& key) {
    if (key == key_) return;
    key_ = key;
    Q_EMIT keyChanged();
}

void RestorableGridPosition::setItemIDs(const QStringList& itemIDs) {
    if (itemIDs == itemIDs_) return;
    itemIDs_ = itemIDs;
    Q_EMIT itemIDsChanged();
    followTop();
    if (complete_) startRestore();
}

void RestorableGridPosition::setColumns(int columns) {
    if (columns == columns_) return;
    columns_ = columns;
    Q_EMIT layoutChanged();
    followTop();
}

void RestorableGridPosition::setRowHeight(double rowHeight) {
    // NaN never equals itself: compare what the layout makes of it.
    if (layout().rowHeight == (rowHeight >= 0 ? std::optional(rowHeight) : std::nullopt)) return;
    rowHeight_ = rowHeight;
    Q_EMIT layoutChanged();
    followTop();
}

void RestorableGridPosition::setPlaceholders(int placeholders) {
    if (placeholders == placeholders_) return;
    placeholders_ = placeholders;
    Q_EMIT layoutChanged();
    followTop();
}

void RestorableGridPosition::setAccountID(const QString& accountID) {
    if (accountID == accountID_) return;
    accountID_ = accountID;
    Q_EMIT accountIDChanged();
}

void RestorableGridPosition::setDefaultToEnd(bool defaultToEnd) {
    if (defaultToEnd == defaultToEnd_) return;
    defaultToEnd_ = defaultToEnd;
    Q_EMIT defaultToEndChanged();
}

void RestorableGridPosition::setView(QQuickItem* view) {
    if (view == view_) return;
    for (const auto& connection : std::as_const(viewConnections_)) disconnect(connection);
    viewConnections_.clear();
    view_ = view;
    viewShown_ = view && view->isVisible();
    if (view) {
        const QMetaObject* meta = view->metaObject();
        contentY_ = meta->property(meta->indexOfProperty("contentY"));
        originY_ = meta->property(meta->indexOfProperty("originY"));
        topMargin_ = meta->property(meta->indexOfProperty("topMargin"));
        // The item views' own classes are private to Qt Quick: their signals are found by name.
        const auto follow = [this](const char* signal, const char* slot) {
            const int index = view_->metaObject()->indexOfSignal(signal);
            if (index < 0) return;
            viewConnections_.append(connect(view_, view_->metaObject()->method(index), this,
                                            metaObject()->method(metaObject()->indexOfSlot(slot))));
        };
        for (const char* signal : {"contentYChanged()", "originYChanged()", "topMarginChanged()", "widthChanged()"}) {
            follow(signal, "followTop()");
        }
        follow("movementEnded()", "saveAnchor()");
        follow("flickEnded()", "saveAnchor()");
        follow("visibleChanged()", "viewVisibilityChanged()");
    }
    Q_EMIT viewChanged();
    followTop();
}

void RestorableGridPosition::setViewRows(bool viewRows) {
    if (viewRows == viewRows_) return;
    viewRows_ = viewRows;
    Q_EMIT viewChanged();
}

void RestorableGridPosition::setRowsTop(double rowsTop) {
    // NaN never equals itself.
    if (rowsTop == rowsTop_ || (std::isnan(rowsTop) && std::isnan(rowsTop_))) return;
    rowsTop_ = rowsTop;
    Q_EMIT layoutChanged();
    // Read at the next scroll: the view re-reads it as it lays out and as it goes, when the top
    // item has not moved.
}

void RestorableGridPosition::componentComplete() {
    complete_ = true;
    followTop();
    startRestore();
}

GridAnchor::Layout RestorableGridPosition::layout() const {
    GridAnchor::Layout layout;
    layout.columns = columns_;
    if (rowHeight_ >= 0) layout.rowHeight = rowHeight_;
    layout.placeholders = placeholders_;
    return layout;
}

std::optional<std::string> RestorableGridPosition::account() const {
    if (accountID_.isEmpty()) return std::nullopt;
    return accountID_.toStdString();
}

void RestorableGridPosition::followTop() {
    if (!view_) return;
    // The offset from the content's first row: item views move their origin as they lay out.
    const double top = std::isnan(rowsTop_) ? originY_.read(view_).toDouble() : rowsTop_;
    const double offset = contentY_.read(view_).toDouble() - top;
    const auto index = GridAnchor::visibleAnchorIndex(std::size_t(itemIDs_.size()), layout(), view_->width(),
                                                         offset, topMargin_.read(view_).toDouble());
    std::optional<QString> anchor;
    if (index) anchor = itemIDs_.at(qsizetype(*index));
    if (anchor == observedAnchor_) return;
    observedAnchor_ = anchor;
    pendingAnchor_ = std::move(anchor);
}

void RestorableGridPosition::saveAnchor() {
    // Before the restore, the top is where the grid happened to start, not where the user was.
    if (!didRestore_ || !pendingAnchor_ || !itemIDs_.contains(*pendingAnchor_) || !restoration_) return;
    // The account the restore ran for: items still shown after a switch of account are the last
    // account's, and their top item must not land in the next account's snapshot.
    restoration_->restoration().update(restoredAccount_, [key = key_.toStdString(), anchor = pendingAnchor_->toStdString()](
                                                       SceneSnapshot& snapshot) { snapshot.gridAnchors[key] = anchor; });
}

void RestorableGridPosition::startRestore() {
    const std::uint64_t run = ++restoreRun_;
    if (didRestore_ || itemIDs_.isEmpty() || !restoration_) return;
    // Another account's snapshot is not this grid's; a later run, with the items of the account
    // the window has meanwhile activated, tries again.
    const SceneSnapshot& snapshot = restoration_->restoration().snapshot();
    if (!GridAnchor::belongsToAccount(snapshot, account())) return;
    auto target = GridAnchor::restoreTarget(snapshot, key_.toStdString(), toStdStrings(itemIDs_), defaultToEnd_);
    // One turn of the event loop, so that the view has laid out the cells it is given.
    QTimer::singleShot(0, this, [this, run, target = std::move(target)] { finishRestore(run, target); });
}

void RestorableGridPosition::finishRestore(std::uint64_t run,
                                              const std::optional<GridAnchor::RestoreTarget>& target) {
    if (run != restoreRun_ || !restoration_) return;
    if (!GridAnchor::belongsToAccount(restoration_->restoration().snapshot(), account())) return;
    if (target) {
        scrollTo(*target);
        pendingAnchor_ = QString::fromStdString(target->itemID);
    }
    restoredAccount_ = account();
    didRestore_ = true;
}

void RestorableGridPosition::scrollTo(const GridAnchor::RestoreTarget& target) {
    if (!view_) return;
    const qsizetype index = itemIDs_.indexOf(QString::fromStdString(target.itemID));
    if (index < 0) return;
    const QMetaObject* meta = view_->metaObject();
    const QMetaEnum modes = meta->enumerator(meta->indexOfEnumerator("PositionMode"));
    const char* edge = target.edge == GridAnchor::RestoreTarget::Edge::top ? "Beginning" : "End";
    // Positioning is immediate, never animated.
    const int cell = placeholders_ + int(index);
    QMetaObject::invokeMethod(view_, "positionViewAtIndex", Q_ARG(int, viewRows_ ? cell / std::max(1, columns_) : cell),
                              Q_ARG(int, modes.isValid() ? modes.keyToValue(edge) : 0));
    // The top item is read below the top margin; the view put the row at its very top, so the
    // row moves down by the margin (as far as the content allows), where it is read again.
    const double margin = topMargin_.read(view_).toDouble();
    if (target.edge == GridAnchor::RestoreTarget::Edge::top && margin > 0) {
        const double top = originY_.read(view_).toDouble() - margin;
        contentY_.write(view_, std::max(contentY_.read(view_).toDouble() - margin, top));
    }
}

void RestorableGridPosition::viewVisibilityChanged() {
    const bool shown = view_ && view_->isVisible();
    if (shown == viewShown_) return;
    viewShown_ = shown;
    if (!shown) {
        saveAnchor();
    } else if (complete_) {
        startRestore();
    }
}

}  // namespace kestrune

#include "moc_RestorableGridPosition.cpp"
