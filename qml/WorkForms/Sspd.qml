import QtQuick 2.4
import QtQuick.Controls 2.3
import QtQuick.Window 2.2
import AppCore 1.0

// One SSPD bias module: its values in four sections, polled every 500 ms, set by
// step buttons, typing and switches. Shown in µA, mV, s and V; AppCore speaks A and V.
//
// Input handlers only record what the user did: the write runs as a call of the work
// screen's queue once the handler has returned (see PageCallQueue), with the value the row
// showed when the action ended. From a press or the start of an edit until that
// write has run, the row is held: a poll that returns meanwhile leaves it alone.
// A press ends however it ends: released, canceled, the list or the drawer taking
// it over, the pointer leaving the button, the window losing focus, the page closing.
//
// A row shows a dash while the module has not given its value since the page opened
// (and can then not be changed), and its value in grey while the module's last
// exchange went unanswered: the work screen's notice says since when.
SspdForm {
    id: sspdPage
    objectName: "sspdPage"

    property double dataPixelPart: Qt.platform.os === "windows" ? 0.4 : 0.45
    property int buttonMargin: Qt.platform.os === "windows" ? 0 : 2
    pixelSize: Qt.platform.os === "windows" ? 24 : (width * dataPixelPart - 64 - 2 * buttonMargin) / 4

    property double sspdCurrent: 0
    property double sspdVoltage: 0
    property double sspdCounts: 0
    property double sspdCountRate: 0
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
    // The work screen's queue, which the page's calls into AppCore go through (its
    // start-up runs inside the drawer choice that loaded it).
    property PageCallQueue calls: null

    // Made once the module's values are in, so every row starts with them.
    property ListModel settingsModel: null

    // Per row: the property of the page (and of AppCore, same name) that it shows,
    // whether every poll reads it (the data record; the settings come with their own
    // record, read now and then) and whether it is a switch. How a number is shown (its
    // factor from AppCore's unit to the page's, decimals, step) is its fact,
    // PanelState.sspdSettings; a setting's range is PanelState.sspdLimits.
    readonly property var rowTable: ({
        "current": { property: "sspdCurrent", polled: true },
        "voltage": { property: "sspdVoltage", polled: true },
        "short": { property: "sspdShorted", polled: true, toggle: true },
        "amplifier": { property: "sspdAmplifierTurnedOn", polled: true, toggle: true },
        "cmp": { property: "sspdCmpRefLevel" },
        "cmp_on": { property: "sspdComparatorTurnedOn", polled: true, toggle: true },
        // The counts as the module reports them, the counter on or off (as in the log
        // and in cuctl); only the rate needs a gate.
        "counter": { property: "sspdCounts", polled: true },
        // Counts over the gate's length, shown beside Counts (no row of its own).
        "count_rate": { property: "sspdCountRate", polled: true, gate: "sspdCounterTurnedOn",
                        derived: function() {
                            return PanelState.history.countRate(AppCore.sspdCounts, AppCore.sspdCounterTimeConst)
                        } },
        "counter_timeOut": { property: "sspdCounterTimeConst" },
        "autoreset_on": { property: "sspdAutoResetTurnedOn", polled: true, toggle: true },
        "threshold": { property: "sspdAutoResetThreshold" },
        "timeOut": { property: "sspdAutoResetTimeOut" }
    })

    // Rows under the user's hand, by name: a count of the actions whose write has not run.
    property var heldRows: ({})
    // The step buttons' presses (pressStep, endPress and the repeat timer).
    readonly property SspdStepper stepper: SspdStepper {
        objectName: "stepper"
        page: sspdPage
    }
    // An entry is being typed: polls wait until it is finished or abandoned, and the
    // work screen's notice says so.
    property bool pollingPaused: false
    // A press cannot go on while the window is not the user's or the drawer shows.
    readonly property bool pressInterrupted: !Window.active || drawerShown
    onPressInterruptedChanged: {
        if (pressInterrupted)
            stepper.endPress(false)
    }
    // The module's settings as read since its last unanswered exchange: each time they
    // become known again (a poll read them after an outage or a write that went
    // unanswered), the parameter rows show them.
    readonly property bool settingsKnown: PanelState.sspdModule.hasSettings
                                          && PanelState.sspdModule.settingsCurrent
    onSettingsKnownChanged: {
        if (settingsKnown && settingsModel !== null)
            refresh(function(entry) { return entry.polled !== true })
    }
    // The page is being torn down: a ramp could no longer be shown or stopped.
    property bool closing: false

    // Ramps, sweeps and the unlatch (SspdMeasure) at the foot, the sweep view over the rows.
    scrollView.anchors.bottomMargin: measureBar.height
    SspdMeasureBar {
        id: measureBar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        calls: sspdPage.calls
        address: lDriverAddress
        current: sspdCurrent
        refusal: sweepView.refusal
    }
    SspdSweep {
        id: sweepView
        visible: measureBar.sweepOpen
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: measureBar.top
        calls: sspdPage.calls
        address: lDriverAddress
        timeConst: sspdCounterTimeConst
    }

    Timer {
        id: timer
        objectName: "pollTimer"
        interval: 500
        repeat: true
        running: true
        onTriggered: poll()
    }

    ToolTip {
        id: refusalTip
        objectName: "refusal"
    }

    Component {
        id: settingsModelComponent
        SetttingsModel {}
    }

    function setting(name) {
        return PanelState.sspdSettings[name]
    }

    function factorOf(name) {
        var entry = rowTable[name]
        return entry.factor !== undefined ? entry.factor : setting(name).factor
    }

    function decimalsOf(name) {
        return setting(name).decimals
    }

    function stepOf(name) {
        return setting(name).step
    }

    // Fixed-point text that never shows a minus for a value that rounds to zero.
    function fixedText(value, decimals) {
        var text = Number(value).toFixed(decimals)
        return /^-0(\.0*)?$/.test(text) ? text.substring(1) : text
    }

    function hold(name) {
        heldRows[name] = (heldRows[name] || 0) + 1
    }

    function unhold(name) {
        heldRows[name] -= 1
    }

    function isHeld(name) {
        return (heldRows[name] || 0) > 0
    }

    // A tick while a call runs or waits to run is skipped.
    function poll() {
        calls.poll(function() { AppCore.getSspdData(lDriverAddress) })
    }

    // The value a row shows, from the page's properties.
    function rowValue(name) {
        var entry = rowTable[name]
        if (entry.gate !== undefined && sspdPage[entry.gate] !== 1)
            return 0
        return sspdPage[entry.property]
    }

    function fromAppCore(name) {
        var entry = rowTable[name]
        // While the auto-reset holds the output at zero the row shows (and steps from)
        // the set point; the voltage row's mark says that the output is held.
        if (name === "current" && PanelState.sspdHeld)
            return PanelState.sspdSetpoint * factorOf(name)
        var value = entry.derived !== undefined ? entry.derived() : AppCore[entry.property]
        return entry.toggle ? (value ? 1 : 0) : value * factorOf(name)
    }

    // Refreshes the page's values, and the rows, of the rows that match.
    function refresh(matches) {
        for (var name in rowTable) {
            if (matches(rowTable[name]))
                sspdPage[rowTable[name].property] = fromAppCore(name)
        }
        if (settingsModel === null)
            return
        for (var i = 0; i < settingsModel.count; ++i) {
            var row = settingsModel.get(i).name
            if (matches(rowTable[row]) && !isHeld(row))
                settingsModel.setProperty(i, "value", rowValue(row))
        }
    }

    // The settings too: the store reads them again now and then, and another program
    // may have changed them.
    function updateSspdData() {
        sspdCounterTurnedOn = AppCore.sspdCounterTurnedOn ? 1 : 0
        refresh(function(entry) { return true })
    }

    // After a write, or an entry not written: the row shows the module's own value again
    // (the written one only when the module took it).
    function showModuleValue(name) {
        sspdPage[rowTable[name].property] = fromAppCore(name)
        if (isHeld(name))
            return
        for (var i = 0; i < settingsModel.count; ++i) {
            if (settingsModel.get(i).name === name)
                settingsModel.setProperty(i, "value", rowValue(name))
        }
    }

    // The parameter rows take these values only when the model is made.
    function updateSspdParams() {
        for (var name in rowTable) {
            if (rowTable[name].polled !== true)
                sspdPage[rowTable[name].property] = fromAppCore(name)
        }
    }

    // Why a row's entry is not written: not a number (the validator lets a lone sign or
    // point through), a negative time, or outside the lab's limits for the module; ""
    // for an entry that is written.
    function refusalOf(fName, fText) {
        return PanelState.sspdRefusal(fName, Number(fText))
    }

    // A row's entry in page units, or NaN for one that refusalOf() refuses.
    function entryValue(fName, fText) {
        return refusalOf(fName, fText) === "" ? Number(fText) : NaN
    }

    // Says beside the row why its entry was not written.
    function showRefusal(item, reason) {
        refusalTip.parent = item
        refusalTip.show(reason, 6000)
    }

    // Writes a row's entry to the module; false, writing nothing, for an entry that
    // entryValue() refuses.
    function setData(fName, fText) {
        var value = entryValue(fName, fText)
        if (isNaN(value))
            return false
        // With ramping on, the current moves there in steps, the wire watched.
        if (fName === "current" && SspdMeasure.rampOn) {
            if (closing) {
                console.log("not ramped to " + fText + " µA: the page closed")
                return false
            }
            return SspdMeasure.startRamp(lDriverAddress, value * (1 / factorOf(fName)))
        }
        // A current the user chose replaces the one an unlatch would go back to.
        if (fName === "current")
            SspdMeasure.forgetLatch()
        AppCore[rowTable[fName].property] = value * (1 / factorOf(fName))
        return true
    }

    // The row's item by its name, for a word beside it; null while it is not made.
    function rowItem(name) {
        for (var i = 0; i < settingsModel.count; ++i) {
            if (settingsModel.get(i).name === name)
                return listView.itemAtIndex(i)
        }
        return null
    }

    // After a write: while another program drives the module nothing was sent, and the
    // row says who drives it.
    function sayIfDrivenElsewhere(name) {
        var item = rowItem(name)
        if (PanelState.sspdDrivenBy !== "" && item !== null)
            showRefusal(item, qsTr("Not sent: module %1's bias is driven by %2")
                        .arg(lDriverAddress).arg(PanelState.sspdDrivenBy))
    }

    // Runs setData as a call of the queue; the row stays held until it has run.
    function writeRow(name, text) {
        calls.call(function() {
            try {
                setData(name, text)
            } finally {
                unhold(name)
                showModuleValue(name)
                sayIfDrivenElsewhere(name)
            }
        })
    }

    function toggleSwitch(index, name, on) {
        // The row follows the user until a poll after the write brings the module's state.
        hold(name)
        settingsModel.setProperty(index, "value", on ? 1 : 0)
        calls.call(function() {
            try {
                AppCore[rowTable[name].property] = on
            } finally {
                unhold(name)
                // A switch not sent shows the module's state again at once.
                if (PanelState.sspdDrivenBy !== "")
                    showModuleValue(name)
                sayIfDrivenElsewhere(name)
                // The comparator's write is waited for: the switch shows its outcome. The
                // others show the module's acknowledgement with the next poll.
                if (name === "cmp_on")
                    showModuleValue(name)
            }
        })
    }

    // A press, or an entry being typed, stops the polls until it ends.
    function stopPolling() {
        timer.stop()
    }

    function resumePolling() {
        timer.start()
    }

    function initialized() {
        updateSspdData()
        updateSspdParams()
    }

    listView.delegate: SspdRow {
        page: sspdPage
        entry: model
        rowIndex: index
        width: listView.width
    }

    Component.onCompleted: {
        lDriverAddress = currentDriverAddress
        SspdMeasure.openModule(lDriverAddress)
        AppCore.sspdDriverInitialized.connect(initialized)
        AppCore.sspdDataUpdated.connect(updateSspdData)
        AppCore.initializeSspdDriver(lDriverAddress)
        settingsModel = settingsModelComponent.createObject(sspdPage)
        listView.model = settingsModel
    }

    Component.onDestruction: {
        timer.stop()
        closing = true
        stepper.endPress(true)
        AppCore.sspdDriverInitialized.disconnect(initialized)
        AppCore.sspdDataUpdated.disconnect(updateSspdData)
    }
}
