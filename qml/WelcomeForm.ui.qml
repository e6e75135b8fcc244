import QtQuick 2.4
import QtQuick.Controls 2.3
import QtQuick.Controls.Material 2.0

Item {
    id: welcome
    objectName: "welcomeScreen"
    anchors.fill: parent

    BusySign {
        id: busyIndicator
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.verticalCenter: parent.verticalCenter
        width: welcome.height * 0.15
        height: welcome.height * 0.15
        color: Material.accent
    }

    Text {
        id: waitText
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: busyIndicator.top
        anchors.bottomMargin: welcome.height * 0.04
        width: welcome.width * 0.6
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
        font.pixelSize: welcome.height * 0.04
        text: qsTr("Please wait while the connecttion with ControlUnit is established...")
    }
}
