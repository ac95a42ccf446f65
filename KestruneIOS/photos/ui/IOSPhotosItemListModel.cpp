/*
 * Presents share items as a flat list for QML, with a run of placeholder rows that can stand
 * before them. Rows below the placeholder count are placeholders, and the rest map to items by
 * subtracting that count. Items are replaced as a whole by a reset, while placeholders come and go
 * as row changes at the front, so the item rows behind them are kept.
 */
#include "photos/ui/IOSPhotosItemListModel.hpp"

namespace kestrune {

namespace {

// A missing text becomes an invalid QVariant, which keeps it distinct from a text that is there
// but empty.
QVariant optionalText(const std::optional<std::string>& text) {
    return text ? QVariant(QString::fromStdString(*text)) : QVariant();
}

QVariant optionalNumber(const std::optional<std::int64_t>& number) {
    return number ? QVariant(qlonglong(*number)) : QVariant();
}

}  // namespace

QVariantMap IOSPhotosItemListModel::itemMap(const ZorvaneShareItem& item) {
    return {{"id", QString::fromStdString(item.id)},
            {"kind", QString::fromStdString(item.kind)},
            {"name", optionalText(item.name)},
            {"originalName", optionalText(item.originalName)},
            {"mime", optionalText(item.mime)},
            {"size", optionalNumber(item.size)},
            {"previewRevision", optionalNumber(item.previewRevision)},
            {"displayName", QString::fromStdString(item.displayName())},
            {"isVideo", item.isVideo()}};
}

void IOSPhotosItemListModel::setItems(std::vector<ZorvaneShareItem> items) {
    // An equal list returns before the reset, which would otherwise make the views drop and
    // rebuild their rows.
    if (items == items_) return;
    beginResetModel();
    items_ = std::move(items);
    endResetModel();
    Q_EMIT countChanged();
}

void IOSPhotosItemListModel::setLeadingPlaceholders(std::size_t count) {
    if (count == placeholders_) return;
    if (count > placeholders_) {
        // Only the difference is announced, and the count changes between begin and end, as Qt
        // requires. Going from 2 to 5 inserts rows 0 to 2; from 5 to 2 removes the same rows.
        beginInsertRows({}, 0, int(count - placeholders_) - 1);
        placeholders_ = count;
        endInsertRows();
    } else {
        beginRemoveRows({}, 0, int(placeholders_ - count) - 1);
        placeholders_ = count;
        endRemoveRows();
    }
    Q_EMIT countChanged();
}

int IOSPhotosItemListModel::rowCount(const QModelIndex& parent) const {
    // The list is flat, so a valid parent has no rows.
    return parent.isValid() ? 0 : int(placeholders_ + items_.size());
}

QVariant IOSPhotosItemListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
    const auto row = std::size_t(index.row());
    // Placeholders answer with empty values of the usual types, so a delegate reads an empty map
    // or string, not undefined.
    if (row < placeholders_) {
        switch (role) {
        case ItemRole: return QVariantMap();
        case IsPlaceholderRole: return true;
        case IsVideoRole: return false;
        case ItemIDRole:
        case DisplayNameRole: return QString();
        default: return {};
        }
    }
    // With 3 placeholders, row 4 is items_[1]; the range check above keeps the index within
    // items_.
    const ZorvaneShareItem& item = items_[row - placeholders_];
    switch (role) {
    case ItemRole: return itemMap(item);
    case ItemIDRole: return QString::fromStdString(item.id);
    case DisplayNameRole: return QString::fromStdString(item.displayName());
    case IsPlaceholderRole: return false;
    case IsVideoRole: return item.isVideo();
    default: return {};
    }
}

QHash<int, QByteArray> IOSPhotosItemListModel::roleNames() const {
    return {{ItemRole, "item"},
            {ItemIDRole, "itemID"},
            {DisplayNameRole, "displayName"},
            {IsPlaceholderRole, "isPlaceholder"},
            {IsVideoRole, "isVideo"}};
}

}  // namespace kestrune
