import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import Kestrune.Ui

// One entry point of the archive tab: a titled card with its symbol, what it does, the caller's
// buttons and a footer in small print.
Pane {
    id: card

    required property string title
    // An icon of this folder ("vessa-folder.svg").
    required property string symbol
    required property string message
    // The buttons, stacked top to bottom; each row fills the card's width.
    default property alias actions: actionsColumn.data
    // Small print under the buttons; the card leaves it out when empty.
    property alias footer: footerColumn.data

    padding: Theme.wideSpacing
    Accessible.role: Accessible.Grouping
    Accessible.name: title

    background: Rectangle {
        radius: 12
        color: card.palette.base
        border.color: card.palette.mid
        border.width: 1
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: Theme.largeSpacing

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacing

            IconImage {
                objectName: "featureCard.symbol"
                Layout.preferredWidth: 22
                Layout.preferredHeight: 22
                source: card.symbol
                color: card.palette.highlight
            }
            Label {
                objectName: "featureCard.title"
                Layout.fillWidth: true
                text: card.title
                textFormat: Text.PlainText
                font.bold: true
                font.pixelSize: Theme.headingSize
                elide: Text.ElideRight
            }
        }
        Label {
            objectName: "featureCard.message"
            Layout.fillWidth: true
            text: card.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.detailSize
            color: card.palette.placeholderText
        }
        ColumnLayout {
            id: actionsColumn
            Layout.fillWidth: true
            spacing: Theme.spacing
        }
        ColumnLayout {
            id: footerColumn
            Layout.fillWidth: true
            spacing: Theme.mediumSpacing
            visible: children.length > 0
        }
    }
}
