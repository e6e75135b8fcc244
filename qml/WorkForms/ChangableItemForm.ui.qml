import QtQuick 2.4
import QtQuick.Controls 2.3

Item {
    id: changableItem
    height: 30
    visible: type === "changable"

    property string type: "changable"
    property string text: "----"
    property string label: ""
    property alias plusButton: plusButton
    property alias minusButton: minusButton
    property alias textInput: textInput

    RoundButton {
        id: minusButton
        objectName: "minusButton"
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        width: 32
        height: 32
        radius: 16
        padding: 0
        hoverEnabled: true
        icon.source: "../png/delete.png"
        icon.color: "transparent"
        icon.width: 32
        icon.height: 32
        display: AbstractButton.IconOnly
    }

    TextInput {
        id: textInput
        objectName: "textInput"
        anchors.left: minusButton.right
        anchors.right: plusButton.left
        anchors.verticalCenter: parent.verticalCenter
        horizontalAlignment: TextInput.AlignHCenter
        font.pixelSize: 24
        text: changableItem.text
        validator: RegExpValidator {
            regExp: /[-+]?[0-9]*\.?[0-9]*/
        }
    }

    RoundButton {
        id: plusButton
        objectName: "plusButton"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: 32
        height: 32
        radius: 16
        padding: 0
        hoverEnabled: true
        icon.source: "../png/add.png"
        icon.color: "transparent"
        icon.width: 32
        icon.height: 32
        display: AbstractButton.IconOnly
    }
}
