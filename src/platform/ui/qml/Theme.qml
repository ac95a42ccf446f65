pragma Singleton
import QtQuick
import Kestrune.Ui

// The look every view shares: colours, type sizes and spacing. The accent and secondary colours
// are the desktop palette's, which Fusion draws the controls with; the others are ours.
QtObject {
    // Read for the window that is active, as Fusion's controls read it.
    readonly property SystemPalette palette: SystemPalette {
        colorGroup: SystemPalette.Active
    }

    // ---- Colours ----
    readonly property color accent: palette.highlight
    readonly property color secondary: palette.placeholderText
    // Behind a small label in the accent colour, such as a passkey's badge.
    readonly property color accentTint: Qt.rgba(accent.r, accent.g, accent.b, 0.14)
    // Every error: its text, its border, a destructive button.
    readonly property color error: "#d93025"
    // The tint behind an error line.
    readonly property color errorBackground: "#fdecea"
    // Text over a plain error colour.
    readonly property color errorForeground: "white"
    readonly property color success: "#2e7d32"
    readonly property color warning: "#e65100"
    // Dims the window behind a sheet.
    readonly property color scrim: "#59000000"
    // Behind small print laid over a picture, and the print itself.
    readonly property color mediaShade: "#99000000"
    readonly property color mediaForeground: "white"
    // Where a tile's caption lies over its picture: the bottom of a fade from clear. The map's
    // tile, lighter behind, needs less of it.
    readonly property color captionShade: Qt.rgba(0, 0, 0, 0.74)
    readonly property color mapCaptionShade: Qt.rgba(0, 0, 0, 0.64)
    // Under a white symbol over a picture (a grid cell's badge), drawn at a third of its opacity.
    readonly property color symbolShadow: "black"
    // Under a small shape laid over a map or a picture: a map marker, the video's scrub knob.
    readonly property color dropShadow: "#38000000"
    // Behind a tile with nothing to show but its symbol, and while its image loads.
    readonly property color secondaryFill: "#29787880"
    // A quiet translucent fill behind what is still loading, such as a grid cell's thumbnail.
    readonly property color tertiaryFill: "#1f767680"
    // Glass behind round and capsule controls that float over content: at rest, under the pointer
    // and while pressed (the last two only for a control that reacts to input).
    readonly property color glassFill: "#1f767680"
    readonly property color glassHoverFill: "#33767680"
    readonly property color glassPressedFill: "#52767680"
    // The offline map: its water, its grid of latitudes and longitudes, and the coastlines.
    readonly property color mapWater: "#c9ddee"
    readonly property color mapGraticule: "#8cffffff"
    readonly property color mapOutline: "#4f6b7f"

    // ---- The full-screen viewer and an item's preview: photos on dark ----
    // Behind a photo or video shown whole, where it leaves its frame uncovered.
    readonly property color pictureBackground: "black"
    // Under a picture flying into or out of the viewer; the flight sets how much of it shows.
    readonly property color pictureShadow: "black"

    // ---- Type sizes (pixels) ----
    // They follow the desktop's text size: each is written for a 12 px desktop font (Qt's default,
    // 9 points at 96 dots per inch, which unstyled labels use) and grows or shrinks in proportion.
    readonly property real desktopTextPixels: DesktopTextSize.pixels
    function typeSize(designed: int): int {
        return DesktopTextSize.scaled(designed, desktopTextPixels);
    }

    // A word on a small badge or beside a control laid over a picture, and a footnote.
    readonly property int badgeSize: typeSize(10)
    readonly property int tinySize: typeSize(11)
    readonly property int smallSize: typeSize(12)
    readonly property int detailSize: typeSize(13)
    // A line that stands out among details: a chosen item's name, a running count.
    readonly property int emphasisSize: typeSize(14)
    readonly property int bodySize: typeSize(15)
    // The title of a card, or of the viewer's capture header.
    readonly property int headingSize: typeSize(16)
    // What a list says in its place when it has nothing to list.
    readonly property int emptyTitleSize: typeSize(18)
    readonly property int titleSize: typeSize(20)
    // The title of a sheet, or of a page, with one message to give.
    readonly property int sheetTitleSize: typeSize(22)
    // The name of a section whose page does not exist yet.
    readonly property int placeholderTitleSize: typeSize(28)
    // A section's symbol in the section bar.
    readonly property int barSymbolSize: typeSize(18)

    // ---- Spacing (pixels) ----
    // Spacing stays in pixels while type follows the desktop: it sits between pixel geometry
    // (thumbnails, symbols, and Fusion's controls, whose own paddings do not scale either), and
    // text that grows already makes its rows taller by itself.
    // The steps, smallest first; the named ones after them say where they go.
    // Between the lines of one list entry: its name and its detail.
    readonly property int tightSpacing: 2
    // Between centred lines that belong together: a section's symbol and name, a date and place.
    readonly property int lineSpacing: 3
    readonly property int smallSpacing: 4
    readonly property int compactSpacing: 6
    // Between the items of a stack.
    readonly property int spacing: 8
    readonly property int mediumSpacing: 10
    readonly property int largeSpacing: 12
    readonly property int wideSpacing: 16
    // Inside a card, banner or bar.
    readonly property int padding: 12
    // Between a page's content and the window's edges.
    readonly property int pageMargin: 16
    // Between the sections of a page.
    readonly property int sectionSpacing: 22
    // Around a sheet, where the window has room for it.
    readonly property int sheetMargin: 16
    // Between the blocks of a sheet with one message: its symbol, title, text and buttons.
    readonly property int sheetSpacing: 18
    // A sheet's running text, in from the sheet's edges.
    readonly property int sheetInset: 24

    // A sheet's height in a window whose content is `available` high: the `preferred` height with
    // a margin above and below, or the whole height where the window is lower, so that no strip of
    // the window behind (the section bar's labels) shows cut off beside the sheet's last row.
    function sheetHeight(preferred: real, available: real): real {
        return available >= preferred + 2 * sheetMargin ? preferred : available;
    }
}
