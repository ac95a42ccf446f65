/*
 * Offers album tiles to QML as a flat list and tells views no more than a new set of rows
 * requires. setRows picks between a full reset and single-row updates, and data then answers each
 * role from the stored rows under the names roleNames gives.
 */
#include "collections/ui/CollectionsAlbumListModel.hpp"

#include "photos/ui/PhotosItemListModel.hpp"

#include <algorithm>

namespace kestrune {

void CollectionsAlbumListModel::setRows(std::vector<Row> rows) {
    if (rows == rows_) return;
    // Identity leaves out title, symbol, cover and url: a renamed album updates one row, while two
    // swapped albums cause a reset.
    const auto sameTile = [](const Row& kept, const Row& next) {
        return kept.albumID == next.albumID && kept.personal == next.personal && kept.tileKind == next.tileKind;
    };
    // The sizes are compared first because this form of std::equal would read past the end of a
    // shorter new list.
    if (rows.size() != rows_.size() || !std::equal(rows_.begin(), rows_.end(), rows.begin(), sameTile)) {
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
        return;
    }
    // The same tiles in the same order (a cover or a name came): only the rows that changed are
    // told, so the strip keeps its tiles, their pictures and the focus.
    for (std::size_t row = 0; row < rows.size(); ++row) {
        if (rows[row] == rows_[row]) continue;
        rows_[row] = std::move(rows[row]);
        const QModelIndex changed = index(int(row));
        // With no roles named, views read every role of the row again.
        Q_EMIT dataChanged(changed, changed);
    }
}

int CollectionsAlbumListModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a row, and rows of a flat list have no children.
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant CollectionsAlbumListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= int(rows_.size())) return {};
    const Row& row = rows_[std::size_t(index.row())];
    switch (role) {
    case AlbumIDRole:
        return QString::fromStdString(row.albumID);
    case TitleRole:
        return QString::fromStdString(row.title);
    case PersonalRole:
        return row.personal;
    case SymbolRole:
        return QString::fromStdString(row.symbol);
    case CoverRole:
        // A missing cover gives an invalid variant, while a missing url below gives an empty
        // string.
        return row.cover ? QVariant(PhotosItemListModel::itemMap(*row.cover)) : QVariant();
    case URLRole:
        return row.url ? QString::fromStdString(*row.url) : QString();
    case TileKindRole:
        return QVariant::fromValue(row.tileKind);
    default:
        return {};
    }
}

QHash<int, QByteArray> CollectionsAlbumListModel::roleNames() const {
    // Delegates bind to these names, so renaming one here breaks them.
    return {{AlbumIDRole, "albumID"}, {TitleRole, "title"}, {PersonalRole, "personal"},
            {SymbolRole, "symbol"},      {CoverRole, "cover"},       {URLRole, "url"},
            {TileKindRole, "tileKind"}};
}

}  // namespace kestrune

#include "moc_CollectionsAlbumListModel.cpp"
