/*
 * Lays the grid out as one flat list of rows, the empty cells first and the items after them, so
 * the item at place p of items_ sits at row placeholders_ + p. A new listing swaps in the items
 * and their three indexes together under one model reset, while a change of the empty cells
 * inserts or removes rows at the front. Selection changes touch no rows and are reported through
 * SelectionMarkRole alone. The look-ups go from id to place through places_ and from row to item
 * by taking placeholders_ off again, so both depend on the indexes matching items_.
 */
#include "photos/ui/PhotosItemListModel.hpp"

#include <algorithm>

namespace kestrune {

namespace {

// A missing text becomes an invalid QVariant, which QML reads as undefined and can tell from an
// empty string.
QVariant optionalText(const std::optional<std::string>& text) {
    return text ? QVariant(QString::fromStdString(*text)) : QVariant();
}

// The cast picks one of QVariant's own integer constructors, whatever type std::int64_t is on the
// platform.
QVariant optionalNumber(const std::optional<std::int64_t>& number) {
    return number ? QVariant(qlonglong(*number)) : QVariant();
}

}  // namespace

QVariantMap PhotosItemListModel::itemMap(const ZorvaneShareItem& item) {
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

QString PhotosItemListModel::badgeSymbol(const ZorvaneShareItem& item) {
    // The ending is matched without regard to case, so "Trip.VESSA" gets this symbol even when
    // isVideo() is true.
    if (QString::fromStdString(item.displayName()).endsWith(QStringLiteral(".vessa"), Qt::CaseInsensitive)) {
        return QStringLiteral("livephoto");
    }
    return item.isVideo() ? QStringLiteral("video.fill") : QString();
}

// Four columns and index 1 give "photos-top-pad-4-1".
QString PhotosItemListModel::placeholderIdentity(int columns, std::size_t index) {
    return QStringLiteral("photos-top-pad-%1-%2").arg(columns).arg(index);
}

PhotosItemListModel::Listing PhotosItemListModel::Listing::of(std::vector<ZorvaneShareItem> items) {
    Listing listing;
    listing.items = std::move(items);
    listing.places.reserve(listing.items.size());
    listing.ids.reserve(listing.items.size());
    listing.idList.reserve(qsizetype(listing.items.size()));
    for (std::size_t i = 0; i < listing.items.size(); ++i) {
        const std::string& id = listing.items[i].id;
        // emplace leaves an existing entry alone: the ids a, b, a give the places a = 0 and b = 1,
        // while ids and idList still hold all three.
        listing.places.emplace(id, i);
        listing.ids.push_back(id);
        listing.idList.append(QString::fromStdString(id));
    }
    return listing;
}

void PhotosItemListModel::setItems(std::vector<ZorvaneShareItem> items) {
    // Compared before the indexes are built, so an unchanged list costs no more than the
    // comparison.
    if (items == items_) return;
    setListing(Listing::of(std::move(items)));
}

PhotosItemListModel::Listing PhotosItemListModel::setListing(Listing listing) {
    // The other three parts derive from the items, so equal items mean an equal listing and the
    // views are spared a reset.
    if (listing.items == items_) return listing;
    beginResetModel();
    // All four parts change between begin and end, because views may ask for rows as soon as the
    // reset ends. After the swaps `listing` holds the old list, which is what the caller gets
    // back.
    std::swap(items_, listing.items);
    std::swap(places_, listing.places);
    std::swap(ids_, listing.ids);
    std::swap(idList_, listing.idList);
    endResetModel();
    Q_EMIT countChanged();
    return listing;
}

void PhotosItemListModel::setLeadingPlaceholders(std::size_t count, int columns) {
    // With no empty cells there is nothing to replace, and only the new column count is noted.
    const bool replaced = columns != placeholderColumns_ && placeholders_ != 0;
    if (replaced) {
        // Empty cells are not reused across column counts: they go, and new ones come.
        beginRemoveRows({}, 0, int(placeholders_) - 1);
        // rowCount() is computed from placeholders_, so it has to change between the begin and end
        // calls.
        placeholders_ = 0;
        endRemoveRows();
    }
    // Set before the insertion below, so that the new cells already answer with the new column
    // count in their names.
    placeholderColumns_ = columns;
    if (count == placeholders_) {
        // Reached after a replacement only when the new count is 0: the old empty cells are gone,
        // which still has to be told.
        if (replaced) Q_EMIT countChanged();
        return;
    }
    if (count > placeholders_) {
        // Going from 1 to 3 inserts rows 0 and 1, and each item's row moves down by 2.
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

void PhotosItemListModel::setSelection(bool selecting, const std::set<std::string>& selected) {
    if (selecting == selecting_ && selected == selected_) return;
    selecting_ = selecting;
    selected_ = selected;
    // Without items the range would begin past the last row.
    if (items_.empty()) return;
    Q_EMIT dataChanged(index(int(placeholders_)), index(rowCount() - 1), {SelectionMarkRole});
}

void PhotosItemListModel::applySelectionChange(const PhotoRangeSelection::Change& change) {
    std::vector<int> rows;
    // Outside selection mode the marks are empty, so there is nothing to report, though selected_
    // still changes. An id that is not listed has no row.
    const auto changed = [&](const std::string& id) {
        if (!selecting_) return;
        if (const auto found = places_.find(id); found != places_.end()) rows.push_back(int(placeholders_ + found->second));
    };
    for (const auto& id : change.toDeselect) {
        // Removal goes first, so an id in both sets ends up selected.
        if (selected_.erase(id) > 0) changed(id);
    }
    for (const auto& id : change.toSelect) {
        if (selected_.insert(id).second) changed(id);
    }
    // Out and back in is no change of the cell, but reporting it twice costs nothing shown.
    std::sort(rows.begin(), rows.end());
    // unique drops only neighbouring duplicates, hence the sort before it; the runs below rely on
    // both.
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // One report per run of neighbouring rows: a drag's change is a run or two.
    for (std::size_t i = 0; i < rows.size();) {
        // `end` is one past the run: the rows 3, 4, 5, 9 give one report for 3 to 5 and one for 9.
        std::size_t end = i + 1;
        while (end < rows.size() && rows[end] == rows[end - 1] + 1) ++end;
        Q_EMIT dataChanged(index(rows[i]), index(rows[end - 1]), {SelectionMarkRole});
        i = end;
    }
}

QString PhotosItemListModel::selectionMark(const std::string& id) const {
    if (!selecting_) return QString();
    return selected_.contains(id) ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle");
}

// The pointer leads into items_ and holds only until the next listing is taken over.
const ZorvaneShareItem* PhotosItemListModel::itemAt(int row) const {
    if (row < int(placeholders_) || row >= rowCount()) return nullptr;
    return &items_[std::size_t(row) - placeholders_];
}

QString PhotosItemListModel::cellNameAt(int row) const {
    // The negative row is refused before the cast to std::size_t, which would turn -1 into a huge
    // number.
    if (row < 0 || row >= rowCount()) return {};
    if (std::size_t(row) < placeholders_) return placeholderIdentity(placeholderColumns_, std::size_t(row));
    return QStringLiteral("photos.cell.") + QString::fromStdString(items_[std::size_t(row) - placeholders_].id);
}

QString PhotosItemListModel::selectionMarkAt(int row) const {
    const ZorvaneShareItem* item = itemAt(row);
    return item ? selectionMark(item->id) : QString();
}

// For a repeated id this is the row of its first occurrence, as places_ keeps that one.
int PhotosItemListModel::rowOf(const QString& itemID) const {
    const auto found = places_.find(itemID.toStdString());
    return found == places_.end() ? -1 : int(placeholders_ + found->second);
}

// The place leaves the empty cells out: with 2 of them, the item at place 0 is at row 2.
std::optional<std::size_t> PhotosItemListModel::placeOf(const std::string& itemID) const {
    const auto found = places_.find(itemID);
    return found == places_.end() ? std::nullopt : std::optional(found->second);
}

QString PhotosItemListModel::itemIDAt(int row) const {
    if (row < int(placeholders_) || row >= rowCount()) return {};
    return QString::fromStdString(items_[std::size_t(row) - placeholders_].id);
}

int PhotosItemListModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and the cells of a flat list have no children.
    return parent.isValid() ? 0 : int(placeholders_ + items_.size());
}

QVariant PhotosItemListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
    const auto row = std::size_t(index.row());
    // Empty cells answer each named role with a value of the same type as an item's, so a
    // delegate's typed properties can bind to either kind of cell.
    if (row < placeholders_) {
        switch (role) {
        case ItemRole: return QVariantMap();
        case IsPlaceholderRole: return true;
        case IsVideoRole: return false;
        case CellNameRole: return placeholderIdentity(placeholderColumns_, row);
        case ItemIDRole:
        case DisplayNameRole:
        case BadgeRole:
        case SelectionMarkRole: return QString();
        default: return {};
        }
    }
    const ZorvaneShareItem& item = items_[row - placeholders_];
    switch (role) {
    case ItemRole: return itemMap(item);
    case ItemIDRole: return QString::fromStdString(item.id);
    case DisplayNameRole: return QString::fromStdString(item.displayName());
    case IsPlaceholderRole: return false;
    case IsVideoRole: return item.isVideo();
    // Has to stay the same text as cellNameAt builds, since a cell's name can be read either way.
    case CellNameRole: return QStringLiteral("photos.cell.") + QString::fromStdString(item.id);
    case BadgeRole: return badgeSymbol(item);
    case SelectionMarkRole: return selectionMark(item.id);
    default: return {};
    }
}

QHash<int, QByteArray> PhotosItemListModel::roleNames() const {
    // Delegates bind to these names, so renaming one here means renaming it in the QML too.
    return {{ItemRole, "item"},
            {ItemIDRole, "itemID"},
            {DisplayNameRole, "displayName"},
            {IsPlaceholderRole, "isPlaceholder"},
            {IsVideoRole, "isVideo"},
            {CellNameRole, "cellName"},
            {BadgeRole, "badge"},
            {SelectionMarkRole, "selectionMark"}};
}

}  // namespace kestrune

#include "moc_PhotosItemListModel.cpp"
