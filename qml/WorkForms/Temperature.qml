import QtQuick 2.4
import AppCore 1.0

// Keeps the module's sensor commutator on while the page lives and shows its readings.
TemperatureForm {
    id: temperaturePage
    objectName: "temperaturePage"

    property int lDriverAddress: 0
    // The work screen's queue, which the page's calls into AppCore go through (its
    // start-up runs inside the drawer choice that loaded it).
    property PageCallQueue calls: null

    function connectSensor() {
        lDriverAddress = currentDriverAddress
        AppCore.connectTemperatureSensor(currentDriverAddress)
    }

    function disConnectSensor() {
        AppCore.disConnectTemperatureSensor(lDriverAddress)
    }

    // A tick while a call runs or waits to run is skipped (see PageCallQueue).
    function poll() {
        calls.poll(function() { AppCore.getTemperatureDriverData(lDriverAddress) })
    }

    // The readings, or dashes while the module has given none since the page opened;
    // in grey while its last exchange went unanswered (the work screen's notice says
    // since when).
    function showData() {
        var module = PanelState.temperatureModule
        if (module.hasValues) {
            var temperature = AppCore.temperature
            temperatureText.text = temperature === 0 ? "N/C" : "T: " + temperature.toFixed(1) + " K"
            pressureText.text = "P: " + AppCore.pressure.toFixed(1) + " mbar"
            tempSensorVoltageText.text = "Temp sensor voltage: " + AppCore.tempSensorVoltage.toFixed(3) + " V"
            pressSensorVoltageText.text = "Press sensor voltage: "
                    + ((AppCore.pressSensorVoltageP - AppCore.pressSensorVoltageN) * 1000).toFixed(2) + " mV"
        } else {
            temperatureText.text = "T: ---- K"
            pressureText.text = "P: --- mbar"
            tempSensorVoltageText.text = "Temp sensor voltage: ----- V"
            pressSensorVoltageText.text = "Press sensor voltage: --- mV"
        }
        // Only a module that answers can report its sensor off.
        if (module.answered && AppCore.commutatorOn === 0)
            calls.call(connectSensor) // runs as soon as the poll that brought the news returns
    }

    readonly property color readingColor: PanelState.temperatureModule.answered ? "black" : "#9e9e9e"
    temperatureText.color: readingColor
    pressureText.color: readingColor
    tempSensorVoltageText.color: readingColor
    pressSensorVoltageText.color: readingColor

    button.onClicked: state = (state === "full" ? "short" : "full")

    Timer {
        id: timer
        objectName: "pollTimer"
        interval: 500
        repeat: true
        running: true
        onTriggered: poll()
    }

    Component.onCompleted: {
        AppCore.temperatureDataDone.connect(showData)
        connectSensor()
    }

    Component.onDestruction: {
        // Switched off at the address this page switched on: by now the work screen
        // may already hold the next module's address.
        timer.stop()
        AppCore.temperatureDataDone.disconnect(showData)
        disConnectSensor()
    }
}
