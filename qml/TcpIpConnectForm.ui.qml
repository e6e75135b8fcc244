import QtQuick 2.4
import QtQuick.Controls 2.3

Item {
    id: connectForm
    objectName: "tcpIpConnectScreen"
    anchors.fill: parent

    property alias tcpIpAddressText: tcpIpAddressText
    property alias buttonConnect: buttonConnect

    Label {
        id: label
        anchors.top: parent.top
        anchors.topMargin: 40
        anchors.horizontalCenter: parent.horizontalCenter
        font.pixelSize: 18
        text: qsTr("Please enter Ip-adress")
    }

    TextField {
        id: tcpIpAddressText
        objectName: "tcpIpAddressText"
        anchors.top: label.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: connectForm.width * 0.7
        font.pixelSize: 24
        horizontalAlignment: Text.AlignHCenter
        placeholderText: qsTr("000.000.000.000")
        inputMethodHints: Qt.ImhNoPredictiveText
        validator: RegExpValidator {
            regExp: /^(?:(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\.){3}(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)$/
        }
    }

    Button {
        id: buttonConnect
        objectName: "buttonConnect"
        anchors.top: tcpIpAddressText.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        text: qsTr("Connect")
    }
}
