import QtQuick 2.4
import AppCore 1.0

// Keeps the module's sensor commutator on while the page lives and shows its readings.
TemperatureForm {
    id: temperaturePage
    objectName: "temperaturePage"

    property int lDriverAddress: 0

    function connectSensor() {
        lDriverAddress = currentDriverAddress
        AppCore.connectTemperatureSensor(currentDriverAddress)
    }

    function disConnectSensor() {
        AppCore.disConnectTemperatureSensor(lDriverAddress)
    }

    // A tick while a call runs or waits to run is skipped, so a silent module cannot
    // make the polls pile up (see the work screen's pageCall).
    function poll() {
        if (idle())
            callNow(function() { AppCore.getTemperatureDriverData(lDriverAddress) })
    }

    function showData() {
        var temperature = AppCore.temperature
        temperatureText.text = temperature === 0 ? "N/C" : "T: " + temperature.toFixed(1) + " K"
        pressureText.text = "P: " + AppCore.pressure.toFixed(1) + " mbar"
        tempSensorVoltageText.text = "Temp sensor voltage: " + AppCore.tempSensorVoltage.toFixed(3) + " V"
        pressSensorVoltageText.text = "Press sensor voltage: "
                + ((AppCore.pressSensorVoltageP - AppCore.pressSensorVoltageN) * 1000).toFixed(2) + " mV"
        if (AppCore.commutatorOn === 0)
            pageCall(connectSensor) // runs as soon as the poll that brought the news returns
    }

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
