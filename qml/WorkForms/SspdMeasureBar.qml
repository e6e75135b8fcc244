import QtQuick 2.4
import AppCore 1.0

// The user's ramps, sweeps and unlatches of the page's module: a click records what
// the user wants and the work starts as a page call after the handler; Stop only
// records too, and the engine stops at its next safe point.
SspdMeasureBarForm {
    id: bar
    objectName: "measureBar"

    // The page's module, and its current as the page shows it (µA).
    // The work screen's call queue, which the page hands on.
    property PageCallQueue calls: null
    property int address: -1
    property double current: 0
    property bool sweepOpen: false
    // The view's plan refused before anything reached the module.
    property string refusal: ""

    // The wire is latched now, or a run found it latched and set the current to zero:
    // Unlatch brings it back to the current set, or to where that run started.
    readonly property bool zeroedByRun: SspdMeasure.zeroedByLatch && Math.abs(current) < 0.5
    readonly property bool canUnlatch: PanelState.sspdModule.hasValues
                                       && (PanelState.sspdLatched || zeroedByRun)
    // After a run's latch the reading shown may still be the latched one, until a poll.
    readonly property double unlatchTarget: SspdMeasure.zeroedByLatch ? SspdMeasure.unlatchTarget
                                                                      : current * 1e-6

    sweepButton.text: sweepOpen ? qsTr("Page") : qsTr("I–V sweep")
    sweepButton.onClicked: sweepOpen = !sweepOpen
    unlatchButton.visible: canUnlatch && !SspdMeasure.busy
    unlatchButton.onClicked: {
        var target = unlatchTarget
        calls.call(function() { SspdMeasure.startUnlatch(address, target) })
    }
    // A second Stop during a sweep's way back stops that where it is.
    stopButton.visible: SspdMeasure.busy
    stopButton.text: SspdMeasure.stopping ? qsTr("Stop here") : qsTr("Stop")
    stopButton.onClicked: SspdMeasure.stop()

    // The sweep view says it itself while it is open.
    statusText.visible: statusText.text !== "" && !sweepOpen
    // Another program holds the module's bias lock (looked at with every poll).
    readonly property bool drivenElsewhere: !SspdMeasure.busy && PanelState.sspdDrivenBy !== ""
    statusText.color: drivenElsewhere || (!SspdMeasure.busy && SspdMeasure.failed) ? "#c62828"
                                                                                   : "black"
    statusText.text: SspdMeasure.busy ? SspdMeasure.stageText
                                        + (SspdMeasure.stopping ? qsTr(" – stopping") : "")
                     : refusal !== "" ? refusal
                     : drivenElsewhere ? qsTr("Module %1's bias is driven by %2: the panel sends it nothing until that has finished.")
                                         .arg(address).arg(PanelState.sspdDrivenBy)
                     : SspdMeasure.message
    rampText.text: {
        var rate = PanelState.history.siText(SspdMeasure.rampRate, "A/s", 3)
        var text = SspdMeasure.rampOn
                ? qsTr("Ramped current changes at %1, latch checked").arg(rate)
                : qsTr("Current changes in one write; sweeps ramp at %1").arg(rate)
        if (SspdMeasure.rampProblem !== "")
            text += qsTr(" (%1)").arg(SspdMeasure.rampProblem)
        return SspdMeasure.rampWarning === "" ? text : text + "; " + SspdMeasure.rampWarning
    }
    // The lab's limits in force for the module, and a limits file in doubt in red.
    limitsText.text: PanelState.sspdLimitsText
    limitsText.color: PanelState.sspdLimitsInDoubt ? "#c62828" : "#616161"
}
