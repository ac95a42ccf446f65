#pragma once

#include "collections/ui/AlbumGridModel.hpp"

#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <optional>
#include <string>

namespace kestrune {

// The screen of one personal album of the signed-in library: loads its items itself, learns the
// personal vault space (where uploads land) from the library's bootstrap, and reloads after every
// change that can alter the list. Only the newest load's answer is shown; a failed load keeps the
// items shown and puts its reason in the error line. Main thread only.
class PersonalAlbumModel : public kestrune::AlbumGridModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the Collections page's model")

public:
    PersonalAlbumModel(ShareLibrary& share, SceneRestorationModel& restoration,
                          ImmersivePresenting& presenter, std::string albumID, std::string albumName,
                          QObject* parent = nullptr);

    // The screen came on screen: loads the album, reopens the last viewed item once, and asks for
    // the vault space while it is unknown. Nothing while signed out.
    void appear() override;
    // Loads the album's items again.
    void refresh() override;

    std::string albumName() const override { return albumName_; }
    const std::string& albumID() const { return albumID_; }
    // Upload needs the vault space.
    bool canAdd() const override { return personalVaultSpaceID_.has_value(); }
    const std::optional<std::string>& personalVaultSpaceID() const { return personalVaultSpaceID_; }

    void downloadLinkFailed(const std::exception_ptr& error) override;

protected:
    // The selection's link carries the selected ids in the selection's own order.
    std::vector<std::string> anonymousLinkIDs() const override;
    std::optional<ZorvaneLibraryUploadTarget> uploadTarget() const override;
    // The album reloads after every import.
    void importEnded() override { refresh(); }

private:
    void loadAlbumItems();
    void loadVaultSpace();

    const std::string albumID_;
    const std::string albumName_;
    std::optional<std::string> personalVaultSpaceID_;
    bool askingVault_ = false;
    // The newest load; an answer of an older one is dropped.
    std::uint64_t loadNumber_ = 0;
};

}  // namespace kestrune
