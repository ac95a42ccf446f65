/*
 * Hands a list of album rows to QML views. The owner replaces the whole vector in one go, and
 * views then read it back row by row through the named roles.
 */
#include "collections/ui/IOSCollectionsAlbumListModel.hpp"

#include "photos/ui/IOSPhotosItemListModel.hpp"

namespace kestrune {

void IOSCollectionsAlbumListModel::setRows(std::vector<Row> rows) {
    // Equal rows return before the reset, since a reset makes views drop their delegates and build
    // them again.
    if (rows == rows_) return;
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

int IOSCollectionsAlbumListModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant IOSCollectionsAlbumListModel::data(const QModelIndex& index, int role) const {
    // A stale or foreign index gives an invalid QVariant instead of reading outside the vector.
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
        return row.cover ? QVariant(IOSPhotosItemListModel::itemMap(*row.cover)) : QVariant();
    case URLRole:
        return row.url ? QString::fromStdString(*row.url) : QString();
    default:
        return {};
    }
}

QHash<int, QByteArray> IOSCollectionsAlbumListModel::roleNames() const {
    return {{AlbumIDRole, "albumID"}, {TitleRole, "title"}, {PersonalRole, "personal"},
            {SymbolRole, "symbol"},      {CoverRole, "cover"},       {URLRole, "url"}};
}

}  // namespace kestrune
