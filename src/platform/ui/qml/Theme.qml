pragma Singleton
import QtQuick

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
    // Under a map marker: black, a third opaque near its edge.
    readonly property color markerShadow: "#38000000"

    // ---- Type sizes (pixels) ----
    readonly property int tinySize: 11
    readonly property int smallSize: 12
    readonly property int detailSize: 13
    readonly property int bodySize: 15
    readonly property int titleSize: 20
    // A section's symbol in the section bar.
    readonly property int barSymbolSize: 18

    // ---- Spacing (pixels) ----
    // Between the items of a stack.
    readonly property int spacing: 8
    // Inside a card, banner or bar.
    readonly property int padding: 12
    // Around a sheet, where the window has room for it.
    readonly property int sheetMargin: 16

    // A sheet's height in a window whose content is `available` high: the `preferred` height with
    // a margin above and below, or the whole height where the window is lower, so that no strip of
    // the window behind (the section bar's labels) shows cut off beside the sheet's last row.
    function sheetHeight(preferred: real, available: real): real {
        return available >= preferred + 2 * sheetMargin ? preferred : available;
    }
}
