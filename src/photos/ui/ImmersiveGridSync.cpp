/*
 * Connects a grid's view and model with the presenter in both directions. Presenter signals come
 * in as reveals, which scroll the view, and as changes of the frozen state; model signals go out
 * as new items, but only when the list of ids differs from the one kept here. Presenter, scope and
 * view may be set in any order, as each setter works out again which content the collector should
 * follow. Changes of the model count only once the component is complete.
 */
#include "photos/ui/ImmersiveGridSync.hpp"

#include "photos/ui/ImmersiveFrameCollector.hpp"

#include <QMetaEnum>
#include <QQmlInfo>

#include <algorithm>

namespace kestrune {

namespace {

// GridView.Center, read from the view's own enumeration.
int centreMode(const QObject& view) {
    const QMetaObject* meta = view.metaObject();
    const int index = meta->indexOfEnumerator("PositionMode");
    if (index < 0) return 1;
    // A missing enumeration or key falls back to 1, so a view of another type is still given a
    // mode.
    bool found = false;
    const int value = meta->enumerator(index).keyToValue("Center", &found);
    return found ? value : 1;
}

}  // namespace

ImmersiveGridSync::ImmersiveGridSync(QObject* parent) : QObject(parent) {}

ImmersiveGridSync::~ImmersiveGridSync() {
    // The collector counts follows and may outlive this object, so the one made here has to be
    // ended here.
    if (collector_ && followed_) collector_->unfollow(*followed_);
}

void ImmersiveGridSync::updateFollowing() {
    QQuickItem* content = view_ ? view_->property("contentItem").value<QQuickItem*>() : nullptr;
    ImmersiveFrameCollector* collector =
        presenter_ && !scope_.empty() && content ? &ImmersiveFrameCollector::of(*presenter_, scope_) : nullptr;
    // Nothing happens while the pair is the same, since a second follow would raise the
    // collector's count with only one unfollow to come.
    if (collector == collector_ && content == followed_) return;
    // The old pair is released before the members are overwritten, as they are the only record of
    // what was followed.
    if (collector_ && followed_) collector_->unfollow(*followed_);
    collector_ = collector;
    followed_ = collector ? content : nullptr;
    if (collector_ && followed_) collector_->follow(*followed_);
}

void ImmersiveGridSync::setPresenter(ImmersivePresenting* presenter) {
    if (presenter == presenter_) return;
    // Without this the former presenter could still scroll this grid through its reveals.
    for (const auto& connection : presenterConnections_) QObject::disconnect(connection);
    presenterConnections_.clear();
    presenter_ = presenter;
    if (presenter_) {
        presenterConnections_.push_back(connect(presenter_, &ImmersivePresenting::presentationChanged, this,
                                                &ImmersiveGridSync::updateFrozen));
        presenterConnections_.push_back(
            connect(presenter_, &ImmersivePresenting::revealRequested, this, &ImmersiveGridSync::reveal));
    }
    Q_EMIT presenterChanged();
    // The new presenter may already be presenting this scope, and no signal would tell of that.
    updateFrozen();
    updateFollowing();
}

void ImmersiveGridSync::setScope(const QString& scope) {
    const std::string name = scope.toStdString();
    if (name == scope_) return;
    scope_ = name;
    Q_EMIT scopeChanged();
    updateFrozen();
    updateFollowing();
}

void ImmersiveGridSync::setView(QQuickItem* view) {
    if (view == view_) return;
    view_ = view;
    Q_EMIT viewChanged();
    updateFollowing();
}

void ImmersiveGridSync::setModel(QAbstractItemModel* model) {
    if (model == model_) return;
    for (const auto& connection : modelConnections_) QObject::disconnect(connection);
    modelConnections_.clear();
    model_ = model;
    if (model_) {
        if (!source()) qmlWarning(this) << "the grid's model does not list share items; the viewer gets none";
        const auto changed = [this] { itemsMayHaveChanged(); };
        modelConnections_.push_back(connect(model_, &QAbstractItemModel::modelReset, this, changed));
        modelConnections_.push_back(connect(model_, &QAbstractItemModel::rowsInserted, this, changed));
        modelConnections_.push_back(connect(model_, &QAbstractItemModel::rowsRemoved, this, changed));
        modelConnections_.push_back(connect(model_, &QAbstractItemModel::rowsMoved, this, changed));
        modelConnections_.push_back(connect(model_, &QAbstractItemModel::layoutChanged, this, changed));
        // A drag-to-select writes a few cells every frame: only their items are compared.
        modelConnections_.push_back(connect(model_, &QAbstractItemModel::dataChanged, this,
                                            [this](const QModelIndex& top, const QModelIndex& bottom) {
                                                cellsMayHaveChanged(top.row(), bottom.row());
                                            }));
    }
    Q_EMIT modelChanged();
    // Another model with the same ids in the same order hands the viewer nothing.
    itemsMayHaveChanged();
}

void ImmersiveGridSync::setColumns(int columns) {
    // At least 1, because reveal divides by it.
    columns = std::max(1, columns);
    if (columns == columns_) return;
    columns_ = columns;
    Q_EMIT columnsChanged();
}

void ImmersiveGridSync::setModelValue(const QVariant& model) {
    auto* list = qobject_cast<QAbstractItemModel*>(model.value<QObject*>());
    // A null or undefined value clears the model without a warning; only a value of the wrong kind
    // is reported.
    if (!list && model.isValid() && !model.isNull()) {
        qmlWarning(this) << "the grid's model is no item model; the viewer gets no items";
    }
    setModel(list);
}

void ImmersiveGridSync::componentComplete() {
    completed_ = true;
    // What the grid shows when it appears is no change.
    ids_ = currentIDs();
}

void ImmersiveGridSync::reveal(const QString& scope, const QString& itemID, quint64 token) {
    if (!presenter_ || scope.toStdString() != scope_) return;
    if (presenter_->hasReturningTransition()) {
        // The viewer is already flying back to the cell it has.
        presenter_->clearReveal(token);
        return;
    }
    if (const ImmersiveItemSource* items = source(); items && view_) {
        const std::string id = itemID.toStdString();
        const auto& list = items->immersiveItems();
        const auto found = std::find_if(list.begin(), list.end(), [&](const ZorvaneShareItem& item) { return item.id == id; });
        if (found != list.end()) {
            // The model's row counts the empty cells, the view's may group them: item 7 after 2
            // empty cells is row 9, which a view of 4 columns finds at 9 / 4 = 2 and a view of
            // cells at 9.
            const int cell = items->immersiveRow(std::size_t(found - list.begin()));
            // Called by name, since the view is known here only as a QQuickItem.
            QMetaObject::invokeMethod(view_, "positionViewAtIndex", Q_ARG(int, cell / columns_),
                                      Q_ARG(int, centreMode(*view_)));
        }
    }
    // After the cell laid out and reported where it now stands. The token keeps a newer reveal.
    QPointer<ImmersivePresenting> presenter = presenter_;
    // Also reached when the item is not in the model or no view is set, so such a reveal is
    // cleared as well.
    QMetaObject::invokeMethod(
        this,
        [presenter, token] {
            if (presenter) presenter->clearReveal(token);
        },
        Qt::QueuedConnection);
}

void ImmersiveGridSync::itemsMayHaveChanged() {
    if (!completed_) return;
    std::vector<std::string> ids = currentIDs();
    // A field of an item changed, or only the empty cells did: the viewer's items stand.
    if (ids == ids_) return;
    // Stored before the call, so a model change it sets off is compared with the new ids.
    ids_ = std::move(ids);
    if (presenter_ && source()) presenter_->updateItems(source()->immersiveItems(), scope_);
}

void ImmersiveGridSync::cellsMayHaveChanged(int top, int bottom) {
    if (!completed_) return;
    const ImmersiveItemSource* items = source();
    if (!items) return;
    const auto& list = items->immersiveItems();
    // Equal sizes let one index serve both lists below; a different size already means the ids
    // changed.
    if (list.size() != ids_.size()) return itemsMayHaveChanged();
    if (list.empty()) return;
    // The rows map onto the items one by one after the empty cells; a model laid out otherwise
    // is compared whole.
    const int first = items->immersiveRow(0);
    const auto last = list.size() - 1;
    // The last item's row is the test: 30 items starting at row 2 must end at row 31.
    if (items->immersiveRow(last) != first + int(last)) return itemsMayHaveChanged();
    // Cuts the changed rows down to items: with the first item at row 2, rows 0 to 4 give indexes
    // 0 to 2. A change among the empty cells alone leaves an empty range.
    const int from = std::max(top - first, 0);
    const int to = std::min(bottom - first, int(last));
    for (int index = from; index <= to; ++index) {
        // One differing id is enough to leave for the full comparison, which also stores the new
        // list.
        if (list[std::size_t(index)].id != ids_[std::size_t(index)]) return itemsMayHaveChanged();
    }
}

std::vector<std::string> ImmersiveGridSync::currentIDs() const {
    // No model, or one that lists no share items, gives the same empty list as a model without
    // items.
    std::vector<std::string> ids;
    if (const ImmersiveItemSource* items = source()) {
        ids.reserve(items->immersiveItems().size());
        for (const auto& item : items->immersiveItems()) ids.push_back(item.id);
    }
    return ids;
}

const ImmersiveItemSource* ImmersiveGridSync::source() const {
    // The interface stands beside QAbstractItemModel and is no base of it, so only a dynamic_cast
    // gets across; without a model it gives null.
    return dynamic_cast<const ImmersiveItemSource*>(model_.data());
}

void ImmersiveGridSync::updateFrozen() {
    const bool frozen = presenter_ && presenter_->isPresenting(scope_);
    // presentationChanged also fires for other scopes, so bindings hear only of a real change for
    // this one.
    if (frozen == frozen_) return;
    frozen_ = frozen;
    Q_EMIT frozenChanged();
}

}  // namespace kestrune

#include "moc_ImmersiveGridSync.cpp"
