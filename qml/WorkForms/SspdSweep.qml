import QtQuick 2.4
import QtQuick.Controls 2.3
import AppCore 1.0

// The I–V sweep of the page's module: its plan, its run and its curves. Start records
// the plan as the fields show it and the sweep starts as a page call after the click;
// the page's polling pauses while the engine drives the module, and goes on below
// the view otherwise. Stop only records: the engine ramps back to the starting
// current from its next safe point. Save writes the result beside the panel's logs.
SspdSweepForm {
    id: sweep
    objectName: "sweepView"

    // The work screen's call queue, which the page hands on.
    property PageCallQueue calls: null
    property int address: -1
    // The module's counter time constant (s), for the auto dwell's note.
    property double timeConst: 0
    // Why the plan in the fields was not started; "" once a start went out.
    property string refusal: ""

    fromField.text: "0"
    toField.text: "20"
    stepField.text: "0.5"
    dwellField.text: "1"

    // The page below takes no input while the view covers it.
    MouseArea {
        anchors.fill: parent
        z: -1
    }

    function microamps(field) {
        var text = field.text.trim()
        return text === "" ? NaN : Number(text) * 1e-6
    }

    dwellNote.text: autoDwell.checked
                    ? (timeConst > 0 ? qsTr("%1 s, twice the time constant").arg(Number(2 * timeConst).toPrecision(3))
                                     : qsTr("no time constant read"))
                    : qsTr("s")

    startButton.enabled: !SspdMeasure.busy && PanelState.sspdModule.hasSettings
    startButton.onClicked: {
        var from = microamps(fromField)
        var to = microamps(toField)
        var step = microamps(stepField)
        var file = fileMode.checked ? fileField.text.trim() : ""
        var there = thereAndBack.checked
        var dwell = -1
        if (!autoDwell.checked) {
            dwell = Number(dwellField.text.trim())
            if (dwellField.text.trim() === "" || !(dwell > 0)) {
                refusal = qsTr("No sweep: give a dwell in seconds above zero.")
                return
            }
        }
        refusal = ""
        calls.call(function() { SspdMeasure.startSweep(address, from, to, step, file, there, dwell) })
    }
    // A second Stop during the way back stops that where it is.
    stopButton.enabled: SspdMeasure.busy && SspdMeasure.work === "sweep"
    stopButton.text: SspdMeasure.stopping ? qsTr("Stop here") : qsTr("Stop")
    stopButton.onClicked: SspdMeasure.stop()
    saveButton.enabled: SspdMeasure.canSave
    saveButton.onClicked: SspdMeasure.save(SspdMeasure.defaultSavePath())

    statusText.color: refusal !== "" || (!SspdMeasure.busy && SspdMeasure.failed) ? "#c62828"
                                                                                  : "black"
    statusText.text: {
        if (refusal !== "")
            return refusal
        if (SspdMeasure.busy)
            return SspdMeasure.stageText + (SspdMeasure.stopping ? qsTr(" – stopping") : "")
        if (SspdMeasure.work === "sweep" || SspdMeasure.failed)
            return SspdMeasure.message
        return qsTr("Polling goes on below until Start.")
    }
    // A sweep nobody saved is kept in the log folder before it is dropped: said here.
    saveText.text: SspdMeasure.canSave && SspdMeasure.savedPath === ""
                   ? qsTr("Save CSV writes %1").arg(SspdMeasure.defaultSavePath())
                   : SspdMeasure.keptText

    PlotItem {
        objectName: "sweepVoltagePlot"
        parent: voltagePlot
        anchors.fill: parent
        source: SspdMeasure.voltageSeries
        xUnit: "A"
        yUnit: "V"
        emptyText: qsTr("No points yet")
    }

    PlotItem {
        objectName: "sweepRatePlot"
        parent: ratePlot
        anchors.fill: parent
        source: SspdMeasure.rateSeries
        xUnit: "A"
        yUnit: "Hz"
        logScale: rateLog.checked
        lineColor: "#2e7d32"
        emptyText: qsTr("No points yet")
    }
}
