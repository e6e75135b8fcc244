import QtQuick 2.4

// The SSPD page's rows. The values are the page's, copied when the model is made; a
// number's decimals and a setting's step are its fact's (the page's decimalsOf and
// stepOf).
ListModel {
    objectName: "settingsModel"

    Component.onCompleted: {
        append({ name: "current", itemText: "Current (uA)", value: sspdCurrent,
                 type: "changable", fixed: decimalsOf("current"), group: "Bias", step: stepOf("current") })
        append({ name: "voltage", itemText: "Voltage (mV)", value: sspdVoltage,
                 type: "unchangable", fixed: decimalsOf("voltage"), group: "Bias" })
        append({ name: "short", itemText: "Shorted", value: sspdShorted !== 0 ? 1 : 0,
                 type: "switch", group: "Bias" })
        append({ name: "amplifier", itemText: "Amplifier", value: sspdAmplifierTurnedOn,
                 type: "switch", group: "Signal" })
        append({ name: "cmp", itemText: "Comparator (mV)", value: sspdCmpRefLevel,
                 type: "changable", fixed: decimalsOf("cmp"), group: "Signal", step: stepOf("cmp") })
        append({ name: "cmp_on", itemText: "Comparator", value: sspdComparatorTurnedOn,
                 type: "switch", group: "Signal" })
        append({ name: "counter", itemText: "Counts", value: sspdCounts,
                 type: "unchangable", fixed: decimalsOf("counter"), group: "Counter" })
        append({ name: "counter_timeOut", itemText: "TimeOut (sec)", value: sspdCounterTimeConst,
                 type: "changable", fixed: decimalsOf("counter_timeOut"), group: "Counter",
                 step: stepOf("counter_timeOut") })
        append({ name: "autoreset_on", itemText: "Autoreset", value: sspdAutoResetTurnedOn,
                 type: "switch", group: "Autoreset" })
        append({ name: "threshold", itemText: "Threshold (V)", value: sspdAutoResetThreshold,
                 type: "changable", fixed: decimalsOf("threshold"), group: "Autoreset",
                 step: stepOf("threshold") })
        append({ name: "timeOut", itemText: "TimeOut (sec)", value: sspdAutoResetTimeOut,
                 type: "changable", fixed: decimalsOf("timeOut"), group: "Autoreset",
                 step: stepOf("timeOut") })
    }
}
