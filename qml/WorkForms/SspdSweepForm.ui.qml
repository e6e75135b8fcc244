import QtQuick 2.4
import QtQuick.Controls 2.3

// The I–V sweep view's layout: the plan (a range or a points file, the dwell, there
// and back), Start, Stop and Save, the run's stage or outcome, and the two plots
// against the current set.
Rectangle {
    id: sweepForm
    color: "white"

    property alias fileMode: fileMode
    property alias fromField: fromField
    property alias toField: toField
    property alias stepField: stepField
    property alias fileField: fileField
    property alias autoDwell: autoDwell
    property alias dwellField: dwellField
    property alias dwellNote: dwellNote
    property alias thereAndBack: thereAndBack
    property alias startButton: startButton
    property alias stopButton: stopButton
    property alias saveButton: saveButton
    property alias statusText: statusText
    property alias saveText: saveText
    property alias voltagePlot: voltagePlot
    property alias ratePlot: ratePlot
    property alias rateLog: rateLog

    readonly property int rowHeight: 34
    readonly property int fieldFont: 14
    // A press this close to the left edge opens the drawer: nothing to press there.
    readonly property int drawerEdge: 60

    Column {
        id: controls
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 6
        spacing: 2

        Item {
            width: parent.width
            height: sweepForm.rowHeight

            Text {
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                font.pixelSize: 16
                font.bold: true
                text: qsTr("I–V sweep")
            }

            Row {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter

                CheckBox {
                    id: fileMode
                    objectName: "sweepFileMode"
                    height: sweepForm.rowHeight
                    font.pixelSize: 12
                    text: qsTr("Points file")
                }
                CheckBox {
                    id: thereAndBack
                    objectName: "sweepThereAndBack"
                    height: sweepForm.rowHeight
                    font.pixelSize: 12
                    text: qsTr("There and back")
                }
            }
        }

        // From, to and step in µA; or the points file's path.
        Row {
            visible: !fileMode.checked
            x: sweepForm.drawerEdge - controls.x
            height: sweepForm.rowHeight
            spacing: 4

            Text {
                anchors.verticalCenter: parent.verticalCenter
                font.pixelSize: 13
                text: qsTr("µA from")
            }
            TextField {
                id: fromField
                objectName: "sweepFrom"
                width: 0.18 * sweepForm.width
                height: sweepForm.rowHeight
                font.pixelSize: sweepForm.fieldFont
                topPadding: 6
                bottomPadding: 6
                selectByMouse: true
                inputMethodHints: Qt.ImhFormattedNumbersOnly
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                font.pixelSize: 13
                text: qsTr("to")
            }
            TextField {
                id: toField
                objectName: "sweepTo"
                width: 0.18 * sweepForm.width
                height: sweepForm.rowHeight
                font.pixelSize: sweepForm.fieldFont
                topPadding: 6
                bottomPadding: 6
                selectByMouse: true
                inputMethodHints: Qt.ImhFormattedNumbersOnly
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                font.pixelSize: 13
                text: qsTr("step")
            }
            TextField {
                id: stepField
                objectName: "sweepStep"
                width: 0.16 * sweepForm.width
                height: sweepForm.rowHeight
                font.pixelSize: sweepForm.fieldFont
                topPadding: 6
                bottomPadding: 6
                selectByMouse: true
                inputMethodHints: Qt.ImhFormattedNumbersOnly
            }
        }

        TextField {
            id: fileField
            objectName: "sweepFile"
            visible: fileMode.checked
            x: sweepForm.drawerEdge - controls.x
            width: parent.width - x
            height: sweepForm.rowHeight
            font.pixelSize: 12
            topPadding: 6
            bottomPadding: 6
            selectByMouse: true
            placeholderText: qsTr("Path of a file of currents, one a line (12.5uA)")
        }

        // The dwell at each point.
        Row {
            x: sweepForm.drawerEdge - controls.x
            height: sweepForm.rowHeight
            spacing: 4

            CheckBox {
                id: autoDwell
                objectName: "sweepAutoDwell"
                height: sweepForm.rowHeight
                font.pixelSize: 12
                checked: true
                text: qsTr("Auto dwell")
            }
            TextField {
                id: dwellField
                objectName: "sweepDwell"
                visible: !autoDwell.checked
                width: 0.15 * sweepForm.width
                height: sweepForm.rowHeight
                font.pixelSize: sweepForm.fieldFont
                topPadding: 6
                bottomPadding: 6
                selectByMouse: true
                inputMethodHints: Qt.ImhFormattedNumbersOnly
            }
            Text {
                id: dwellNote
                anchors.verticalCenter: parent.verticalCenter
                font.pixelSize: 12
                color: "#616161"
            }
        }

        Row {
            id: buttons
            x: sweepForm.drawerEdge - controls.x
            width: parent.width - x
            height: sweepForm.rowHeight + 6
            spacing: 6

            Button {
                id: startButton
                objectName: "sweepStart"
                width: (parent.width - 12) / 3
                font.pixelSize: 13
                text: qsTr("Start")
            }
            Button {
                id: stopButton
                objectName: "sweepStop"
                width: (parent.width - 12) / 3
                font.pixelSize: 13
                text: qsTr("Stop")
            }
            Button {
                id: saveButton
                objectName: "sweepSave"
                width: (parent.width - 12) / 3
                font.pixelSize: 13
                text: qsTr("Save CSV")
            }
        }

        Text {
            id: statusText
            objectName: "sweepStatus"
            width: parent.width
            wrapMode: Text.WordWrap
            font.pixelSize: 12
        }

        Text {
            id: saveText
            objectName: "sweepSaveText"
            width: parent.width
            wrapMode: Text.WrapAnywhere
            font.pixelSize: 11
            color: "#616161"
        }
    }

    Column {
        id: plots
        anchors.top: controls.bottom
        anchors.topMargin: 4
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 4
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 4
        anchors.rightMargin: 4

        Item {
            width: parent.width
            height: parent.height / 2

            Text {
                id: voltageName
                font.pixelSize: 13
                font.bold: true
                text: qsTr("Voltage")
            }
            Item {
                id: voltagePlot
                anchors.top: voltageName.bottom
                anchors.bottom: parent.bottom
                anchors.left: parent.left
                anchors.right: parent.right
            }
        }

        Item {
            width: parent.width
            height: parent.height / 2

            Text {
                id: rateName
                font.pixelSize: 13
                font.bold: true
                text: qsTr("Count rate")
            }
            CheckBox {
                id: rateLog
                objectName: "sweepRateLog"
                anchors.left: rateName.right
                anchors.leftMargin: 6
                anchors.verticalCenter: rateName.verticalCenter
                height: 24
                padding: 0
                font.pixelSize: 11
                checked: true
                text: qsTr("log")
            }
            Item {
                id: ratePlot
                anchors.top: rateName.bottom
                anchors.bottom: parent.bottom
                anchors.left: parent.left
                anchors.right: parent.right
            }
        }
    }
}
