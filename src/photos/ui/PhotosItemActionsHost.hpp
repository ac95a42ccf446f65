#pragma once

#include "share-client/ZorvanePersonalAlbum.hpp"
#include "share-client/ZorvaneShareCreatedDownloadLink.hpp"
#include "share-client/ZorvaneShareItem.hpp"
#include "share-client/ZorvaneShareSpace.hpp"

#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

// The screen whose items an item menu acts on: the Photos grid or an album's. It holds what the
// menu's sheets show and says how its own rules differ. Main thread only.
class PhotosItemActionsHost {
public:
    virtual ~PhotosItemActionsHost() = default;

    // The items the screen shows, which alone get a menu.
    virtual const std::vector<ZorvaneShareItem>& menuItems() const = 0;
    virtual bool itemMenuAllowed(const std::string& itemID) const = 0;
    // The personal albums "Add to Personal Album" offers; none leaves it unavailable.
    virtual std::vector<ZorvanePersonalAlbum> personalAlbumChoices() const = 0;
    // The shared albums "Add to Other Album" offers for the item.
    virtual std::vector<ZorvaneShareSpace> otherAlbumTargets(const ZorvaneShareItem& item) const = 0;

    virtual const std::optional<ZorvaneShareCreatedDownloadLink>& createdLink() const = 0;
    virtual void setCreatedLink(std::optional<ZorvaneShareCreatedDownloadLink> link) = 0;
    // A single item's link could not be made (never for a cancellation).
    virtual void downloadLinkFailed(const std::exception_ptr& error) = 0;
    // An addition to a personal album ended, `error` null on success. True keeps the item chosen,
    // so the dialog can be tried again.
    virtual bool personalAlbumAdditionEnded(const std::exception_ptr& error) = 0;

    virtual void setShowingContextMetadata(bool showing) = 0;
    virtual bool isShowingContextShare() const = 0;
    virtual void setShowingContextShare(bool showing) = 0;
    virtual const std::optional<ZorvaneShareItem>& contextAddToOtherAlbumItem() const = 0;
    virtual void setContextAddToOtherAlbumItem(std::optional<ZorvaneShareItem> item) = 0;
};

}  // namespace kestrune
