/*
 * Serves a list of albums to a view as flat rows of three texts, swapped whole by setChoices().
 */
#include "photos/ui/LibraryAlbumChoiceListModel.hpp"

namespace kestrune {

void LibraryAlbumChoiceListModel::setChoices(std::vector<Choice> choices) {
    // An equal list stops here, as a reset makes views rebuild their rows.
    if (choices == choices_) return;
    // Compared before the move: replacing 3 albums by 3 others resets the rows but leaves
    // countChanged unsent.
    const bool countChanges = choices.size() != choices_.size();
    beginResetModel();
    choices_ = std::move(choices);
    endResetModel();
    if (countChanges) Q_EMIT countChanged();
}

int LibraryAlbumChoiceListModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(choices_.size());
}

QVariant LibraryAlbumChoiceListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
    const Choice& choice = choices_[std::size_t(index.row())];
    switch (role) {
    case AlbumIDRole: return QString::fromStdString(choice.id);
    case TitleRole: return QString::fromStdString(choice.title);
    case DetailRole: return QString::fromStdString(choice.detail);
    default: return {};
    }
}

QHash<int, QByteArray> LibraryAlbumChoiceListModel::roleNames() const {
    return {{AlbumIDRole, "albumID"}, {TitleRole, "title"}, {DetailRole, "detail"}};
}

}  // namespace kestrune

#include "moc_LibraryAlbumChoiceListModel.cpp"
