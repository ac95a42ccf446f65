/*
 * Runs an album search list for QML: present() opens it on a service's suggestions, typing
 * schedules a delayed load(), and the answer replaces the rows. A load, a cancel or text typed
 * while the list is open moves generation_ on, and an answer carrying an older number is dropped,
 * so replies may come in any order. choose() closes the list before it asks the service to open
 * the album.
 */
#include "app/ui/KestruneAlbumChooserModel.hpp"

#include "app/ui/KestruneIntentService.hpp"

#include <algorithm>

namespace kestrune {

KestruneAlbumChooserModel::KestruneAlbumChooserModel(DelayedStepScheduler& steps, QObject* parent)
    : QAbstractListModel(parent), steps_(steps) {}

KestruneAlbumChooserModel::~KestruneAlbumChooserModel() = default;

int KestruneAlbumChooserModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant KestruneAlbumChooserModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
    const Album& album = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case AlbumIDRole: return album.id;
    case Qt::DisplayRole:
    case NameRole: return album.name;
    case KindRole: return album.kind;
    default: return {};
    }
}

QHash<int, QByteArray> KestruneAlbumChooserModel::roleNames() const {
    return {{AlbumIDRole, "albumID"}, {NameRole, "name"}, {KindRole, "kind"}};
}

QString KestruneAlbumChooserModel::emptyText() const {
    return loaded_ && !busy_ && errorText_.isEmpty() && rows_.empty() ? QStringLiteral("No albums") : QString();
}

void KestruneAlbumChooserModel::present(KestruneIntentService& service) {
    service_ = &service;
    pendingSearch_.cancel();
    if (!searchText_.isEmpty()) {
        // Cleared by hand, since setSearchText() on an open chooser would schedule a second load
        // after the pause.
        searchText_.clear();
        Q_EMIT searchTextChanged();
    }
    setRows({});
    loaded_ = false;
    // Must come before load(): an answer is ignored while presented_ is false.
    setPresented(true);
    load();
}

void KestruneAlbumChooserModel::setSearchText(const QString& text) {
    if (text == searchText_) return;
    searchText_ = text;
    Q_EMIT searchTextChanged();
    if (!presented_) return;
    // Typing on makes the earlier text's answer moot before it arrives.
    ++generation_;
    pendingSearch_ = steps_.schedule(searchPause, [this] { load(); });
}

void KestruneAlbumChooserModel::load() {
    if (!service_) return;
    // With generation 5 loading, a keystroke makes it 6 and the load after the pause 7; answer 5
    // then matches nothing and leaves the rows alone.
    const std::uint64_t generation = ++generation_;
    const QString text = searchText_.trimmed();
    busy_ = true;
    errorText_.clear();
    Q_EMIT stateChanged();
    const auto method =
        text.isEmpty() ? KestruneIntentService::Method::suggestedAlbums : KestruneIntentService::Method::findAlbums;
    // The answer may come after the model is gone, so the callback holds a QPointer and not
    // `this`.
    QPointer<KestruneAlbumChooserModel> self(this);
    service_->perform(method, {text, {}}, [self, generation](const KestruneIntentService::Outcome& outcome) {
        if (!self || !self->presented_ || generation != self->generation_) return;
        self->busy_ = false;
        self->loaded_ = true;
        std::vector<Album> rows;
        if (outcome.errorName.isEmpty()) {
            for (const QStringList& row : outcome.values.value(0).value<QList<QStringList>>()) {
                rows.push_back({row.value(0), row.value(1), row.value(2)});
            }
        } else {
            self->errorText_ = outcome.message;
        }
        self->setRows(std::move(rows));
        Q_EMIT self->stateChanged();
    });
}

void KestruneAlbumChooserModel::setRows(std::vector<Album> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
    currentIndex_ = rows_.empty() ? -1 : 0;
    // Sent even when the number stays 0, because row 0 may now be another album.
    Q_EMIT currentIndexChanged();
}

void KestruneAlbumChooserModel::setCurrentIndex(int index) {
    // std::clamp needs a low bound no higher than the high one, which an empty list (0 and -1)
    // would break. With 3 rows, moving down from row 2 asks for 3, gets 2 and signals nothing.
    const int clamped = rows_.empty() ? -1 : std::clamp(index, 0, rowCount() - 1);
    if (clamped == currentIndex_) return;
    currentIndex_ = clamped;
    Q_EMIT currentIndexChanged();
}

void KestruneAlbumChooserModel::moveCurrent(int delta) { setCurrentIndex(currentIndex_ + delta); }

void KestruneAlbumChooserModel::choose(int row) {
    if (!presented_ || !service_ || row < 0 || row >= rowCount()) return;
    // Copied before cancel(), whose signals run handlers that might change rows_.
    const QString id = rows_[static_cast<std::size_t>(row)].id;
    cancel();
    // Its failure shows on the window as any intent's does.
    service_->perform(KestruneIntentService::Method::openAlbum, {id, {}}, [](const KestruneIntentService::Outcome&) {});
}

void KestruneAlbumChooserModel::cancel() {
    pendingSearch_.cancel();
    ++generation_;
    // The dropped answer can no longer clear busy_, so it is done here.
    if (busy_) {
        busy_ = false;
        Q_EMIT stateChanged();
    }
    setPresented(false);
}

void KestruneAlbumChooserModel::setPresented(bool presented) {
    if (presented == presented_) return;
    presented_ = presented;
    Q_EMIT presentedChanged();
}

}  // namespace kestrune

#include "moc_KestruneAlbumChooserModel.cpp"
