/*
 * Serves the destination rows to the view and tells it as little as each change requires.
 * setTargets() compares the new values with the stored ones and then stays silent, updates the
 * marks or resets the rows. The mark isn't stored per row: data() derives it by comparing IDs.
 */
#include "photos/ui/PhotosUploadTargetListModel.hpp"

#include "photos/PhotosUploadRules.hpp"

namespace kestrune {

void PhotosUploadTargetListModel::setTargets(std::vector<ZorvaneLibraryUploadTarget> targets,
                                                std::optional<std::string> chosenID) {
    if (targets == targets_) {
        // The same rows: only the marks move.
        if (chosenID == chosenID_) return;
        chosenID_ = std::move(chosenID);
        // An empty list has no last row to name: the range would run from 0 to -1.
        if (!targets_.empty()) Q_EMIT dataChanged(index(0), index(rowCount() - 1), {ChosenRole});
        return;
    }
    // Compared before the move below replaces the old rows.
    const bool countChanges = targets.size() != targets_.size();
    beginResetModel();
    targets_ = std::move(targets);
    chosenID_ = std::move(chosenID);
    endResetModel();
    if (countChanges) Q_EMIT countChanged();
}

int PhotosUploadTargetListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(targets_.size());
}

QVariant PhotosUploadTargetListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
    const auto& target = targets_[std::size_t(index.row())];
    switch (role) {
    case TargetIDRole: return QString::fromStdString(target.id);
    case TitleRole: return QString::fromStdString(target.title);
    case IconRole: return QString::fromStdString(PhotosUploadRules::iconName(target) + ".svg");
    // Without a chosen ID the optional is empty and equals no target's ID.
    case ChosenRole: return chosenID_ == target.id;
    case LastRole: return index.row() == rowCount() - 1;
    default: return {};
    }
}

QHash<int, QByteArray> PhotosUploadTargetListModel::roleNames() const {
    return {{TargetIDRole, "targetID"}, {TitleRole, "title"}, {IconRole, "symbol"}, {ChosenRole, "chosen"},
            {LastRole, "last"}};
}

}  // namespace kestrune

#include "moc_PhotosUploadTargetListModel.cpp"
