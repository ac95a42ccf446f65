#pragma once

#include "media-cache/ui/ZorvaneDiskCachedSharePreview.hpp"
#include "media-cache/ui/ZorvaneSharePreviewFetcher.hpp"
#include "photos/ui/PhotosItemListModel.hpp"
#include "share-client/ZorvaneShareItem.hpp"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

namespace kestrune {

// What one cell of a library grid shows: the cell at `index` of `cells`, read from the cells'
// items as typed values. A grid's rows are reused as it scrolls, so a cell is handed another index
// many times a second; each value here is reported only when it changes (a new item changes its id
// and names, rarely its badge or mark), and a change of the cells reaches only the cells it covers.
// The item goes straight to the preview of the cell's picture, with no script value on the way.
// Main thread only.
class LibraryGridCellState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kestrune::PhotosItemListModel* cells READ cells WRITE setCells NOTIFY cellsChanged)
    // The cell's index in `cells`; one past the last cell (a short last row) shows nothing.
    Q_PROPERTY(int index READ index WRITE setIndex NOTIFY indexChanged)
    // The cell lies inside the cells.
    Q_PROPERTY(bool exists READ exists NOTIFY shownChanged)
    // An empty cell before the items, or no cell at all.
    Q_PROPERTY(bool isPlaceholder READ isPlaceholder NOTIFY shownChanged)
    // The item's id; empty for an empty cell.
    Q_PROPERTY(QString itemID READ itemID NOTIFY itemIDChanged)
    // PhotosItemListModel's CellNameRole.
    Q_PROPERTY(QString cellName READ cellName NOTIFY cellNameChanged)
    // The kind badge's symbol (BadgeRole); empty for none.
    Q_PROPERTY(QString badge READ badge NOTIFY badgeChanged)
    // The selection mark's symbol (SelectionMarkRole); empty outside selection mode.
    Q_PROPERTY(QString selectionMark READ selectionMark NOTIFY selectionMarkChanged)
    // The preview of the cell's picture: it is handed the cell's item whenever that changes, an
    // empty one for an empty cell.
    Q_PROPERTY(kestrune::ZorvaneDiskCachedSharePreview* preview READ preview WRITE setPreview NOTIFY previewChanged)

public:
    explicit LibraryGridCellState(QObject* parent = nullptr);

    PhotosItemListModel* cells() const { return cells_; }
    void setCells(PhotosItemListModel* cells);
    int index() const { return index_; }
    void setIndex(int index);
    ZorvaneDiskCachedSharePreview* preview() const { return preview_; }
    void setPreview(ZorvaneDiskCachedSharePreview* preview);

    bool exists() const { return exists_; }
    bool isPlaceholder() const { return !exists_ || !item_; }
    QString itemID() const { return itemID_; }
    QString cellName() const { return cellName_; }
    QString badge() const { return badge_; }
    QString selectionMark() const { return selectionMark_; }
    // The item the cell shows; none for an empty cell.
    const std::optional<ZorvaneShareItem>& item() const { return item_; }

Q_SIGNALS:
    void cellsChanged();
    void indexChanged();
    void previewChanged();
    void shownChanged();
    void itemIDChanged();
    void cellNameChanged();
    void badgeChanged();
    void selectionMarkChanged();

private:
    // Reads the cell again and reports what changed.
    void refresh();
    void cellsDataChanged(int top, int bottom);
    void handItemToPreview();

    QPointer<PhotosItemListModel> cells_;
    int index_ = -1;
    QPointer<ZorvaneDiskCachedSharePreview> preview_;
    std::vector<QMetaObject::Connection> connections_;

    bool exists_ = false;
    std::optional<ZorvaneShareItem> item_;
    QString itemID_;
    QString cellName_;
    QString badge_;
    QString selectionMark_;
};

}  // namespace kestrune
