import QtQuick 2.4
import QtQuick.Controls 2.3

Item {
    id: temperatureForm
    anchors.fill: parent
    state: "short"

    property alias button: button
    property alias temperatureText: temperatureText
    property alias pressureText: pressureText
    property alias tempSensorVoltageText: tempSensorVoltageText
    property alias pressSensorVoltageText: pressSensorVoltageText

    states: [
        State { name: "short" },
        State { name: "full" }
    ]

    Button {
        id: button
        objectName: "moreButton"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.verticalCenter: parent.verticalCenter
        text: temperatureForm.state === "full" ? qsTr("Less") : qsTr("More")
    }

    Text {
        id: temperatureText
        objectName: "temperatureText"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: button.top
        anchors.bottomMargin: 10
        font.pixelSize: 40
        text: qsTr("T: ---- K")
    }

    Item {
        id: details
        objectName: "details"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: button.bottom
        anchors.topMargin: 10
        width: detailColumn.width
        height: detailColumn.height
        visible: temperatureForm.state === "full"

        Column {
            id: detailColumn

            Text {
                id: pressureText
                objectName: "pressureText"
                font.pixelSize: 18
                text: qsTr("P: --- mbar")
            }
            Text {
                id: tempSensorVoltageText
                objectName: "tempSensorVoltageText"
                font.pixelSize: 18
                text: qsTr("Temp sensor voltage: ----- V")
            }
            Text {
                id: pressSensorVoltageText
                objectName: "pressSensorVoltageText"
                font.pixelSize: 18
                text: qsTr("Press sensor Voltage: --- V")
            }
        }
    }
}
