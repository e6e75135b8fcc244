import QtQuick 2.4
import AppCore 1.0

// A step button held down on one of the SSPD page's rows: the row steps at once, then
// once a second, then faster, within the limits its decimals can show. The press holds
// the row and stops the page's polls; its end writes the value the row shows, once.
QtObject {
    id: stepper

    // The page whose rows are stepped (its model, holds, polls and writes).
    property Item page: null
    property int timerCounts: 0
    property int direction: 1
    property int modelIndex: 0
    // The row whose step button is down, or -1.
    property int pressedRow: -1

    property Timer repeatTimer: Timer {
        objectName: "clickTimer"
        repeat: true
        onTriggered: stepper.triggerClickTimer()
    }

    function startClickTimer() {
        page.stopPolling()
        repeatTimer.interval = 1000
        timerCounts = 0
        triggerClickTimer()
        repeatTimer.start()
    }

    function triggerClickTimer() {
        timerCounts += 1
        if (timerCounts === 3)
            repeatTimer.interval = 200
        else if (timerCounts === 20)
            repeatTimer.interval = 100
        var row = page.settingsModel.get(modelIndex)
        // Steps stop at the last value the row's decimals show that may be written, so
        // the row never shows one that its release would not write.
        var limits = PanelState.sspdLimits[row.name]
        var scale = Math.pow(10, row.fixed)
        var lowest = Math.ceil(Number((limits.minimum * scale).toFixed(6))) / scale
        var highest = Math.floor(Number((limits.maximum * scale).toFixed(6))) / scale
        if (lowest > highest)
            return
        var value = row.value + direction * row.step
        page.settingsModel.setProperty(modelIndex, "value", Math.min(Math.max(value, lowest), highest))
    }

    function pressStep(index, stepDirection) {
        // A press that began before this one is over, whether it was told or not.
        endPress(false)
        var row = page.settingsModel.get(index)
        page.hold(row.name)
        pressedRow = index
        // Steps start from the value shown, not from the digits beyond it.
        page.settingsModel.setProperty(index, "value", Number(page.fixedText(row.value, row.fixed)))
        direction = stepDirection
        modelIndex = index
        startClickTimer()
    }

    // Ends the press, if one goes on: stepping stops and the value the row shows is
    // written, once, after the handler; now, when the page is closing, so that it
    // reaches this page's module before the next page starts.
    function endPress(now) {
        if (pressedRow < 0)
            return
        var row = page.settingsModel.get(pressedRow)
        pressedRow = -1
        repeatTimer.stop()
        var shown = page.fixedText(row.value, row.fixed)
        if (now) {
            page.setData(row.name, shown)
            return
        }
        page.writeRow(row.name, shown)
        page.resumePolling()
    }
}
