#pragma once

#include "photos/LibraryAlbumFilter.hpp"
#include "share-client/ZorvanePersonalAlbum.hpp"
#include "share-client/ZorvaneShareSpace.hpp"

#include <QAbstractListModel>
#include <QHash>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <vector>

namespace kestrune {

// The sheet in which the Photos tab's albums are chosen: "All Photos", then a row per personal
// album and per shared album (an album whose token the client would refuse gets none). The choice
// is edited as a draft that starts from the filter in force each time the sheet is presented;
// Apply hands it on once, Cancel drops it. The page that filters its grid owns one and presents it.
class LibraryAlbumFilterSheetModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the page whose grid it filters")
    Q_PROPERTY(bool presented READ presented NOTIFY presentedChanged)
    Q_PROPERTY(bool allPhotosChecked READ allPhotosChecked NOTIFY draftChanged)

public:
    enum Role { TokenRole = Qt::UserRole + 1, TitleRole, ChosenRole, SectionRole };
    using ApplyHandler = std::function<void(LibraryAlbumFilter)>;

    explicit LibraryAlbumFilterSheetModel(QObject* parent = nullptr);

    // Opens the sheet over these albums, in the order given, with `selected` as the draft,
    // replacing any earlier presentation and its handler.
    void present(const std::vector<ZorvanePersonalAlbum>& personalAlbums,
                 const std::vector<ZorvaneShareSpace>& sharedAlbums, LibraryAlbumFilter selected,
                 ApplyHandler onApply);

    bool presented() const { return presented_; }
    const LibraryAlbumFilter& draft() const { return draft_; }
    // No album is chosen: the grid shows every photo. Tokens of albums that are gone still count
    // as chosen, until "All Photos" is tapped.
    bool allPhotosChecked() const { return draft_.empty(); }

    // Adds the row's album to the draft, or takes it out.
    Q_INVOKABLE void toggle(int row);
    // Empties the draft.
    Q_INVOKABLE void chooseAllPhotos();
    // Closes the sheet and hands the draft to the handler, at most once per presentation. A token
    // the client would refuse is left out: it would fail every load of the grid.
    Q_INVOKABLE void apply();
    // Closes the sheet without calling the handler; the next presentation starts again from the
    // filter in force.
    Q_INVOKABLE void cancel();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void presentedChanged();
    void draftChanged();

private:
    struct Row {
        LibraryAlbumFilterRow album;
        // The header of the row's section.
        QString section;
    };

    void setDraft(LibraryAlbumFilter draft);
    void close();

    std::vector<Row> rows_;
    LibraryAlbumFilter draft_;
    ApplyHandler onApply_;
    bool presented_ = false;
};

}  // namespace kestrune
