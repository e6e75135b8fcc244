import QtQuick 2.4
import QtQuick.Controls 1.4
import QtQuick.Controls.Material 2.0
import QtQuick.Window 2.0
import AppCore 1.0

ApplicationWindow {
    id: root
    objectName: "mainWindow"
    width: 400
    height: 600
    visible: true

    Material.theme: Material.Light
    Material.accent: Material.Green
    color: Material.background

    readonly property int dpi: Math.floor(Screen.pixelDensity * 25.4)
    property string lastTcpIpAddress: "127.0.0.1"
    // The unit's last device-list query brought nothing in time: devModel is then the
    // list it gave before (if any), from deviceListTime.
    property bool deviceListLate: false
    property date deviceListTime

    // Closed while a ramp, sweep or unlatch runs: it is stopped first (a sweep ramps
    // back to where it started), and the window closes once it has ended.
    property bool closeWhenIdle: false
    onClosing: {
        if (!SspdMeasure.busy)
            return
        close.accepted = false
        closeWhenIdle = true
        SspdMeasure.stop()
    }
    Connections {
        target: SspdMeasure
        function onStateChanged() {
            if (root.closeWhenIdle && !SspdMeasure.busy)
                Qt.callLater(root.close)
        }
    }

    function dp(x) {
        return dpi < 120 ? x : x * dpi / 160
    }

    ListModel {
        id: devModel
        objectName: "devModel"
    }

    // The unit's device-list reply: a leading part, then per module ";<br>" and a
    // piece naming the model code and "address=<one or two digits>:". A piece
    // without such an address names no module we can reach and is skipped.
    function parseDeviceList(text) {
        var pieces = String(text).replace(/\r?\n|\r/g, "").split(";<br>")
        pieces.shift()
        var entries = []
        for (var i = 0; i < pieces.length; ++i) {
            var piece = pieces[i]
            var found = piece.match(/address=[0-9]{1,2}:/)
            if (found === null)
                continue
            var entry = { address: found[0].replace("address=", "").replace(":", "") }
            if (/KX7SD/.test(piece))
                entry.type = "SSPD Driver"
            if (/KX7TD/.test(piece))
                entry.type = "Temperature"
            entries.push(entry)
        }
        return entries
    }

    // devModel becomes entries, row by row: a row that stays as it was is left
    // alone, so that an unchanged list changes nothing on the screen.
    function updateDevModel(entries) {
        for (var i = 0; i < entries.length; ++i) {
            if (i === devModel.count) {
                devModel.append(entries[i])
                continue
            }
            var row = devModel.get(i)
            if (row.address === entries[i].address
                    && (row.type || "") === (entries[i].type || ""))
                continue
            devModel.remove(i)
            devModel.insert(i, entries[i])
        }
        if (devModel.count > entries.length)
            devModel.remove(entries.length, devModel.count - entries.length)
    }

    function connectionApplied() {
        console.log(AppCore.coreMessage)
        // A unit that answers sends at least its leading part: nothing at all means
        // that its list did not come in time, not that it has no modules.
        deviceListLate = AppCore.coreMessage === ""
        if (!deviceListLate) {
            updateDevModel(parseDeviceList(AppCore.coreMessage))
            deviceListTime = new Date()
        }
        mainProcess.state = "workScreen"
    }

    function connectionRejected() {
        // A rescan from the work screen that fails keeps the screen: its notice says
        // that the unit cannot be reached, and the drawer offers the address entry.
        if (mainProcess.state !== "workScreen")
            mainProcess.state = "tcpIpConnectScreen"
        lastTcpIpAddress = AppCore.coreMessage
        console.log("lastTcpIpAddress: " + lastTcpIpAddress)
    }

    // From the work screen's drawer: the address entry, showing the unit's address.
    function connectElsewhere() {
        lastTcpIpAddress = PanelState.unitAddress
        mainProcess.state = "tcpIpConnectScreen"
    }

    function connectionToIpAddress(address) {
        mainProcess.state = "welcomeScreen"
        AppCore.coreConnectToIpAddress(address)
    }

    function startUp() {
        console.log(dpi)
        AppCore.connectionApply.connect(connectionApplied)
        AppCore.connectionReject.connect(connectionRejected)
        AppCore.coreConnectToDefaultIpAddress()
    }

    Item {
        id: mainProcess
        objectName: "mainProcess"
        anchors.fill: parent
        state: "welcomeScreen"

        states: [
            State {
                name: "welcomeScreen"
                PropertyChanges { target: pageLoader; source: "WelcomeForm.ui.qml" }
            },
            State {
                name: "tcpIpConnectScreen"
                PropertyChanges { target: pageLoader; source: "TcpIpConnect.qml" }
            },
            State {
                name: "workScreen"
                PropertyChanges { target: pageLoader; source: "Work.qml" }
            }
        ]

        Loader {
            id: pageLoader
            objectName: "pageLoader"
            anchors.fill: parent
        }

        Component.onCompleted: startUp()
    }
}
