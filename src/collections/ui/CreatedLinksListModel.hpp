#pragma once

#include "share-client/ZorvaneShareDownloadLink.hpp"

#include <QAbstractListModel>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace kestrune {

// The created download links as their list shows them, in the server's order.
class CreatedLinksListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the Collections page's model")

public:
    enum Role {
        LinkIDRole = Qt::UserRole + 1,
        LabelRole,
        // The count and " item(s)": there is no singular.
        ItemCountTextRole,
        // Empty without a preview.
        PreviewURLRole,
    };

    explicit CreatedLinksListModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    void setLinks(std::vector<ZorvaneShareDownloadLink> links);
    static QString itemCountText(std::int64_t count);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    std::vector<ZorvaneShareDownloadLink> links_;
};

}  // namespace kestrune
