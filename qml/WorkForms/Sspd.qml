import QtQuick 2.4
import QtQuick.Controls 2.3
import AppCore 1.0

// One SSPD bias module: its values in four sections, polled every 500 ms, set by
// step buttons, typing and switches. Shown in µA, mV, s and V; AppCore speaks A and V.
SspdForm {
    id: sspdPage
    objectName: "sspdPage"

    property double dataPixelPart: Qt.platform.os === "windows" ? 0.4 : 0.45
    property int buttonMargin: Qt.platform.os === "windows" ? 0 : 2
    pixelSize: Qt.platform.os === "windows" ? 24 : (width * dataPixelPart - 64 - 2 * buttonMargin) / 4

    property double sspdCurrent: 0
    property double sspdVoltage: 0
    property double sspdCounts: 0
    property double sspdAutoResetThreshold: 0
    property double sspdAutoResetTimeOut: 0
    property double sspdCmpRefLevel: 0
    property double sspdCounterTimeConst: 0
    property int sspdShorted: 0
    property int sspdAmplifierTurnedOn: 0
    property int sspdAutoResetTurnedOn: 0
    property int sspdComparatorTurnedOn: 0
    property int sspdCounterTurnedOn: 0
    property int lDriverAddress: 0
    property int timerCounts: 0
    property int direction: 1
    property int modelIndex: 0

    // Made once the module's values are in, so every row starts with them.
    property ListModel settingsModel: null

    // The AppCore property each switch row writes.
    readonly property var switchProperties: ({
        "short": "sspdShorted",
        "amplifier": "sspdAmplifierTurnedOn",
        "cmp_on": "sspdComparatorTurnedOn",
        "autoreset_on": "sspdAutoResetTurnedOn"
    })

    Timer {
        id: timer
        objectName: "pollTimer"
        interval: 500
        repeat: true
        running: true
        onTriggered: poll()
    }

    Timer {
        id: clickTimer
        objectName: "clickTimer"
        repeat: true
        onTriggered: triggerClickTimer()
    }

    Component {
        id: settingsModelComponent
        SetttingsModel {}
    }

    // A tick that comes while one of the page's calls still waits is skipped, so a
    // silent module cannot make the polls pile up (see the work screen's pageCall).
    function poll() {
        if (pageCallDepth === 0)
            pageCall(function() { AppCore.getSspdData(lDriverAddress) })
    }

    // The value a data row shows, or undefined for the rows polling leaves alone.
    function dataRowValue(name) {
        switch (name) {
        case "current": return sspdCurrent
        case "voltage": return sspdVoltage
        case "short": return sspdShorted
        case "amplifier": return sspdAmplifierTurnedOn
        case "cmp_on": return sspdComparatorTurnedOn
        case "autoreset_on": return sspdAutoResetTurnedOn
        case "counter": return sspdCounterTurnedOn === 1 ? sspdCounts : 0
        default: return undefined
        }
    }

    function updateSspdData() {
        sspdCurrent = AppCore.sspdCurrent * 1E6
        sspdVoltage = AppCore.sspdVoltage * 1E3
        sspdCounts = AppCore.sspdCounts
        sspdShorted = AppCore.sspdShorted ? 1 : 0
        sspdAmplifierTurnedOn = AppCore.sspdAmplifierTurnedOn ? 1 : 0
        sspdAutoResetTurnedOn = AppCore.sspdAutoResetTurnedOn ? 1 : 0
        sspdComparatorTurnedOn = AppCore.sspdComparatorTurnedOn ? 1 : 0
        sspdCounterTurnedOn = AppCore.sspdCounterTurnedOn ? 1 : 0
        if (settingsModel === null)
            return
        for (var i = 0; i < settingsModel.count; ++i) {
            var value = dataRowValue(settingsModel.get(i).name)
            if (value !== undefined)
                settingsModel.setProperty(i, "value", value)
        }
    }

    function updateSspdParams() {
        sspdAutoResetThreshold = AppCore.sspdAutoResetThreshold
        sspdAutoResetTimeOut = AppCore.sspdAutoResetTimeOut
        sspdCmpRefLevel = AppCore.sspdCmpRefLevel * 1E3
        sspdCounterTimeConst = AppCore.sspdCounterTimeConst
    }

    // From the page's units to AppCore's, per changeable row.
    readonly property var moduleFactors: ({
        "current": 1e-6,
        "cmp": 1e-3,
        "counter_timeOut": 1,
        "threshold": 1,
        "timeOut": 1
    })

    // A row's entry in AppCore's unit, or NaN when it is not a number (the validator
    // lets a lone sign or point through) or a number the module's 32-bit float cannot
    // hold: such an entry must not look written.
    function moduleValue(fName, fText) {
        var factor = moduleFactors[fName]
        if (factor === undefined)
            return NaN
        var value = Number(fText) * factor
        return isFinite(Math.fround(value)) ? value : NaN
    }

    // Writes a row's entry to the module; false, writing nothing, for an entry that
    // moduleValue() refuses.
    function setData(fName, fText) {
        var value = moduleValue(fName, fText)
        if (isNaN(value))
            return false
        switch (fName) {
        case "current": AppCore.sspdCurrent = value; break
        case "cmp": AppCore.sspdCmpRefLevel = value; break
        case "counter_timeOut": AppCore.sspdCounterTimeConst = value; break
        case "threshold": AppCore.sspdAutoResetThreshold = value; break
        case "timeOut": AppCore.sspdAutoResetTimeOut = value; break
        }
        return true
    }

    function startClickTimer() {
        timer.stop()
        clickTimer.interval = 1000
        timerCounts = 0
        triggerClickTimer()
        clickTimer.start()
    }

    function triggerClickTimer() {
        timerCounts += 1
        if (timerCounts === 3)
            clickTimer.interval = 200
        else if (timerCounts === 20)
            clickTimer.interval = 100
        var row = settingsModel.get(modelIndex)
        settingsModel.setProperty(modelIndex, "value", row.value + direction * row.step)
    }

    function pressStep(index, stepDirection) {
        direction = stepDirection
        modelIndex = index
        startClickTimer()
    }

    function releaseStep(name, text) {
        clickTimer.stop()
        pageCall(function() { setData(name, text) })
        timer.start()
    }

    function toggleSwitch(index, name, on) {
        // The row follows the user until the next poll brings the module's state.
        settingsModel.setProperty(index, "value", on ? 1 : 0)
        pageCall(function() { AppCore[switchProperties[name]] = on })
    }

    function initialized() {
        updateSspdData()
        updateSspdParams()
    }

    listView.delegate: Item {
        id: row
        objectName: "row_" + model.name
        width: listView.width
        height: Math.max(30, pixelSize * 1.5)

        Text {
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            // A long label shrinks rather than run under the value.
            width: row.width * (1 - dataPixelPart) - buttonMargin
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 8
            font.pixelSize: pixelSize
            text: model.itemText
        }

        ChangableItemForm {
            id: changable
            objectName: "changable_" + model.name
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: dataPixelPart * row.width
            type: model.type
            text: Number(model.value).toFixed(model.fixed)
            textInput.font.pixelSize: pixelSize
            textInput.inputMethodHints: Qt.ImhDigitsOnly
            textInput.anchors.leftMargin: buttonMargin
            textInput.anchors.rightMargin: buttonMargin

            property bool editing: false

            plusButton.onPressed: pressStep(index, 1)
            minusButton.onPressed: pressStep(index, -1)
            plusButton.onReleased: releaseStep(model.name, textInput.text)
            minusButton.onReleased: releaseStep(model.name, textInput.text)
            plusButton.onCanceled: releaseStep(model.name, textInput.text)
            minusButton.onCanceled: releaseStep(model.name, textInput.text)

            textInput.onActiveFocusChanged: {
                if (textInput.activeFocus) {
                    editing = true
                    timer.stop()
                }
            }
            textInput.onEditingFinished: {
                if (!editing)
                    return
                editing = false
                var name = model.name
                var typed = textInput.text
                textInput.focus = false
                if (!isNaN(moduleValue(name, typed)))
                    pageCall(function() { setData(name, typed) })
                else
                    textInput.text = Qt.binding(function() { return changable.text })
                timer.start()
            }
        }

        Text {
            objectName: "value_" + model.name
            visible: model.type === "unchangable"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: dataPixelPart * row.width
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: pixelSize
            text: Number(model.value).toFixed(model.fixed)
        }

        Switch {
            objectName: "switch_" + model.name
            visible: model.type === "switch"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            checked: model.value !== 0
            onToggled: toggleSwitch(index, model.name, checked)
        }
    }

    Component.onCompleted: {
        lDriverAddress = currentDriverAddress
        AppCore.sspdDriverInitialized.connect(initialized)
        AppCore.sspdDataUpdated.connect(updateSspdData)
        AppCore.initializeSspdDriver(lDriverAddress)
        settingsModel = settingsModelComponent.createObject(sspdPage)
        listView.model = settingsModel
    }

    Component.onDestruction: {
        timer.stop()
        clickTimer.stop()
        AppCore.sspdDriverInitialized.disconnect(initialized)
        AppCore.sspdDataUpdated.disconnect(updateSspdData)
    }
}
