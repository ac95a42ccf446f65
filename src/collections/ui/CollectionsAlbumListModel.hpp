#pragma once

#include "share-client/ZorvaneShareItem.hpp"

#include <QAbstractListModel>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <string>
#include <vector>

namespace kestrune {

// A strip of square tiles of the Collections list. The albums: the personal albums in the server's
// order, then the spaces listed as shared albums. The pinned shortcuts: their destination ("links",
// "personal", "recent", "map") as the album id.
class CollectionsAlbumListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the Collections page's model")

public:
    enum Role { AlbumIDRole = Qt::UserRole + 1, TitleRole, PersonalRole, SymbolRole, CoverRole, URLRole, TileKindRole };
    // What a row's tile draws: its cover or symbol in a square, or the map around the first cluster.
    enum class TileKind { Square, Map };
    Q_ENUM(TileKind)

    struct Row {
        std::string albumID;
        std::string title;
        bool personal = false;
        // Shown only when there is neither cover nor URL.
        std::string symbol;
        // The item whose small preview fills the tile.
        std::optional<ZorvaneShareItem> cover;
        // An image to show when there is no cover.
        std::optional<std::string> url;
        TileKind tileKind = TileKind::Square;
        bool operator==(const Row&) const = default;
    };

    explicit CollectionsAlbumListModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    void setRows(std::vector<Row> rows);
    const std::vector<Row>& rows() const { return rows_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    std::vector<Row> rows_;
};

}  // namespace kestrune
