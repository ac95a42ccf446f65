#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <string>
#include <vector>

namespace kestrune {

// The albums a sheet or dialog offers to add an item to, one row each, in the order given: the
// album's name and, for a shared album, the user's role in it as the row shows it.
class LibraryAlbumChoiceListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the actions that offer the albums")
    Q_PROPERTY(int count READ rowCountValue NOTIFY countChanged)

public:
    enum Role { AlbumIDRole = Qt::UserRole + 1, TitleRole, DetailRole };
    Q_ENUM(Role)

    struct Choice {
        std::string id;
        std::string title;
        std::string detail;
        bool operator==(const Choice&) const = default;
    };

    using QAbstractListModel::QAbstractListModel;

    void setChoices(std::vector<Choice> choices);
    const std::vector<Choice>& choices() const { return choices_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int rowCountValue() const { return rowCount(); }

Q_SIGNALS:
    void countChanged();

private:
    std::vector<Choice> choices_;
};

}  // namespace kestrune
