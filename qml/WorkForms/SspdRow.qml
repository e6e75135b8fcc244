import QtQuick 2.4
import QtQuick.Controls 2.3
import AppCore 1.0

// One row of the SSPD page: its label, its value as a number to step and type, a
// switch or a read-out, and on the voltage row the latched and held marks. What the row
// does with an action is the page's (its stepper's pressStep and endPress, writeRow,
// toggleSwitch): the row only says which one, for which row, and keeps the state of its
// own entry.
Item {
    id: row
    objectName: "row_" + entry.name
    height: Math.max(30, page.pixelSize * 1.5)

    // The page the row belongs to, its entry of the page's model and that entry's index.
    property Item page: null
    property var entry: null
    property int rowIndex: -1

    readonly property bool polledRow: page.rowTable[entry.name].polled === true
    // The module has given this row's value since the page opened.
    readonly property bool known: polledRow ? PanelState.sspdModule.hasValues
                                            : PanelState.sspdModule.hasSettings
    // Its value is from the module's last answer, not the present one. A setting
    // stays so until it is read again, and cannot be changed meanwhile.
    readonly property bool stale: polledRow ? !PanelState.sspdModule.answered
                                            : !PanelState.sspdModule.settingsCurrent
    // While a ramp, sweep or unlatch drives the module, nothing else is written.
    readonly property bool changeable: known && (polledRow || !stale) && !SspdMeasure.busy
    // While the auto-reset holds the output the module reports only that: the current
    // row shows the set point the panel last knew, not a value the module gave now.
    readonly property bool setpointShown: entry.name === "current" && PanelState.sspdHeld
    readonly property color valueColor: stale || !known || setpointShown ? "#9e9e9e" : "black"
    readonly property string shown: known ? page.fixedText(entry.value, entry.fixed) : "–"

    Text {
        id: label
        objectName: "label_" + entry.name
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        // A long label shrinks rather than run under the value.
        width: row.width * (1 - page.dataPixelPart) - page.buttonMargin
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: 8
        font.pixelSize: page.pixelSize
        text: entry.itemText
    }

    // Beside Counts: the count rate, in Hz with an SI prefix, at the label's end.
    Text {
        objectName: "countRate"
        visible: entry.name === "counter"
        anchors.right: label.right
        anchors.verticalCenter: parent.verticalCenter
        font.pixelSize: Math.max(10, page.pixelSize * 0.6)
        color: row.valueColor
        // With the counter off its counts are no gate's: no rate.
        text: !row.known || page.sspdCounterTurnedOn !== 1 ? "–"
              : PanelState.history.siText(page.sspdCountRate, "Hz", 4)
    }

    ChangableItemForm {
        id: changable
        objectName: "changable_" + entry.name
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: page.dataPixelPart * row.width
        type: entry.type
        enabled: row.changeable
        opacity: row.changeable ? 1 : 0.4
        text: row.shown
        textInput.color: row.valueColor
        textInput.font.pixelSize: page.pixelSize
        textInput.inputMethodHints: Qt.ImhDigitsOnly
        textInput.anchors.leftMargin: page.buttonMargin
        textInput.anchors.rightMargin: page.buttonMargin

        // From gaining the focus until the edit is finished or abandoned once.
        property bool editing: false

        function showValue() {
            textInput.text = Qt.binding(function() { return changable.text })
        }

        function endEdit() {
            editing = false
            page.pollingPaused = false
            showValue()
            textInput.focus = false
            page.resumePolling()
        }

        plusButton.onPressed: page.stepper.pressStep(rowIndex, 1)
        minusButton.onPressed: page.stepper.pressStep(rowIndex, -1)
        // A button stops being pressed, without a release or a cancel, when the
        // list takes the press over for a scroll or the pointer leaves it.
        plusButton.onPressedChanged: {
            if (!plusButton.pressed)
                page.stepper.endPress(false)
        }
        minusButton.onPressedChanged: {
            if (!minusButton.pressed)
                page.stepper.endPress(false)
        }
        plusButton.onReleased: page.stepper.endPress(false)
        minusButton.onReleased: page.stepper.endPress(false)
        plusButton.onCanceled: page.stepper.endPress(false)
        minusButton.onCanceled: page.stepper.endPress(false)

        textInput.onActiveFocusChanged: {
            if (textInput.activeFocus && !editing) {
                editing = true
                page.hold(entry.name)
                page.stopPolling()
                page.pollingPaused = true
            }
        }
        // Enter, or the focus going elsewhere (a click on anything but this input).
        textInput.onEditingFinished: {
            if (!editing)
                return
            var name = entry.name
            var typed = textInput.text
            var refusal = page.refusalOf(name, typed)
            // The text as it was shown: left as it is, nothing to write (it may be
            // the module's value rounded).
            var unchanged = typed === changable.text
            endEdit()
            if (unchanged) {
                page.unhold(name)
                return
            }
            if (refusal !== "") {
                page.unhold(name)
                page.showRefusal(changable, refusal)
                return
            }
            var value = Number(typed)
            // The entry becomes the row's value, so the buttons step from it and a
            // poll's value replaces it.
            page.settingsModel.setProperty(rowIndex, "value", value)
            page.writeRow(name, typed)
        }
        // Escape abandons the edit: nothing is written, the row shows its value.
        Keys.onEscapePressed: {
            if (!editing)
                return
            endEdit()
            page.unhold(entry.name)
        }
    }

    Text {
        objectName: "value_" + entry.name
        // A switch whose state is not known shows a dash instead.
        visible: entry.type === "unchangable" || (entry.type === "switch" && !row.known)
        anchors.right: parent.right
        anchors.rightMargin: latchedMark.visible ? latchedMark.width + 4
                             : heldMark.visible ? heldMark.width + 4 : 0
        anchors.verticalCenter: parent.verticalCenter
        width: page.dataPixelPart * row.width - anchors.rightMargin
        horizontalAlignment: Text.AlignHCenter
        // Beside a mark the value shrinks rather than run under it or the label.
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: 8
        font.pixelSize: page.pixelSize
        color: row.valueColor
        text: row.shown
    }

    // Only the knob takes a click, in the middle of the value column: a click in the
    // blank space beside it switches nothing.
    Switch {
        objectName: "switch_" + entry.name
        visible: entry.type === "switch" && row.known
        anchors.right: parent.right
        anchors.rightMargin: (page.dataPixelPart * row.width - width) / 2
        anchors.verticalCenter: parent.verticalCenter
        opacity: row.stale ? 0.5 : 1
        enabled: !SspdMeasure.busy
        checked: entry.value !== 0
        onToggled: page.toggleSwitch(rowIndex, entry.name, checked)
    }

    // The wire has latched: its voltage against its current is the normal state's
    // (PanelState.sspdLatched). Goes with the first poll that finds it superconducting.
    Rectangle {
        id: latchedMark
        objectName: "latchedMark"
        visible: entry.name === "voltage" && row.known && PanelState.sspdLatched
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: latchedText.implicitWidth + 8
        height: latchedText.implicitHeight + 4
        radius: 3
        color: "#d73c3c"

        Text {
            id: latchedText
            anchors.centerIn: parent
            color: "white"
            font.pixelSize: Math.max(10, page.pixelSize / 2)
            text: qsTr("latched")
        }
    }

    // The auto-reset holds the output at zero, with the alarm count read meanwhile. At
    // most half the value column, on two lines where it must, so the value stays whole.
    Rectangle {
        id: heldMark
        objectName: "heldMark"
        visible: entry.name === "voltage" && row.known && PanelState.sspdHeld
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: heldText.width + 8
        height: heldText.height + 4
        radius: 3
        color: "#e08a00"

        Text {
            id: heldText
            objectName: "heldText"
            anchors.centerIn: parent
            width: Math.min(implicitWidth, page.dataPixelPart * row.width / 2 - 8)
            height: Math.min(implicitHeight, row.height - 4)
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            fontSizeMode: Text.VerticalFit
            minimumPixelSize: 6
            color: "white"
            font.pixelSize: Math.max(10, page.pixelSize / 2)
            text: qsTr("held at 0 · %1 alarms").arg(PanelState.sspdAlarms)
        }
    }
}
