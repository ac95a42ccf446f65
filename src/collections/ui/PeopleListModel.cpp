/*
 * Presents a vector of people to QML as a flat, read-only list. A changed vector replaces the old
 * one in a full model reset, and data() then answers each role from the person at that row.
 */
#include "collections/ui/PeopleListModel.hpp"

#include "collections/ui/PeopleFaceThumbnailController.hpp"
#include "media-cache/ui/ZorvaneSharePreviewFetcher.hpp"

namespace kestrune {

void PeopleListModel::setPeople(std::vector<ZorvaneLibraryPerson> people) {
    if (people == people_) return;
    // Compared before the move below, which replaces the old vector. The signal itself waits until
    // the reset has ended, when rowCount() gives the new number.
    const bool countChanges = people.size() != people_.size();
    beginResetModel();
    people_ = std::move(people);
    endResetModel();
    if (countChanges) Q_EMIT countChanged();
}

int PeopleListModel::rowCount(const QModelIndex& parent) const {
    // Rows have no children, so a valid parent has none to count.
    return parent.isValid() ? 0 : int(people_.size());
}

QVariant PeopleListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= int(people_.size())) return {};
    const ZorvaneLibraryPerson& person = people_[std::size_t(index.row())];
    switch (role) {
    case PersonIDRole:
        return QString::fromStdString(person.id);
    case CaptionRole:
        // An empty name stays empty; only a missing one is "Unnamed".
        return person.name ? QString::fromStdString(*person.name) : QStringLiteral("Unnamed");
    case PinnedRole:
        return person.isPinned();
    case PersonRole:
        return zorvaneLibraryPersonToVariant(person);
    default:
        return {};
    }
}

QHash<int, QByteArray> PeopleListModel::roleNames() const {
    return {{PersonIDRole, "personID"}, {CaptionRole, "caption"}, {PinnedRole, "pinned"}, {PersonRole, "person"}};
}

}  // namespace kestrune

#include "moc_PeopleListModel.cpp"
