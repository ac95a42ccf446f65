#pragma once

#include "share-client/ZorvaneLibraryUploadTarget.hpp"
#include "share-client/ZorvaneShareFolderCrumb.hpp"
#include "share-client/ZorvaneShareItem.hpp"
#include "share-client/ZorvaneShareSpace.hpp"
#include "share-model/ui/ShareLibraryCalls.hpp"
#include "share-model/ui/ShareSession.hpp"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestrune {

// The signed-in sharing library as the feature models see it: the spaces, the selected space's
// items, the spaces' covers and counts and the favourites, the operations that change them
// through the one running operation, and the direct calls. Main thread only; the sharing model
// implements it and the window's composition hands it to the features.
class ShareLibrary : public ShareSession, public ShareLibraryCalls {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Implemented by the sharing model")

public:
    using ShareSession::Completion;
    using ShareSession::ShareSession;

    const std::vector<ZorvaneShareSpace>& spaces() const { return spaces_; }
    const std::vector<ZorvaneShareItem>& items() const { return items_; }
    const std::optional<std::string>& selectedSpaceID() const { return selectedSpaceID_; }
    const std::vector<ZorvaneShareFolderCrumb>& folderStack() const { return folderStack_; }
    std::optional<std::string> currentFolderID() const;
    const std::map<std::string, ZorvaneShareItem>& spaceCoverItems() const { return spaceCoverItems_; }
    const std::map<std::string, int>& spaceItemCounts() const { return spaceItemCounts_; }
    const std::set<std::string>& favoriteItemIDs() const { return favoriteItemIDs_; }
    std::optional<ZorvaneShareSpace> selectedSpace() const;

    // ---- Through the one running operation (nothing happens while another runs) ----
    // Reloads the spaces.
    Q_INVOKABLE virtual void refresh() = 0;
    // Shows a space's top level: selects it at once and loads its items.
    Q_INVOKABLE void selectSpace(const QString& id) { selectSpace(id.toStdString()); }
    virtual void selectSpace(const std::string& id) = 0;
    // Reloads the selected space's items, shown as "Refreshing…".
    virtual void refreshSpaceItems(const std::string& spaceID) = 0;
    virtual void loadSpaces(Completion completion) = 0;
    // Reads the covers and item counts of the spaces as last loaded again, beside the running
    // operation; a pass still under way gives way to it. Nothing while signed out.
    virtual void refreshSpaceOverview() = 0;
    virtual void setAlbumCover(const ZorvaneShareItem& item) = 0;
    virtual void copyItem(const ZorvaneShareItem& item, const ZorvaneShareSpace& destination) = 0;
    // `completion` runs only when every file was deleted.
    virtual void deleteItems(const std::vector<ZorvaneShareItem>& items, std::function<void()> completion = {}) = 0;
    // Saves the items into the photo library. `completion` gets the ids not saved, once every
    // savable item was tried.
    virtual void saveToPhotos(const std::vector<ZorvaneShareItem>& items,
                              std::function<void(const std::set<std::string>&)> completion = {}) = 0;
    // Uploads photo library items into `target`, as one operation once the running one ended.
    // `completion` runs at most once: false when nothing was started, else whether any item was
    // imported.
    virtual void importFromPhotos(std::vector<std::string> localIdentifiers, ZorvaneLibraryUploadTarget target,
                                  std::function<void(bool)> completion = {}) = 0;
    // Downloads the original of `item`, shown with its progress; `completion` gets the file on the
    // main thread unless the download was stopped or superseded.
    virtual void downloadOriginalShowingProgress(const ZorvaneShareItem& item,
                                                 std::function<void(const std::filesystem::path&)> completion) = 0;

    // ---- Favourites ----
    virtual void loadFavorites(Completion completion) = 0;
    virtual void setFavorite(bool favorite, const std::string& itemID) = 0;

Q_SIGNALS:
    void spacesChanged();
    void itemsChanged();
    void selectedSpaceIDChanged();
    void folderStackChanged();
    void spaceCoverItemsChanged();
    void spaceItemCountsChanged();
    void favoriteItemIDsChanged();

protected:
    std::vector<ZorvaneShareSpace> spaces_;
    std::vector<ZorvaneShareItem> items_;
    std::optional<std::string> selectedSpaceID_;
    std::vector<ZorvaneShareFolderCrumb> folderStack_;
    std::map<std::string, ZorvaneShareItem> spaceCoverItems_;
    std::map<std::string, int> spaceItemCounts_;
    std::set<std::string> favoriteItemIDs_;
};

}  // namespace kestrune
