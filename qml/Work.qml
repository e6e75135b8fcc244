import QtQuick 2.4
import QtQuick.Controls 2.3
import QtQuick.Window 2.2
import AppCore 1.0
import "WorkForms" as WorkForms

WorkForm {
    id: work
    objectName: "workScreen"
    headerSize: 48

    property bool isOpened: false
    property int currentDriverAddress: -1
    // The kind of the page shown: "SSPD Driver", "Temperature", or "" for the home page.
    property string pageKind: ""
    // The drawer has begun to show: a press on the page cannot go on.
    readonly property bool drawerShown: drawer.position > 0

    // The notice above the page: why its values are not the module's present ones.
    readonly property WorkNotice pageNotice: WorkNotice {
        page: workPageLoader.item
        pageKind: work.pageKind
        address: work.currentDriverAddress
    }
    readonly property string noticeMessage: pageNotice.message
    notice.visible: noticeMessage !== ""
    noticeText.text: noticeMessage
    // A page is being started: its module's first exchange may take seconds.
    busySign.visible: startingChoice !== null

    // The history of the page's module on this unit: its trend view and its log. The
    // trend covers the page, which goes on polling below it.
    readonly property var pageHistory: pageKind === "" || currentDriverAddress < 0 ? null
                                       : PanelState.history.module(pageKind, currentDriverAddress,
                                                                   PanelState.unitAddress)
    property bool trendOpen: false
    trendButton.enabled: pageHistory !== null
    trendLabel.text: trendOpen ? qsTr("Page") : qsTr("Trend")
    trendButton.onClicked: trendOpen = !trendOpen
    logButton.enabled: pageHistory !== null
    logLabel.text: pageHistory !== null && pageHistory.logging ? qsTr("\u25cf Log") : qsTr("\u25cb Log")
    // Opens or closes the module's log file; the module is not called.
    logButton.onClicked: pageHistory.setLogging(!pageHistory.logging)
    logBar.visible: pageHistory !== null && (pageHistory.logging || pageHistory.logError !== "")
    logText.text: pageHistory === null ? ""
                  : pageHistory.logging ? qsTr("Logging to %1").arg(pageHistory.logPath)
                  : qsTr("Not logging: %1. Polling goes on.").arg(pageHistory.logError)

    WorkForms.Trend {
        id: trendView
        anchors.fill: workPageLoader
        visible: trendOpen && pageHistory !== null
        history: visible ? pageHistory : null
    }
    // Covered, the page is not drawn; it stays loaded and its timer goes on polling.
    workPageLoader.visible: !trendView.visible

    // Pages for the module kinds; any other entry shows the home page.
    readonly property var pageSources: ({
        "Temperature": "WorkForms/Temperature.qml",
        "SSPD Driver": "WorkForms/Sspd.qml"
    })

    // The pages' calls into AppCore go through this queue (see PageCallQueue): input
    // handlers record what the user did, and the call runs after the handler, one at
    // a time. A drawer choice is a call too: it starts a page, whose start-up waits.
    PageCallQueue {
        id: pageCalls
        objectName: "pageCalls"
        // A ramp, sweep or unlatch (SspdMeasure) drives the module step by step: calls
        // wait until it has ended, and polls are skipped.
        held: SspdMeasure.busy
    }
    property var startingChoice: null // the entry whose page is being started

    // The drawer's "Rescan modules": the device list asked for again; the drawer
    // follows the new list, the page stays.
    function requestRescan() {
        pageCalls.call(function() { AppCore.coreConnectToIpAddress(PanelState.unitAddress) })
    }

    // The drawer's "Connect to another unit…": the address entry screen. The page goes
    // first (a temperature page switches its sensor off), then the whole work screen,
    // from outside this screen's own code.
    function requestAddressEntry() {
        stopSweep()
        pageCalls.choose(function() {
            choose("", "")
            Qt.callLater(connectElsewhere)
        })
    }

    // A click on a drawer entry. The page of the entry being started is not started
    // again by a second click; another entry's page opens once the start-up is over.
    // Another page is wanted: a sweep stops (it ramps back first); a ramp or an
    // unlatch ends before the page changes.
    function stopSweep() {
        if (SspdMeasure.busy && SspdMeasure.work === "sweep")
            SspdMeasure.stop()
    }

    function requestChoice(type, address) {
        stopSweep()
        if (startingChoice !== null && startingChoice.type === type
                && startingChoice.address === address) {
            pageCalls.dropChoice()
            return
        }
        pageCalls.choose(function() { choose(type, address) })
    }

    // Runs as the queue's call: the page's start-up waits for its module.
    function choose(type, address) {
        // The module's log says that its polls pause here.
        if (pageHistory !== null)
            pageHistory.pause(qsTr("its page closed"))
        startingChoice = { type: type, address: address }
        trendOpen = false
        pageKind = type === "Temperature" || type === "SSPD Driver" ? type : ""
        // The title names the page once it has started; until then, no other module's.
        title.text = ""
        if (type === "Temperature") {
            currentDriverAddress = Number(address)
            workPageLoader.setSource(pageSources[type], { calls: pageCalls })
            title.text = qsTr("Temperature (%1)").arg(address)
        } else if (type === "SSPD Driver") {
            currentDriverAddress = Number(address)
            workPageLoader.setSource(pageSources[type], { calls: pageCalls })
            title.text = qsTr("SSPD Driver (%1)").arg(address)
        } else {
            workPageLoader.setSource("WorkForms/HomePage.qml")
            title.text = ""
        }
        drawer.close()
        startingChoice = null
    }

    menuButton.onClicked: {
        console.log("isOpened: " + isOpened)
        console.log("drawer.opened: " + drawer.opened)
        if (isOpened) {
            console.log("drawer close()")
            drawer.close()
        } else {
            console.log("drawer open()")
            drawer.open()
        }
    }

    Component.onCompleted: console.log("WorkForm Completed")

    // A press anywhere outside the input being edited ends the edit as a loss of focus
    // would: labels, section headers and the page's background take no focus of their
    // own. The press goes on to whatever lies below.
    MouseArea {
        objectName: "focusTaker"
        anchors.fill: parent
        z: 1
        onPressed: {
            var focused = Window.activeFocusItem
            if (focused !== null && focused !== work
                    && !focused.contains(focused.mapFromItem(work, mouse.x, mouse.y)))
                work.forceActiveFocus()
            mouse.accepted = false
        }
    }

    Drawer {
        id: drawer
        objectName: "drawer"
        dragMargin: 60
        y: work.headerSize
        width: 0.6 * work.width
        height: work.height - work.headerSize
        clip: true

        onOpened: {
            console.log("drawer onOpened")
            isOpened = true
        }
        onClosed: {
            console.log("drawer onClosed")
            isOpened = false
        }

        ListView {
            id: deviceList
            objectName: "deviceList"
            anchors.fill: parent
            model: devModel

            // The unit these modules are on.
            header: Text {
                objectName: "unitAddress"
                width: deviceList.width
                height: 0.6 * work.headerSize
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                renderType: Text.NativeRendering
                font.pixelSize: 14
                color: "#616161"
                text: qsTr("Unit %1").arg(PanelState.unitAddress)
            }

            delegate: Item {
                objectName: "deviceEntry" + index
                width: deviceList.width
                height: 1.4 * work.headerSize

                Rectangle {
                    anchors.fill: parent
                    anchors.margins: 5
                    color: "whitesmoke"

                    Text {
                        id: typeText
                        anchors.top: parent.top
                        anchors.topMargin: 5
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        renderType: Text.NativeRendering
                        font.pixelSize: 20
                        text: model.type === undefined ? "" : model.type
                    }

                    Text {
                        anchors.top: typeText.bottom
                        anchors.topMargin: 5
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        renderType: Text.NativeRendering
                        font.pixelSize: 12
                        text: "Address: " + model.address
                    }

                    MouseArea {
                        anchors.fill: parent
                        onClicked: requestChoice(model.type, model.address)
                    }
                }
            }

            // Below the modules: the ways on from this unit.
            footer: Item {
                width: deviceList.width
                height: entries.height + 5

                Column {
                    id: entries
                    y: 5
                    width: parent.width
                    // Below the entries, so that they stay where they were.
                    readonly property string lateNote: !deviceListLate ? ""
                        : devModel.count === 0 ? qsTr("The unit did not list its modules in time.")
                        : qsTr("The unit did not list its modules in time; the list above is from %1.")
                          .arg(Qt.formatTime(deviceListTime, "hh:mm:ss"))

                    Repeater {
                        model: ["rescanEntry", "connectEntry"]

                        delegate: Item {
                            readonly property bool rescan: modelData === "rescanEntry"
                            objectName: modelData
                            width: deviceList.width
                            height: 0.9 * work.headerSize

                            Rectangle {
                                anchors.fill: parent
                                anchors.margins: 5
                                color: "whitesmoke"

                                Text {
                                    anchors.fill: parent
                                    horizontalAlignment: Text.AlignHCenter
                                    verticalAlignment: Text.AlignVCenter
                                    renderType: Text.NativeRendering
                                    font.pixelSize: 16
                                    color: work.headerColor
                                    text: rescan ? qsTr("Rescan modules")
                                                 : qsTr("Connect to another unit…")
                                }

                                MouseArea {
                                    anchors.fill: parent
                                    onClicked: rescan ? requestRescan() : requestAddressEntry()
                                }
                            }
                        }
                    }

                    Text {
                        objectName: "deviceListNote"
                        visible: text !== ""
                        x: 10
                        width: parent.width - 20
                        wrapMode: Text.WordWrap
                        horizontalAlignment: Text.AlignHCenter
                        font.pixelSize: 12
                        color: "#6b4e00"
                        text: entries.lateNote
                    }
                }
            }
        }
    }
}
