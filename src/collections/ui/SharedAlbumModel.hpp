#pragma once

#include "collections/ui/AlbumGridModel.hpp"
#include "photos/ui/LibraryAlbumChoiceListModel.hpp"
#include "share-client/ZorvanePersonalAlbum.hpp"
#include "share-client/ZorvaneShareSpace.hpp"

#include <QtQml/qqmlregistration.h>

#include <optional>
#include <string>
#include <vector>

namespace kestrune {

// The screen of one shared album, a space of the sharing service. It keeps no list of its own:
// it makes its space the sharing model's selected one, once, as soon as that model is connected
// and idle, and shows the model's items while that selection holds. Owners and editors also
// upload, set the cover and delete (after asking); anyone adds items to a personal album, one or
// the selection. Main thread only.
class SharedAlbumModel : public kestrune::AlbumGridModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the Collections page's model")
    Q_PROPERTY(kestrune::LibraryAlbumChoiceListModel* personalAlbums READ personalAlbumList CONSTANT)
    Q_PROPERTY(bool hasPersonalAlbums READ hasPersonalAlbums NOTIFY personalAlbumsChanged)
    Q_PROPERTY(bool showingSelectedAlbumPicker READ showingSelectedAlbumPicker NOTIFY dialogsChanged)
    Q_PROPERTY(bool showingDeleteConfirmation READ showingDeleteConfirmation NOTIFY dialogsChanged)
    Q_PROPERTY(QString deleteTitle READ deleteTitle CONSTANT)

public:
    static constexpr const char* deleteMessage = "The immutable blob is only removed when no catalog reference needs it.";

    SharedAlbumModel(ShareLibrary& share, SceneRestorationModel& restoration,
                        ImmersivePresenting& presenter, ZorvaneShareSpace space, QObject* parent = nullptr);

    // Selects the space once, and asks for the personal albums each time.
    void appear() override;
    // Reloads the sharing model's selected space (whichever it is) as its operation.
    void refresh() override;
    bool canRefresh() const override { return canSaveToPhotos(); }

    std::string albumName() const override { return space_.name; }
    const ZorvaneShareSpace& space() const { return space_; }
    // Owners and editors only, the role compared exactly.
    bool canAdd() const override;
    bool offersPersonalAlbums() const override { return true; }
    bool offersOwnerEntries() const override { return canAdd(); }
    bool didBeginActivation() const { return didBeginActivation_; }

    void setAlbumCover(const QString& itemID) override;
    void requestDelete(const QString& itemID) override;
    Q_INVOKABLE void confirmDelete();
    Q_INVOKABLE void cancelDelete();
    const std::optional<ZorvaneShareItem>& deleteTarget() const { return deleteTarget_; }
    bool showingDeleteConfirmation() const { return deleteTarget_.has_value(); }
    QString deleteTitle() const { return QString::fromStdString("Delete this item from " + space_.name + "?"); }

    // The selection's "Add to Personal Album": the dialog, then each selected item in display
    // order, one request at a time. Refused items stay selected and the error line counts them.
    Q_INVOKABLE void showSelectedAlbumPicker();
    Q_INVOKABLE void chooseSelectedAlbum(int row);
    Q_INVOKABLE void cancelSelectedAlbumPicker();
    bool showingSelectedAlbumPicker() const { return showingSelectedAlbumPicker_; }

    std::vector<ZorvanePersonalAlbum> personalAlbumChoices() const override { return personalAlbums_; }
    LibraryAlbumChoiceListModel* personalAlbumList() { return &personalAlbumList_; }
    bool hasPersonalAlbums() const { return !personalAlbums_.empty(); }

Q_SIGNALS:
    void personalAlbumsChanged();
    void dialogsChanged();

protected:
    std::optional<std::string> shownSpaceID() const override { return space_.id; }
    std::vector<std::string> anonymousLinkIDs() const override;
    std::optional<ZorvaneLibraryUploadTarget> uploadTarget() const override;
    // Reloads only while the sharing model still shows this space.
    void importEnded() override;

private:
    struct Addition;

    void beginActivation();
    void showModelItems();
    bool showsThisSpace() const;
    void addNext(const std::shared_ptr<Addition>& addition);
    void additionEnded(const Addition& addition);

    const ZorvaneShareSpace space_;
    bool didBeginActivation_ = false;
    std::vector<ZorvanePersonalAlbum> personalAlbums_;
    LibraryAlbumChoiceListModel personalAlbumList_;
    bool showingSelectedAlbumPicker_ = false;
    std::optional<ZorvaneShareItem> deleteTarget_;
    bool reloadWhenIdle_ = false;
};

}  // namespace kestrune
