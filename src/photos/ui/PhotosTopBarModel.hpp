#pragma once

#include "photos/ui/LibraryAlbumChoiceListModel.hpp"
#include "photos/ui/LibraryAlbumFilterSheetModel.hpp"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <cstddef>
#include <optional>
#include <string>

namespace kestrune {

class PhotosRootModel;
class ShareLibrary;

// The row of controls floating over the Photos grid: the title and its album-filter line, the
// upload button, the order, media and album menu, the selection's bulk actions and Select/Done,
// with the album filter sheet and the personal-album dialog these open. Owned by the page; main
// thread only. Server answers that arrive after the page is gone are dropped.
class PhotosTopBarModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the Photos page's model")
    // Signed in, and no item of this grid in the viewer.
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(bool showsAlbumSummary READ showsAlbumSummary NOTIFY changed)
    Q_PROPERTY(QString albumSummary READ albumSummary NOTIFY changed)
    Q_PROPERTY(bool albumFiltered READ albumFiltered NOTIFY changed)
    Q_PROPERTY(QString chooseAlbumsTitle READ chooseAlbumsTitle NOTIFY changed)
    Q_PROPERTY(bool canAdd READ canAdd NOTIFY changed)
    // Rows of the "Sort" and "Media Type" pickers, in the menu's order.
    Q_PROPERTY(int sortRow READ sortRow NOTIFY changed)
    Q_PROPERTY(int filterRow READ filterRow NOTIFY changed)
    Q_PROPERTY(bool selecting READ selecting NOTIFY changed)
    Q_PROPERTY(bool showsSelectionMenu READ showsSelectionMenu NOTIFY changed)
    // The save is the sharing model's one operation: refused while another runs.
    Q_PROPERTY(bool canSaveToPhotos READ canSaveToPhotos NOTIFY changed)
    Q_PROPERTY(bool canAddToPersonalAlbum READ canAddToPersonalAlbum NOTIFY changed)
    Q_PROPERTY(kestrune::LibraryAlbumFilterSheetModel* albumFilterSheet READ albumFilterSheet CONSTANT)
    Q_PROPERTY(kestrune::LibraryAlbumChoiceListModel* selectionAlbums READ selectionAlbums CONSTANT)
    Q_PROPERTY(bool showingSelectionAlbumDialog READ showingSelectionAlbumDialog NOTIFY changed)

public:
    // How long a link made for the selection stays valid: 7 days.
    static constexpr std::int64_t linkLifetimeSeconds = 604800;

    PhotosTopBarModel(PhotosRootModel& page, ShareLibrary& share, QObject* parent = nullptr);

    bool shown() const;
    QString title() const;
    bool showsAlbumSummary() const;
    QString albumSummary() const;
    bool albumFiltered() const;
    QString chooseAlbumsTitle() const;
    bool canAdd() const;
    int sortRow() const;
    int filterRow() const;
    bool selecting() const;
    bool showsSelectionMenu() const;
    bool canSaveToPhotos() const;
    bool canAddToPersonalAlbum() const;
    LibraryAlbumFilterSheetModel* albumFilterSheet() { return &albumFilterSheet_; }
    LibraryAlbumChoiceListModel* selectionAlbums() { return &selectionAlbums_; }
    bool showingSelectionAlbumDialog() const { return showingSelectionAlbumDialog_; }

    // Select/Done.
    Q_INVOKABLE void toggleSelecting();
    // Escape: as Done, only in selection mode.
    Q_INVOKABLE void leaveSelection();
    // The add button: the upload destination sheet, on the default destination.
    Q_INVOKABLE void add();
    Q_INVOKABLE void chooseSort(int row);
    Q_INVOKABLE void chooseFilter(int row);
    // "All Photos": no album filter.
    Q_INVOKABLE void showAllPhotos();
    // "Choose Albums…": the album filter sheet, from the filter in force.
    Q_INVOKABLE void chooseAlbums();

    // ---- The selection ----
    // Saves the selected items into the photo library; those not saved stay selected.
    Q_INVOKABLE void saveSelectionToPhotos();
    // "Add to Personal Album": asks which album.
    Q_INVOKABLE void addSelectionToPersonalAlbum();
    // Adds the selected items to the row's album, one after the other. The items that were not
    // added stay selected, with a line saying how many; all added: the selection ends and the
    // grid reloads.
    Q_INVOKABLE void chooseSelectionAlbum(int row);
    Q_INVOKABLE void cancelSelectionAlbum();
    // An anonymous download link for the selection; on failure the selection stays.
    Q_INVOKABLE void createAnonymousLink();

Q_SIGNALS:
    void changed();

private:
    struct Addition;

    void addNext(const std::shared_ptr<Addition>& addition);
    void additionEnded(const Addition& addition);
    void setShowingSelectionAlbumDialog(bool showing);

    PhotosRootModel& page_;
    ShareLibrary& share_;
    LibraryAlbumFilterSheetModel albumFilterSheet_;
    LibraryAlbumChoiceListModel selectionAlbums_;
    bool showingSelectionAlbumDialog_ = false;
};

}  // namespace kestrune
