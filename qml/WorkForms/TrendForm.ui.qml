import QtQuick 2.4
import QtQuick.Controls 2.3

// The trend view's layout: the time windows in a bar at the top, below it one plot
// per series of the module, sharing the height.
Rectangle {
    id: trendForm
    color: "white"

    property alias windowBar: windowBar
    property alias windows: windows
    property alias plots: plots
    property alias plotColumn: plotColumn

    Row {
        id: windowBar
        anchors.top: parent.top
        anchors.horizontalCenter: parent.horizontalCenter
        height: 40
        spacing: 4

        Repeater {
            id: windows
        }
    }

    Column {
        id: plotColumn
        anchors.top: windowBar.bottom
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 4

        Repeater {
            id: plots
        }
    }
}
