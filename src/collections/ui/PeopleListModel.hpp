#pragma once

#include "share-client/ZorvaneLibraryPerson.hpp"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace kestrune {

// People as a strip or grid shows them, in the server's order: the portrait's person, the caption
// ("Unnamed" without a name) and whether the pin shows.
class PeopleListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the Collections models")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role { PersonIDRole = Qt::UserRole + 1, CaptionRole, PinnedRole, PersonRole };

    explicit PeopleListModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    void setPeople(std::vector<ZorvaneLibraryPerson> people);
    const std::vector<ZorvaneLibraryPerson>& people() const { return people_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();

private:
    std::vector<ZorvaneLibraryPerson> people_;
};

}  // namespace kestrune
