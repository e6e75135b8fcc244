import QtQuick 2.4
import QtQuick.Controls 2.3

Item {
    id: sspdForm
    anchors.fill: parent

    property int pixelSize: 24
    property alias listView: listView
    property alias scrollView: scrollView

    ScrollView {
        id: scrollView
        anchors.fill: parent
        clip: true
        leftPadding: 20
        rightPadding: 20
        topPadding: 10
        bottomPadding: 10
        // The rows fit the width: no sideways scrolling, no empty scroll bar.
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

        ListView {
            id: listView
            objectName: "settingsList"
            spacing: 2
            section.property: "group"
            section.delegate: Rectangle {
                width: listView.width
                height: sspdForm.pixelSize * 1.5
                color: "transparent"

                Text {
                    anchors.top: parent.top
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: section
                    font.bold: true
                    font.pixelSize: sspdForm.pixelSize
                    renderType: Text.NativeRendering
                }
            }
        }
    }
}
