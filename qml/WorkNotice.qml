import QtQuick 2.4
import AppCore 1.0

// What the work screen's notice says: the unit out of reach, the page's polls paused
// while an entry is typed, or the page's module not answering (its values then are
// those of its last answer, or there are none); "" when there is nothing to say.
QtObject {
    // The page shown, its kind ("SSPD Driver", "Temperature", "" for the home page) and
    // its module's address.
    property QtObject page: null
    property string pageKind: ""
    property int address: -1

    readonly property var pageModule: pageKind === "SSPD Driver" ? PanelState.sspdModule
                                      : pageKind === "Temperature" ? PanelState.temperatureModule
                                      : null
    readonly property bool pagePaused: page !== null && page.pollingPaused === true
    readonly property string message: {
        if (pageKind === "SSPD Driver" && SspdMeasure.busy)
            return SspdMeasure.notice
        if (pagePaused) {
            if (pageModule === null || !pageModule.hasValues || isNaN(pageModule.lastAnswer))
                return qsTr("Polling paused while you type; Enter writes, Escape abandons.")
            return qsTr("Polling paused while you type; values are from %1.")
                    .arg(Qt.formatTime(pageModule.lastAnswer, "hh:mm:ss"))
        }
        if (!PanelState.unitReachable)
            return qsTr("The unit at %1 cannot be reached since %2; the panel keeps trying.")
                    .arg(PanelState.unitAddress)
                    .arg(Qt.formatTime(PanelState.unreachableSince, "hh:mm:ss"))
        if (pageModule === null || pageModule.address !== address)
            return ""
        if (pageModule.answered) {
            if (pageKind === "SSPD Driver" && PanelState.sspdHeld)
                return qsTr("Module %1's auto-reset holds its output at 0, which is all it "
                            + "reports: Current shows the set point this panel last knew.")
                        .arg(pageModule.address)
            return ""
        }
        if (!pageModule.hasValues)
            return qsTr("Module %1 not answering; no values yet").arg(pageModule.address)
        if (isNaN(pageModule.lastAnswer))
            return qsTr("Module %1 not answering; values are from its last answer")
                    .arg(pageModule.address)
        return qsTr("Module %1 not answering since %2; values are from then")
                .arg(pageModule.address).arg(Qt.formatTime(pageModule.lastAnswer, "hh:mm:ss"))
    }
}
