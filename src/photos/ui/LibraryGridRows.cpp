/*
 * Divides a flat list of cells into rows of `columns_` and maps between cell indexes, rows and
 * points by arithmetic. A change in the cells' number or order, or in the column count, resets the
 * whole model and recomputes `rows_`, while the lookups ask the cells for their current count. The
 * source object at the end owns one such model and passes on its signals.
 */
#include "photos/ui/LibraryGridRows.hpp"

#include <algorithm>
#include <cmath>

namespace kestrune {

LibraryGridRows::LibraryGridRows(QObject* parent) : QAbstractListModel(parent) {}

void LibraryGridRows::setCells(PhotosItemListModel* cells) {
    if (cells == cells_) return;
    // Without this, changes in the previous cells model would go on resetting these rows.
    for (const auto& connection : connections_) QObject::disconnect(connection);
    connections_.clear();
    beginResetModel();
    cells_ = cells;
    rows_ = 0;
    if (cells_) {
        const auto again = [this] { reset(); };
        connections_.push_back(connect(cells_, &QAbstractItemModel::modelReset, this, again));
        connections_.push_back(connect(cells_, &QAbstractItemModel::rowsInserted, this, again));
        connections_.push_back(connect(cells_, &QAbstractItemModel::rowsRemoved, this, again));
        connections_.push_back(connect(cells_, &QAbstractItemModel::rowsMoved, this, again));
        connections_.push_back(connect(cells_, &QAbstractItemModel::layoutChanged, this, again));
        connections_.push_back(connect(cells_, &QObject::destroyed, this, [this] {
            beginResetModel();
            rows_ = 0;
            endResetModel();
            Q_EMIT countChanged();
        }));
        // Rounds up so that a short last row counts: 10 cells in 4 columns give (10 + 3) / 4 = 3
        // rows, and no cells give 0.
        rows_ = (cellCount() + columns_ - 1) / columns_;
    }
    endResetModel();
    Q_EMIT cellsChanged();
    Q_EMIT countChanged();
}

void LibraryGridRows::setColumns(int columns) {
    // The floor of 1 keeps every division by `columns_` defined.
    columns = std::max(1, columns);
    if (columns == columns_) return;
    columns_ = columns;
    Q_EMIT columnsChanged();
    reset();
}

void LibraryGridRows::reset() {
    beginResetModel();
    rows_ = (cellCount() + columns_ - 1) / columns_;
    endResetModel();
    Q_EMIT countChanged();
}

int LibraryGridRows::rowOfCell(int index) const {
    if (index < 0 || index >= cellCount()) return -1;
    return index / columns_;
}

int LibraryGridRows::columnOfCell(int index) const {
    if (index < 0 || index >= cellCount()) return -1;
    return index % columns_;
}

int LibraryGridRows::cellAt(double x, double y, double pitch) const {
    // The negated comparisons turn NaN away too.
    if (!(pitch > 0) || !(x >= 0) || !(y >= 0)) return -1;
    const double column = std::floor(x / pitch);
    const double row = std::floor(y / pitch);
    // Compared as doubles, so a far-off point is rejected before the narrowing to int. With 4
    // columns and a pitch of 100, (250, 130) gives column 2, row 1, cell 6.
    if (column >= columns_ || row >= rows_) return -1;
    const int cell = int(row) * columns_ + int(column);
    return cell < cellCount() ? cell : -1;
}

int LibraryGridRows::focusMove(int index, int columnsRight, int rowsDown) const {
    const int first = cells_ ? cells_->leadingPlaceholderCount() : 0;
    const int last = cellCount() - 1;
    if (last < first) return -1;
    if (index < first || index > last) return index < first ? first : last;
    const int target = index + columnsRight + rowsDown * columns_;
    // A vertical move that misses the items is dropped, not clamped: with 10 cells in 4 columns,
    // down from 7 would be 11, so the focus stays on 7. Sideways moves run on across row ends,
    // from 3 to 4.
    if (rowsDown != 0 && (target < first || target > last)) return index;
    return std::clamp(target, first, last);
}

int LibraryGridRows::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

QVariant LibraryGridRows::data(const QModelIndex& index, int role) const {
    (void)index;
    (void)role;
    return {};
}

LibraryGridRowsSource::LibraryGridRowsSource(QObject* parent)
    : QObject(parent), rows_(new LibraryGridRows(this)) {
    connect(rows_, &LibraryGridRows::cellsChanged, this, &LibraryGridRowsSource::cellsChanged);
    connect(rows_, &LibraryGridRows::columnsChanged, this, &LibraryGridRowsSource::columnsChanged);
    connect(rows_, &LibraryGridRows::countChanged, this, &LibraryGridRowsSource::countChanged);
}

}  // namespace kestrune

#include "moc_LibraryGridRows.cpp"
