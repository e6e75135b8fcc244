import QtQuick 2.4

Item {
    id: workForm
    anchors.fill: parent

    property color headerColor: "#d73c3c"
    property int headerSize: 48
    property alias menuButton: menuButton
    property alias workPageLoader: workPageLoader
    property alias title: title

    Rectangle {
        id: header
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        height: workForm.headerSize
        color: workForm.headerColor

        Text {
            id: title
            objectName: "title"
            anchors.centerIn: parent
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            color: "white"
            font.pixelSize: 24
            text: ""
        }

        Rectangle {
            id: menuSquare
            anchors.left: parent.left
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            width: workForm.headerSize
            color: workForm.headerColor

            Rectangle { x: 14; y: 16; width: 20; height: 2; color: "white" }
            Rectangle { x: 14; y: 23; width: 20; height: 2; color: "white" }
            Rectangle { x: 14; y: 30; width: 20; height: 2; color: "white" }

            MouseArea {
                id: menuButton
                objectName: "menuButton"
                anchors.fill: parent
            }
        }
    }

    Loader {
        id: workPageLoader
        objectName: "workPageLoader"
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        source: "./WorkForms/HomePage.qml"
    }
}
