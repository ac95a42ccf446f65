#pragma once

#include "photos/ui/IOSImmersiveItemSource.hpp"
#include "share-client/ZorvaneShareItem.hpp"

#include <QAbstractListModel>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <cstddef>
#include <vector>

namespace kestrune {

// The Photos grid's cells: the empty cells that fill the first row, then one per item, so the
// newest item ends the last row.
class IOSPhotosItemListModel : public QAbstractListModel, public IOSImmersiveItemSource {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the Photos page's model")
    Q_PROPERTY(int count READ rowCountValue NOTIFY countChanged)

public:
    enum Role {
        // Every key a preview reads of an item (ZorvaneDiskCachedSharePreview), with its display
        // name and kind; an empty map for a placeholder.
        ItemRole = Qt::UserRole + 1,
        ItemIDRole,
        DisplayNameRole,
        IsPlaceholderRole,
        IsVideoRole,
    };
    Q_ENUM(Role)

    using QAbstractListModel::QAbstractListModel;

    static QVariantMap itemMap(const ZorvaneShareItem& item);

    void setItems(std::vector<ZorvaneShareItem> items);
    void setLeadingPlaceholders(std::size_t count);
    std::size_t leadingPlaceholders() const { return placeholders_; }
    const std::vector<ZorvaneShareItem>& items() const { return items_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int rowCountValue() const { return rowCount(); }

    const std::vector<ZorvaneShareItem>& immersiveItems() const override { return items_; }
    int immersiveRow(std::size_t index) const override { return int(placeholders_ + index); }

Q_SIGNALS:
    void countChanged();

private:
    std::vector<ZorvaneShareItem> items_;
    std::size_t placeholders_ = 0;
};

}  // namespace kestrune
