#include "collections/ui/LibraryMediaListModel.hpp"
#include "share-model/ui/ShareLibrary.hpp"

#include "collections/CollectionsOpeningRect.hpp"

#include <algorithm>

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
    if (size == contentSize_) return;
    contentSize_ = size;
    Q_EMIT contentSizeChanged();
}

void LibraryMediaListModel::openViewer(const QString& itemID) { open(itemID.toStdString(), false); }

void LibraryMediaListModel::appear() {
    const auto& viewed = restoration_.restoration().snapshot().viewedItems;
    if (const auto entry = viewed.find(gridName_); entry != viewed.end()) open(entry->second, true);
}

void LibraryMediaListModel::open(const std::string& itemID, bool fromRestoration) {
    if (presenter_.hasTransitions()) return;
    const auto found = std::find_if(items().begin(), items().end(),
                                    [&](const ZorvaneShareItem& item) { return item.id == itemID; });
    if (found == items().end()) return;

    std::optional<PhotoRect> cellFrame;
    if (const auto frame = presenter_.sourceFrame(gridName_, itemID)) {
        cellFrame = PhotoRect{frame->x(), frame->y(), frame->width(), frame->height()};
    }
    const PhotoRect rect = CollectionsOpeningRect::choose(fromRestoration, cellFrame, contentSize_.width(),
                                                             contentSize_.height());
    ImmersivePresenting::OpenRequest request;
    request.scope = gridName_;
    request.items = items();
    request.restorationKey = gridName_;
    request.itemID = itemID;
    request.openingSourceRect = QRectF(rect.x, rect.y, rect.width, rect.height);
    presenter_.open(std::move(request));
}

}  // namespace kestrune
