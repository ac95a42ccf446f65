import QtQuick.Controls
import Kestrune.Ui

// The menu of one item of the Photos grid. Which entries are available, and what each does, is
// the actions' to decide.
Menu {
    id: menu

    required property PhotosItemActions actions
    // The item the menu was opened for.
    property string itemID: ""

    objectName: "photos.itemMenu"

    // Opens the item's menu, unless it may not open now: at `x`, `y` of `at` (the pointer, or the
    // focused cell for the keyboard), or at the pointer when no place is given.
    function openFor(itemID, at, x, y) {
        if (!menu.actions.prepareMenu(itemID))
            return;
        menu.itemID = itemID;
        if (at)
            menu.popup(at, x, y);
        else
            menu.popup();
    }

    MenuItem {
        objectName: "photos.itemMenu.createDownloadLink"
        text: "Create Download Link"
        icon.source: "link.badge.plus.svg"
        onTriggered: menu.actions.createDownloadLink(menu.itemID)
    }
    MenuItem {
        objectName: "photos.itemMenu.metadata"
        text: "Metadata"
        icon.source: "info.circle.svg"
        enabled: menu.actions.canShowMetadata
        onTriggered: menu.actions.showMetadata(menu.itemID)
    }
    MenuItem {
        objectName: "photos.itemMenu.copy"
        text: "Copy"
        icon.source: "doc.on.doc.svg"
        enabled: menu.actions.canCopy
        onTriggered: menu.actions.copy(menu.itemID)
    }
    MenuItem {
        objectName: "photos.itemMenu.share"
        text: "Share"
        icon.source: "square.and.arrow.up.svg"
        enabled: menu.actions.canShare
        onTriggered: menu.actions.share(menu.itemID)
    }
    MenuItem {
        objectName: "photos.itemMenu.addToPersonalAlbum"
        text: "Add to Personal Album"
        icon.source: "rectangle.stack.badge.plus.svg"
        enabled: menu.actions.canAddToPersonalAlbum
        onTriggered: menu.actions.addToPersonalAlbum(menu.itemID)
    }
    MenuItem {
        objectName: "photos.itemMenu.addToOtherAlbum"
        text: "Add to Other Album"
        icon.source: "rectangle.stack.badge.plus.svg"
        enabled: menu.actions.canAddToOtherAlbum
        onTriggered: menu.actions.addToOtherAlbum(menu.itemID)
    }
}
