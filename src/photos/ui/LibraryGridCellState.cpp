/*
 * Keeps one grid cell's values in step with a row of the items model. A new model, a new index or
 * a model change that can touch the row leads to refresh(), which reads the row, compares it with
 * the stored values, stores the new ones, hands a changed item to the preview and then sends the
 * signals that apply. The preview can be set at any time, as setPreview() hands it the current
 * item at once.
 */
#include "photos/ui/LibraryGridCellState.hpp"

#include <utility>

namespace kestrune {

LibraryGridCellState::LibraryGridCellState(QObject* parent) : QObject(parent) {}

void LibraryGridCellState::setCells(PhotosItemListModel* cells) {
    if (cells == cells_) return;
    // These include the old model's destroyed handler, which would otherwise clear cells_ after
    // another model was set.
    for (const auto& connection : connections_) QObject::disconnect(connection);
    connections_.clear();
    cells_ = cells;
    if (cells_) {
        const auto again = [this] { refresh(); };
        // Any of these five can put another item at the same index, so the cell is read again
        // whatever rows they name.
        connections_.push_back(connect(cells_, &QAbstractItemModel::modelReset, this, again));
        connections_.push_back(connect(cells_, &QAbstractItemModel::rowsInserted, this, again));
        connections_.push_back(connect(cells_, &QAbstractItemModel::rowsRemoved, this, again));
        connections_.push_back(connect(cells_, &QAbstractItemModel::rowsMoved, this, again));
        connections_.push_back(connect(cells_, &QAbstractItemModel::layoutChanged, this, again));
        connections_.push_back(connect(cells_, &QAbstractItemModel::dataChanged, this,
                                       [this](const QModelIndex& top, const QModelIndex& bottom) {
                                           cellsDataChanged(top.row(), bottom.row());
                                       }));
        // The QPointer would go null without a signal; this also empties the cell.
        connections_.push_back(connect(cells_, &QObject::destroyed, this, [this] {
            cells_ = nullptr;
            refresh();
        }));
    }
    Q_EMIT cellsChanged();
    refresh();
}

void LibraryGridCellState::setIndex(int index) {
    if (index == index_) return;
    index_ = index;
    Q_EMIT indexChanged();
    refresh();
}

void LibraryGridCellState::setPreview(ZorvaneDiskCachedSharePreview* preview) {
    if (preview == preview_) return;
    preview_ = preview;
    Q_EMIT previewChanged();
    handItemToPreview();
}

void LibraryGridCellState::handItemToPreview() {
    // As the model's ItemRole gives it, which the preview also answers with.
    if (preview_) preview_->setItemMap(item_ ? PhotosItemListModel::itemMap(*item_) : QVariantMap());
}

void LibraryGridCellState::cellsDataChanged(int top, int bottom) {
    // Both ends are included: a change of rows 10 to 20 refreshes index 20 but not 21.
    if (index_ >= top && index_ <= bottom) refresh();
}

void LibraryGridCellState::refresh() {
    const PhotosItemListModel* cells = cells_;
    const bool exists = cells && index_ >= 0 && index_ < cells->rowCount();
    const ZorvaneShareItem* item = exists ? cells->itemAt(index_) : nullptr;

    // Both comparisons need the old exists_ and item_, so they stand before the assignments.
    const bool shownMoved = exists != exists_ || (item != nullptr) != item_.has_value();
    const bool itemMoved = item ? !item_ || *item != *item_ : item_.has_value();
    exists_ = exists;
    if (itemMoved) item_ = item ? std::optional<ZorvaneShareItem>(*item) : std::nullopt;

    // An unchanged item keeps its id and badge without a new conversion; one that is gone leaves
    // both empty.
    QString itemID = item_ ? itemID_ : QString();
    QString badge = item_ ? badge_ : QString();
    if (itemMoved && item_) {
        itemID = QString::fromStdString(item_->id);
        badge = PhotosItemListModel::badgeSymbol(*item_);
    }
    // Read from the model by index, so an equal item does not spare these reads.
    QString cellName = exists ? cells->cellNameAt(index_) : QString();
    QString selectionMark = exists ? cells->selectionMarkAt(index_) : QString();

    // Every value is in place before the first report: a handler of one reads the others.
    const bool idMoved = itemID != itemID_;
    const bool nameMoved = cellName != cellName_;
    const bool badgeMoved = badge != badge_;
    const bool markMoved = selectionMark != selectionMark_;
    itemID_ = std::move(itemID);
    cellName_ = std::move(cellName);
    badge_ = std::move(badge);
    selectionMark_ = std::move(selectionMark);

    if (itemMoved) handItemToPreview();
    if (shownMoved) Q_EMIT shownChanged();
    if (nameMoved) Q_EMIT cellNameChanged();
    if (badgeMoved) Q_EMIT badgeChanged();
    if (markMoved) Q_EMIT selectionMarkChanged();
    if (idMoved) Q_EMIT itemIDChanged();
}

}  // namespace kestrune

#include "moc_LibraryGridCellState.cpp"
