/*
 * Holds the items of one named grid and asks the presenter to show one of them, either on a click
 * or when the grid appears and the window's snapshot remembers a viewed item. Both routes end in
 * open(), which passes the list and content size as they stand at that moment.
 */
#include "collections/ui/LibraryMediaListModel.hpp"
#include "share-model/ui/ShareLibrary.hpp"

#include "collections/CollectionsViewerFallback.hpp"

#include <QRectF>

namespace kestrune {

ShareSession* LibraryMediaListModel::shareModel() const { return &share_; }

LibraryMediaListModel::LibraryMediaListModel(std::string title, std::string gridName, ShareLibrary& share,
                                                   SceneRestorationModel& restoration,
                                                   ImmersivePresenting& presenter, QObject* parent)
    : QObject(parent),
      title_(std::move(title)),
      gridName_(std::move(gridName)),
      share_(share),
      restoration_(restoration),
      presenter_(presenter),
      cells_(this) {}

void LibraryMediaListModel::setItems(std::vector<ZorvaneShareItem> items) {
    cells_.setItems(std::move(items));
    Q_EMIT itemsChanged();
}

QStringList LibraryMediaListModel::itemIDs() const {
    QStringList ids;
    ids.reserve(qsizetype(items().size()));
    for (const auto& item : items()) ids.push_back(QString::fromStdString(item.id));
    return ids;
}

void LibraryMediaListModel::setContentSize(const QSizeF& size) {
    // QSizeF compares fuzzily, so a negligible difference in size is dropped along with an equal
    // one.
    if (size == contentSize_) return;
    contentSize_ = size;
    Q_EMIT contentSizeChanged();
}

void LibraryMediaListModel::openViewer(const QString& itemID) { open(itemID.toStdString(), false); }

void LibraryMediaListModel::appear() {
    const auto& viewed = restoration_.restoration().snapshot().viewedItems;
    // With no entry under this grid's name nothing opens. A found id is passed on without checking
    // that items() still holds it.
    if (const auto entry = viewed.find(gridName_); entry != viewed.end()) open(entry->second, true);
}

void LibraryMediaListModel::open(const std::string& itemID, bool fromRestoration) {
    // Until a size is set, contentSize_ is a default QSizeF, so the square is computed from -1 by
    // -1.
    const PhotoRect fallback = CollectionsViewerFallback::square(contentSize_.width(), contentSize_.height());
    presenter_.open({.scope = gridName_,
                     .itemID = itemID,
                     .items = items(),
                     .fallbackRect = QRectF(fallback.x, fallback.y, fallback.width, fallback.height),
                     .fromRestoration = fromRestoration});
}

}  // namespace kestrune

#include "moc_LibraryMediaListModel.cpp"
