import QtQuick
import Kestrune.Ui

// The viewer's pages for one context: the black backdrop, the strip of three pages and the picture
// that flies between the grid cell and the screen, laid out from what the page controller
// publishes. The controller takes the keys and makes every decision.
Item {
    id: host

    required property ImmersiveViewerContext context

    // The keys go back to the pages, after a menu or a dialog over them took them.
    function focusPages() {
        controller.forceActiveFocus();
    }

    ImmersivePageController {
        id: controller
        objectName: "immersive.controller"
        anchors.fill: parent
        context: host.context

        Rectangle {
            objectName: "immersive.background"
            anchors.fill: parent
            color: Theme.pictureBackground
            opacity: controller.backgroundOpacity
        }
        Item {
            objectName: "immersive.pager"
            anchors.fill: parent
            clip: true
            visible: controller.pagerVisible
            opacity: controller.pagerOpacity

            Item {
                objectName: "immersive.strip"
                x: -controller.width + controller.stripOffset
                width: controller.width * 3
                height: controller.height

                ImmersivePage {
                    objectName: "immersive.previousPage"
                    x: 0
                    width: controller.width
                    height: controller.height
                    page: controller.previousPage
                }
                ImmersivePage {
                    objectName: "immersive.currentPage"
                    x: controller.width
                    width: controller.width
                    height: controller.height
                    page: controller.currentPage
                }
                ImmersivePage {
                    objectName: "immersive.nextPage"
                    x: controller.width * 2
                    width: controller.width
                    height: controller.height
                    page: controller.nextPage
                }
            }
        }
        // The flying picture: a clipping frame with the picture inside it, over everything.
        Item {
            objectName: "immersive.hero"
            visible: controller.heroVisible
            x: controller.heroX
            y: controller.heroY
            width: controller.heroWidth
            height: controller.heroHeight

            Rectangle {
                // The shadow under the flying picture.
                x: 0
                y: 7
                width: parent.width
                height: parent.height
                radius: 7
                color: Theme.pictureShadow
                opacity: controller.heroShadowOpacity
            }
            Item {
                anchors.fill: parent
                clip: true

                ZorvaneSharePreviewImage {
                    objectName: "immersive.heroPicture"
                    x: controller.heroImageX
                    y: controller.heroImageY
                    width: controller.heroImageWidth
                    height: controller.heroImageHeight
                    source: controller.heroPicture
                    fill: true
                }
            }
        }
    }
}
