#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <string>
#include <vector>

namespace kestrune {

// The albums of the Collections tab as its list shows them: the personal albums in the server's
// order, then the spaces listed as shared albums.
class IOSCollectionsAlbumListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the Collections page's model")

public:
    enum Role { AlbumIDRole = Qt::UserRole + 1, TitleRole, PersonalRole };

    struct Row {
        std::string albumID;
        std::string title;
        bool personal = false;
        bool operator==(const Row&) const = default;
    };

    explicit IOSCollectionsAlbumListModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    void setRows(std::vector<Row> rows);
    const std::vector<Row>& rows() const { return rows_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    std::vector<Row> rows_;
};

}  // namespace kestrune
