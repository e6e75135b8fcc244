import QtQuick 2.4

Item {
    id: homePage
    objectName: "homePage"
    anchors.fill: parent

    property alias hint: hint

    Text {
        id: hint
        objectName: "hint"
        anchors.centerIn: parent
        width: homePage.width * 0.6
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        font.pixelSize: homePage.height * 0.04
        text: qsTr("Please choose device driver from side menu...")
    }
}
