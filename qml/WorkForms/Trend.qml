import QtQuick 2.4
import QtQuick.Controls 2.3
import AppCore 1.0

// A module's recent history, from the polls its page makes: nothing here talks to the
// module. Each series has its plot, its latest answered value in full, and for the
// count rate a log scale; the time window is the same for all.
TrendForm {
    id: trend
    objectName: "trendView"

    // The module's ModuleHistory (PanelState.history.module(...)).
    property var history: null
    // The window in ms; 0 for everything kept.
    property double span: 60000

    readonly property var windowTable: [
        { label: qsTr("1 min"), span: 60000 },
        { label: qsTr("10 min"), span: 600000 },
        { label: qsTr("1 h"), span: 3600000 },
        { label: qsTr("All"), span: 0 }
    ]

    // The page below takes no input while the trend covers it.
    MouseArea {
        anchors.fill: parent
        z: -1
    }

    windows.model: windowTable
    windows.delegate: Button {
        objectName: "window_" + modelData.label
        height: 36
        text: modelData.label
        checkable: true
        checked: trend.span === modelData.span
        onClicked: trend.span = modelData.span
    }

    plots.model: history === null ? 0 : history.names.length
    plots.delegate: Item {
        id: panel
        objectName: "trendPanel" + index
        width: plotColumn.width
        height: plotColumn.height / Math.max(1, plots.count)

        readonly property string unit: history.units[index]

        Text {
            id: name
            anchors.left: parent.left
            anchors.top: parent.top
            font.pixelSize: 13
            font.bold: true
            text: history.names[index]
        }

        CheckBox {
            id: logScale
            objectName: "logScale" + index
            visible: history.logScales[index]
            anchors.left: name.right
            anchors.leftMargin: 6
            anchors.verticalCenter: name.verticalCenter
            height: 24
            padding: 0
            font.pixelSize: 11
            text: qsTr("log")
            checked: history.logScales[index]
        }

        // The latest answered value with every digit the module gave.
        Text {
            objectName: "latest" + index
            anchors.right: parent.right
            anchors.top: parent.top
            font.pixelSize: 13
            color: history.missing ? "#9e9e9e" : "black"
            text: history.latest[index]
        }

        PlotItem {
            objectName: "plot" + index
            anchors.top: name.bottom
            anchors.topMargin: 2
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 4
            anchors.left: parent.left
            anchors.right: parent.right
            source: history.source(index)
            span: trend.span
            timeAxis: true
            yUnit: panel.unit
            logScale: logScale.visible && logScale.checked
            emptyText: qsTr("No values in this window")
        }
    }
}
