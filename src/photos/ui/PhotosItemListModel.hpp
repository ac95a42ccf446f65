#pragma once

#include "photos/PhotoRangeSelection.hpp"
#include "photos/ui/ImmersiveItemSource.hpp"
#include "share-client/ZorvaneShareItem.hpp"

#include <QAbstractListModel>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace kestrune {

// The Photos grid's cells: the empty cells that fill the first row, then one per item, so the
// newest item ends the last row.
class PhotosItemListModel : public QAbstractListModel, public ImmersiveItemSource {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the Photos page's model")
    Q_PROPERTY(int count READ rowCountValue NOTIFY countChanged)
    Q_PROPERTY(int leadingPlaceholders READ leadingPlaceholderCount NOTIFY countChanged)

public:
    enum Role {
        // Every key a preview reads of an item (ZorvaneDiskCachedSharePreview), with its display
        // name and kind; an empty map for a placeholder.
        ItemRole = Qt::UserRole + 1,
        ItemIDRole,
        DisplayNameRole,
        IsPlaceholderRole,
        IsVideoRole,
        // The cell's identity and objectName: "photos.cell." + the item id, or for an empty cell
        // "photos-top-pad-<columns>-<index>", so a change of columns replaces every empty cell.
        CellNameRole,
        // The kind badge's symbol: "livephoto", "video.fill", or empty for none.
        BadgeRole,
        // In selection mode "checkmark.circle.fill" or "circle"; empty otherwise.
        SelectionMarkRole,
    };
    Q_ENUM(Role)

    // Items ready to be shown, with every item's place (the first of a repeated id keeps it, as
    // rowOf finds it) and the ids in order, for the views and the selection. Making one costs in
    // proportion to the list and touches no model, so a long list's is made off the main thread
    // and the model only takes it over.
    struct Listing {
        std::vector<ZorvaneShareItem> items;
        std::unordered_map<std::string, std::size_t> places;
        std::vector<std::string> ids;
        QStringList idList;

        static Listing of(std::vector<ZorvaneShareItem> items);
    };

    using QAbstractListModel::QAbstractListModel;

    static QVariantMap itemMap(const ZorvaneShareItem& item);
    // An archive by its name first, whatever its type says; then a video.
    static QString badgeSymbol(const ZorvaneShareItem& item);
    static QString placeholderIdentity(int columns, std::size_t index);

    void setItems(std::vector<ZorvaneShareItem> items);
    // Shows `listing` unless it lists the same items; returns what it replaced (or `listing`
    // itself, unused), for the caller to let go of where it costs nothing.
    Listing setListing(Listing listing);
    // The empty cells for rows of `columns`; a new column count replaces them all.
    void setLeadingPlaceholders(std::size_t count, int columns);
    std::size_t leadingPlaceholders() const { return placeholders_; }
    void setSelection(bool selecting, const std::set<std::string>& selected);
    // One write of drag-to-select: only the items it changes are touched and reported, however
    // large the selection; takes out `change.toDeselect`, then adds `change.toSelect`.
    void applySelectionChange(const PhotoRangeSelection::Change& change);
    // What a grid's cell shows, read by LibraryGridCellState without a QVariant on the way: the
    // item the cell at `row` shows, null for an empty cell or a row out of range.
    const ZorvaneShareItem* itemAt(int row) const;
    // The cell's CellNameRole and SelectionMarkRole; empty for a row out of range.
    QString cellNameAt(int row) const;
    QString selectionMarkAt(int row) const;
    // The row of the item's cell, or -1.
    Q_INVOKABLE int rowOf(const QString& itemID) const;
    // The item id of a row; empty for an empty cell or a row out of range.
    Q_INVOKABLE QString itemIDAt(int row) const;
    // The item's place in items(), or nothing.
    std::optional<std::size_t> placeOf(const std::string& itemID) const;
    const std::vector<ZorvaneShareItem>& items() const { return items_; }
    // The items' ids in order, as they are and for QML.
    const std::vector<std::string>& ids() const { return ids_; }
    const QStringList& idList() const { return idList_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int rowCountValue() const { return rowCount(); }
    int leadingPlaceholderCount() const { return int(placeholders_); }

    const std::vector<ZorvaneShareItem>& immersiveItems() const override { return items_; }
    int immersiveRow(std::size_t index) const override { return int(placeholders_ + index); }

Q_SIGNALS:
    void countChanged();

private:
    QString selectionMark(const std::string& id) const;

    std::vector<ZorvaneShareItem> items_;
    // Each item's place in items_.
    std::unordered_map<std::string, std::size_t> places_;
    std::vector<std::string> ids_;
    QStringList idList_;
    std::size_t placeholders_ = 0;
    int placeholderColumns_ = 0;
    bool selecting_ = false;
    std::set<std::string> selected_;
};

}  // namespace kestrune
