import QtQuick 2.4
import QtQuick.Controls 2.3

// The SSPD page's foot: the way to the I–V sweep, Unlatch while the wire is latched,
// Stop while a ramp, sweep or unlatch runs, what runs or ran last, and how the page
// changes the current, and the limits in force.
Rectangle {
    id: barForm
    color: "#f4f4f4"
    height: column.height + 8

    property alias sweepButton: sweepButton
    property alias unlatchButton: unlatchButton
    property alias stopButton: stopButton
    property alias statusText: statusText
    property alias rampText: rampText
    property alias limitsText: limitsText

    Column {
        id: column
        x: 8
        y: 4
        width: parent.width - 16
        spacing: 2

        // Clear of the left edge, where a press opens the drawer.
        Row {
            anchors.right: parent.right
            spacing: 6
            height: 40

            Button {
                id: sweepButton
                objectName: "sweepButton"
                font.pixelSize: 13
                text: qsTr("I–V sweep")
            }
            Button {
                id: unlatchButton
                objectName: "unlatchButton"
                font.pixelSize: 13
                text: qsTr("Unlatch")
            }
            Button {
                id: stopButton
                objectName: "measureStop"
                font.pixelSize: 13
                text: qsTr("Stop")
            }
        }

        Text {
            id: statusText
            objectName: "measureStatus"
            width: parent.width
            wrapMode: Text.WordWrap
            font.pixelSize: 12
        }

        Text {
            id: rampText
            objectName: "rampText"
            width: parent.width
            wrapMode: Text.WordWrap
            font.pixelSize: 11
            color: "#616161"
        }

        Text {
            id: limitsText
            objectName: "limitsText"
            width: parent.width
            wrapMode: Text.WordWrap
            font.pixelSize: 11
            color: "#616161"
        }
    }
}
