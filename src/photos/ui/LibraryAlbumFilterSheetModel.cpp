/*
 * Lists albums under two section headers and edits which of them are chosen, as a draft set of
 * tokens kept apart from the rows. present() fills both, stores the handler and opens the sheet;
 * toggle() and chooseAllPhotos() then change the draft through setDraft(), which tells the views.
 * apply() and cancel() both end the presentation through close(), and after it those four do
 * nothing until the next present().
 */
#include "photos/ui/LibraryAlbumFilterSheetModel.hpp"

#include <utility>

namespace kestrune {

LibraryAlbumFilterSheetModel::LibraryAlbumFilterSheetModel(QObject* parent) : QAbstractListModel(parent) {}

void LibraryAlbumFilterSheetModel::present(const std::vector<ZorvanePersonalAlbum>& personalAlbums,
                                              const std::vector<ZorvaneShareSpace>& sharedAlbums,
                                              LibraryAlbumFilter selected, ApplyHandler onApply) {
    beginResetModel();
    rows_.clear();
    for (auto& album : albumFilterRows(personalAlbums)) {
        rows_.push_back({std::move(album), QStringLiteral("Personal Albums")});
    }
    for (auto& album : albumFilterRows(sharedAlbums)) rows_.push_back({std::move(album), QStringLiteral("Shared Albums")});
    draft_ = std::move(selected);
    endResetModel();
    Q_EMIT draftChanged();
    onApply_ = std::move(onApply);
    // Presenting over an open sheet swaps its contents without presentedChanged; otherwise that
    // signal comes last, when rows, draft and handler are all in place.
    if (!presented_) {
        presented_ = true;
        Q_EMIT presentedChanged();
    }
}

void LibraryAlbumFilterSheetModel::toggle(int row) {
    if (!presented_ || row < 0 || row >= rowCount()) return;
    LibraryAlbumFilter draft = draft_;
    const std::string& token = rows_[static_cast<std::size_t>(row)].album.token;
    // erase() returns 0 for a token that was not there: with {a} chosen, tapping b gives {a, b},
    // and tapping it again gives {a}.
    if (!draft.erase(token)) draft.insert(token);
    setDraft(std::move(draft));
}

void LibraryAlbumFilterSheetModel::chooseAllPhotos() {
    if (presented_) setDraft({});
}

void LibraryAlbumFilterSheetModel::apply() {
    if (!presented_) return;
    // Handler and filter are taken out before close(), which clears onApply_ and signals; the
    // handler runs last, so it may present the sheet again without that being undone.
    ApplyHandler handler = std::exchange(onApply_, {});
    LibraryAlbumFilter chosen = sendableAlbumFilter(draft_);
    close();
    if (handler) handler(std::move(chosen));
}

void LibraryAlbumFilterSheetModel::cancel() {
    if (presented_) close();
}

// The draft stays on show while the sheet fades out; the next presentation replaces it.
void LibraryAlbumFilterSheetModel::close() {
    onApply_ = {};
    presented_ = false;
    Q_EMIT presentedChanged();
}

void LibraryAlbumFilterSheetModel::setDraft(LibraryAlbumFilter draft) {
    if (draft == draft_) return;
    draft_ = std::move(draft);
    // Chosen is looked up in the draft, so any row may have changed; an empty list has no valid
    // index to report.
    if (!rows_.empty()) Q_EMIT dataChanged(index(0), index(rowCount() - 1), {ChosenRole});
    Q_EMIT draftChanged();
}

int LibraryAlbumFilterSheetModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant LibraryAlbumFilterSheetModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case TokenRole:
            return QString::fromStdString(row.album.token);
        case Qt::DisplayRole:
        case TitleRole:
            return QString::fromStdString(row.album.title);
        case ChosenRole:
            return draft_.contains(row.album.token);
        case SectionRole:
            return row.section;
        default:
            return {};
    }
}

QHash<int, QByteArray> LibraryAlbumFilterSheetModel::roleNames() const {
    return {{TokenRole, "token"}, {TitleRole, "title"}, {ChosenRole, "chosen"}, {SectionRole, "section"}};
}

}  // namespace kestrune

#include "moc_LibraryAlbumFilterSheetModel.cpp"
