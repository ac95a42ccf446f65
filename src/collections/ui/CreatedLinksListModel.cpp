/*
 * Serves a stored vector of download links to QML views: setLinks replaces it whole, and rowCount
 * and data answer from it, turning each field into text on request.
 */
#include "collections/ui/CreatedLinksListModel.hpp"

namespace kestrune {

void CreatedLinksListModel::setLinks(std::vector<ZorvaneShareDownloadLink> links) {
    // The vector changes only between these two calls, so that views discard their old rows and
    // indexes before reading new ones.
    beginResetModel();
    links_ = std::move(links);
    endResetModel();
}

QString CreatedLinksListModel::itemCountText(std::int64_t count) {
    return QString::number(count) + QStringLiteral(" item(s)");
}

int CreatedLinksListModel::rowCount(const QModelIndex& parent) const {
    // Rows have no children, so a valid parent gets 0 and the list stays flat.
    return parent.isValid() ? 0 : int(links_.size());
}

QVariant CreatedLinksListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= int(links_.size())) return {};
    const ZorvaneShareDownloadLink& link = links_[std::size_t(index.row())];
    switch (role) {
    case LinkIDRole:
        return QString::fromStdString(link.id);
    case LabelRole:
        return QString::fromStdString(link.displayLabel());
    case ItemCountTextRole:
        // A count of 1 reads "1 item(s)".
        return itemCountText(link.itemCount);
    case PreviewURLRole:
        return QString::fromStdString(link.previewURL.value_or(std::string()));
    default:
        return {};
    }
}

QHash<int, QByteArray> CreatedLinksListModel::roleNames() const {
    // QML delegates bind to these names, so renaming one breaks its bindings.
    return {{LinkIDRole, "linkID"}, {LabelRole, "label"}, {ItemCountTextRole, "itemCountText"},
            {PreviewURLRole, "previewURL"}};
}

}  // namespace kestrune

#include "moc_CreatedLinksListModel.cpp"
