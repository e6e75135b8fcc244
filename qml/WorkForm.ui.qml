import QtQuick 2.4
import QtQuick.Controls 2.3
import QtQuick.Controls.Material 2.0

Item {
    id: workForm
    anchors.fill: parent

    property color headerColor: "#d73c3c"
    property int headerSize: 48
    property alias menuButton: menuButton
    property alias workPageLoader: workPageLoader
    property alias title: title
    property alias notice: notice
    property alias noticeText: noticeText
    property alias busySign: busySign
    property alias trendButton: trendButton
    property alias trendLabel: trendLabel
    property alias logButton: logButton
    property alias logLabel: logLabel
    property alias logBar: logBar
    property alias logText: logText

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

        BusySign {
            id: busySign
            objectName: "busySign"
            anchors.centerIn: parent
            height: parent.height - 16
            width: height
            visible: false
            color: "white"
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

        // The module page's trend view and its log, one above the other at the bar's
        // right end, clear of the title; hidden on the home page.
        Column {
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            anchors.rightMargin: 2

            Item {
                visible: trendButton.enabled
                width: Math.max(trendLabel.implicitWidth, logLabel.implicitWidth) + 8
                height: 22

                Text {
                    id: trendLabel
                    objectName: "trendLabel"
                    anchors.centerIn: parent
                    color: "white"
                    font.pixelSize: 12
                }

                MouseArea {
                    id: trendButton
                    objectName: "trendButton"
                    anchors.fill: parent
                }
            }

            Item {
                visible: logButton.enabled
                width: Math.max(trendLabel.implicitWidth, logLabel.implicitWidth) + 8
                height: 22

                Text {
                    id: logLabel
                    objectName: "logLabel"
                    anchors.centerIn: parent
                    color: "white"
                    font.pixelSize: 12
                }

                MouseArea {
                    id: logButton
                    objectName: "logButton"
                    anchors.fill: parent
                }
            }
        }
    }

    // Says when the page's values are not the module's present ones. Its room is kept
    // while it is hidden, so that nothing under the pointer moves when it comes or goes.
    Item {
        id: noticeSpace
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        height: 2 * noticeMetrics.height + 12

        FontMetrics {
            id: noticeMetrics
            font: noticeText.font
        }

        Rectangle {
            id: notice
            objectName: "notice"
            anchors.fill: parent
            visible: false
            color: "#fff4ce"

            Text {
                id: noticeText
                objectName: "noticeText"
                anchors.fill: parent
                anchors.margins: 6
                anchors.leftMargin: 10
                anchors.rightMargin: 10
                wrapMode: Text.WordWrap
                // A longer text shrinks to fit its two lines.
                fontSizeMode: Text.Fit
                minimumPixelSize: 9
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                color: "#6b4e00"
                font.pixelSize: 14
            }
        }
    }

    Loader {
        id: workPageLoader
        objectName: "workPageLoader"
        anchors.top: noticeSpace.bottom
        anchors.bottom: logBar.top
        anchors.left: parent.left
        anchors.right: parent.right
        source: "./WorkForms/HomePage.qml"
    }

    // Where the page's module is logged to, or why it is not; takes no room while hidden.
    Rectangle {
        id: logBar
        objectName: "logBar"
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        height: visible ? logText.implicitHeight + 8 : 0
        visible: false
        color: "#eef3fb"

        Text {
            id: logText
            objectName: "logText"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            wrapMode: Text.WrapAnywhere
            color: "#20406b"
            font.pixelSize: 11
        }
    }
}
