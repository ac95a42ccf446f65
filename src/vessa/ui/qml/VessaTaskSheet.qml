import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import Kestrune.Ui

// The one place where a batch task of the archive tab is confirmed, followed and concluded. It is
// open exactly while the view model holds a task and shows that task's stage. While the view model
// is busy it cannot be closed and Stop is its only control; otherwise Escape or a click outside it
// closes the task like Cancel and Done.
Dialog {
    id: sheet

    required property VessaPageModel viewModel
    readonly property VessaTaskModel task: viewModel.task
    // Set by "Choose Output Folder & Start" until the folder chooser answers.
    property bool startAfterChoosingOutput: false

    // "Share All .vessa": the host shows the share sheet with the last run's archives.
    signal shareAllRequested()

    objectName: "taskSheet"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(560, parent ? parent.width - 48 : 560)
    height: parent ? Theme.sheetHeight(implicitHeight, parent.height) : implicitHeight
    modal: true
    focus: true
    title: sheet.task.title
    header: PlainDialogTitle { dialog: sheet }

    // The tab behind stays visible but clearly out of reach.
    Overlay.modal: Rectangle {
        color: Theme.scrim
    }
    closePolicy: sheet.viewModel.isBusy ? Popup.NoAutoClose : Popup.CloseOnEscape | Popup.CloseOnPressOutside

    // Each task starts with nothing chosen and every list collapsed.
    onAboutToShow: {
        sheet.startAfterChoosingOutput = false;
        matchedPairsGroup.expanded = false;
        issuesGroup.expanded = false;
        skippedGroup.expanded = false;
        detailsGroup.expanded = false;
    }
    // Escape or a click outside: the close action, which keeps the task while the view model is
    // busy; the sheet then stays.
    onClosed: {
        if (sheet.viewModel.hasTask)
            sheet.viewModel.closeTask();
        if (sheet.viewModel.hasTask)
            sheet.open();
    }
    Component.onCompleted: if (sheet.viewModel.hasTask) sheet.open()

    readonly property bool hasTask: viewModel.hasTask
    onHasTaskChanged: {
        if (sheet.hasTask)
            sheet.open();
        else
            sheet.close();
    }

    ScrollView {
        id: scroll
        objectName: "taskSheet.scroller"
        anchors.fill: parent
        implicitWidth: 480
        implicitHeight: stages.implicitHeight
        contentWidth: availableWidth
        contentHeight: stages.implicitHeight

        ColumnLayout {
            id: stages
            width: scroll.availableWidth
            spacing: 0

            // Files handed over while the task was busy wait for it; this says so in every stage.
            VessaSheetSection {
                objectName: "taskSheet.heldFilesSection"
                Layout.bottomMargin: Theme.padding
                visible: sheet.task.heldFilesLine !== ""

                VessaSheetLine {
                    objectName: "taskSheet.heldFiles"
                    text: sheet.task.heldFilesLine
                    color: sheet.palette.text
                }
            }

            ColumnLayout {
                objectName: "taskSheet.stage.preparing"
                Layout.fillWidth: true
                visible: sheet.task.stage === VessaTaskModel.Stage.Preparing
                spacing: Theme.largeSpacing

                VessaSheetSection {
                    VessaSheetRow {
                        objectName: "taskSheet.source"
                        label: "Source"
                        value: sheet.task.sourceLabel
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: Theme.mediumSpacing

                        BusyIndicator {
                            Layout.preferredWidth: 24
                            Layout.preferredHeight: 24
                            running: true
                        }
                        Label {
                            objectName: "taskSheet.phase"
                            Layout.fillWidth: true
                            text: sheet.task.phase
                            textFormat: Text.PlainText
                            color: sheet.palette.placeholderText
                            elide: Text.ElideRight
                        }
                    }
                }
                VessaSheetSection {
                    Button {
                        objectName: "taskSheet.stop"
                        Layout.fillWidth: true
                        text: "Stop"
                        onClicked: sheet.viewModel.stopTask()
                    }
                }
            }
            ColumnLayout {
                objectName: "taskSheet.stage.confirm"
                Layout.fillWidth: true
                visible: sheet.task.stage === VessaTaskModel.Stage.Confirm
                spacing: Theme.largeSpacing

                VessaSheetSection {
                    VessaSheetRow {
                        objectName: "taskSheet.source"
                        label: "Source"
                        value: sheet.task.sourceLabel
                        valueLines: 2
                    }
                    VessaSheetRow {
                        objectName: "taskSheet.items"
                        label: "Items"
                        value: sheet.task.itemsText
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: Theme.largeSpacing

                        Label {
                            text: "Output"
                        }
                        Label {
                            objectName: "taskSheet.output"
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignRight
                            text: sheet.task.outputText
                            textFormat: Text.PlainText
                            color: sheet.palette.placeholderText
                            elide: Text.ElideMiddle
                            maximumLineCount: 1
                        }
                        Button {
                            objectName: "taskSheet.changeOutput"
                            visible: sheet.task.canChangeOutput
                            text: "Change"
                            flat: true
                            onClicked: {
                                sheet.startAfterChoosingOutput = false;
                                outputChooser.open();
                            }
                        }
                    }
                    Label {
                        objectName: "taskSheet.confirmFooter"
                        Layout.fillWidth: true
                        visible: text !== ""
                        text: sheet.task.confirmFooter
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.smallSize
                        color: sheet.palette.placeholderText
                    }
                    VessaSheetLine {
                        objectName: "taskSheet.lastError"
                        visible: sheet.task.repeatsLastError
                        text: sheet.viewModel.lastError
                        color: Theme.error
                    }
                }
                VessaSheetSection {
                    objectName: "taskSheet.matchedPairsSection"
                    visible: sheet.task.hasPairScan && sheet.task.matchedPairs.length > 0

                    VessaSheetGroup {
                        id: matchedPairsGroup
                        objectName: "taskSheet.matchedPairs"
                        title: sheet.task.matchedPairsTitle
                        rows: sheet.task.matchedPairs
                    }
                }
                VessaSheetSection {
                    objectName: "taskSheet.issuesSection"
                    visible: sheet.task.hasPairScan && sheet.task.issueRows.length > 0

                    VessaSheetGroup {
                        id: issuesGroup
                        objectName: "taskSheet.issues"
                        title: sheet.task.issuesTitle
                        rows: sheet.task.issueRows
                        moreRow: sheet.task.issuesMoreRow
                    }
                }
                VessaSheetSection {
                    objectName: "taskSheet.skippedSection"
                    visible: sheet.task.showsSkippedSection

                    VessaSheetGroup {
                        id: skippedGroup
                        objectName: "taskSheet.skipped"
                        title: sheet.task.skippedTitle
                        rows: sheet.task.detailRows
                        moreRow: sheet.task.detailsMoreRow
                    }
                }
                VessaSheetSection {
                    Button {
                        id: startButton
                        objectName: "taskSheet.start"
                        Layout.fillWidth: true
                        visible: sheet.task.startButton !== VessaTaskModel.StartButton.None
                        // A single "&" would mark a keyboard mnemonic.
                        text: sheet.task.startButtonTitle.replace(/&/g, "&&")
                        contentItem: PlainControlLabel { control: startButton; text: sheet.task.startButtonTitle }
                        font.weight: sheet.task.startButton === VessaTaskModel.StartButton.Start ? Font.DemiBold : Font.Normal
                        highlighted: true
                        enabled: sheet.task.startButtonEnabled
                        // The model asks for an output folder first when the task needs one.
                        onClicked: {
                            if (sheet.viewModel.pressStartButton()) {
                                sheet.startAfterChoosingOutput = true;
                                outputChooser.open();
                            }
                        }
                    }
                    Button {
                        objectName: "taskSheet.cancel"
                        Layout.fillWidth: true
                        text: "Cancel"
                        onClicked: sheet.viewModel.closeTask()
                    }
                }
            }
            ColumnLayout {
                objectName: "taskSheet.stage.running"
                Layout.fillWidth: true
                visible: sheet.task.stage === VessaTaskModel.Stage.Running
                spacing: Theme.largeSpacing

                VessaSheetSection {
                    Label {
                        objectName: "taskSheet.phase"
                        Layout.fillWidth: true
                        text: sheet.task.phase
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.detailSize
                        color: sheet.palette.placeholderText
                        elide: Text.ElideRight
                    }
                    ProgressBar {
                        id: bar
                        objectName: "taskSheet.progress"
                        Layout.fillWidth: true
                        from: 0
                        to: 1
                        value: sheet.task.progress
                        background: Rectangle {
                            implicitHeight: 8
                            radius: 4
                            color: sheet.palette.mid
                        }
                        contentItem: Item {
                            implicitHeight: 8

                            Rectangle {
                                objectName: "taskSheet.progressFill"
                                width: bar.visualPosition * parent.width
                                height: parent.height
                                radius: 4
                                color: sheet.palette.highlight
                            }
                        }
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: Theme.mediumSpacing

                        Label {
                            objectName: "taskSheet.counter"
                            text: sheet.task.counterText
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.emphasisSize
                            font.weight: Font.Medium
                        }
                        Label {
                            objectName: "taskSheet.currentName"
                            Layout.fillWidth: true
                            text: sheet.task.currentName
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.smallSize
                            color: sheet.palette.placeholderText
                            elide: Text.ElideMiddle
                            maximumLineCount: 1
                        }
                    }
                    Label {
                        objectName: "taskSheet.tally"
                        Layout.fillWidth: true
                        text: sheet.task.tallyText
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.smallSize
                    }
                }
                VessaSheetSection {
                    Button {
                        objectName: "taskSheet.stop"
                        Layout.fillWidth: true
                        text: "Stop"
                        palette.buttonText: Theme.error
                        onClicked: sheet.viewModel.stopTask()
                    }
                }
            }
            ColumnLayout {
                objectName: "taskSheet.stage.done"
                Layout.fillWidth: true
                visible: sheet.task.stage === VessaTaskModel.Stage.Done
                spacing: Theme.largeSpacing

                VessaSheetSection {
                    RowLayout {
                        id: outcomeRow

                        readonly property color outcomeColour: {
                            switch (sheet.task.doneTone) {
                            case VessaTaskModel.Tone.Success: return Theme.success;
                            case VessaTaskModel.Tone.Failure: return Theme.error;
                            }
                            return Theme.warning;  // partial
                        }

                        Layout.fillWidth: true
                        spacing: Theme.spacing

                        IconImage {
                            objectName: "taskSheet.outcomeSymbol"
                            Layout.preferredWidth: 20
                            Layout.preferredHeight: 20
                            color: outcomeRow.outcomeColour
                            source: sheet.task.doneSymbol
                        }
                        Label {
                            objectName: "taskSheet.outcome"
                            Layout.fillWidth: true
                            text: sheet.task.doneOutcomeTitle
                            textFormat: Text.PlainText
                            color: outcomeRow.outcomeColour
                            font.weight: Font.DemiBold
                        }
                    }
                    VessaSheetLine {
                        objectName: "taskSheet.error"
                        visible: sheet.task.hasError
                        text: sheet.task.error
                        color: sheet.palette.text
                    }
                    Label {
                        objectName: "taskSheet.tally"
                        Layout.fillWidth: true
                        visible: sheet.task.showsDoneTally
                        text: sheet.task.tallyText
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.smallSize
                    }
                    Label {
                        objectName: "taskSheet.resultLine"
                        Layout.fillWidth: true
                        visible: sheet.task.showsDoneTally && text !== ""
                        text: sheet.task.resultLine
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.smallSize
                        color: sheet.task.resultLineIsFailure ? Theme.error : sheet.palette.placeholderText
                    }
                }
                VessaSheetSection {
                    objectName: "taskSheet.detailsSection"
                    visible: sheet.task.details.length > 0

                    VessaSheetGroup {
                        id: detailsGroup
                        objectName: "taskSheet.details"
                        title: sheet.task.detailsTitle
                        rows: sheet.task.detailRows
                        moreRow: sheet.task.detailsMoreRow
                    }
                }
                VessaSheetSection {
                    Button {
                        objectName: "taskSheet.shareAll"
                        Layout.fillWidth: true
                        visible: sheet.task.canShareOutputs
                        text: "Share All .vessa"
                        icon.source: "vessa-share.svg"
                        onClicked: sheet.shareAllRequested()
                    }
                    Button {
                        objectName: "taskSheet.doneButton"
                        Layout.fillWidth: true
                        text: "Done"
                        font.weight: Font.DemiBold
                        highlighted: true
                        onClicked: sheet.viewModel.closeTask()
                    }
                }
            }
        }
    }

    FileChooser {
        id: outputChooser
        objectName: "taskSheet.outputChooser"
        name: "outputFolder"
        parentWindow: scroll.Window.window
        title: "Choose Output Folder"
        choosesFolders: true
        onAccepted: urls => {
            const start = sheet.startAfterChoosingOutput;
            sheet.startAfterChoosingOutput = false;
            sheet.viewModel.chooseOutputFolder(urls[0], start);
        }
        onRejected: sheet.startAfterChoosingOutput = false
    }
}
