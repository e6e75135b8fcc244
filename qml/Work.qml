import QtQuick 2.4
import QtQuick.Controls 2.3
import QtQuick.Window 2.2

WorkForm {
    id: work
    objectName: "workScreen"
    headerSize: 48

    property bool isOpened: false
    property int currentDriverAddress: -1

    // Pages for the module kinds; any other entry shows the home page.
    readonly property var pageSources: ({
        "Temperature": "WorkForms/Temperature.qml",
        "SSPD Driver": "WorkForms/Sspd.qml"
    })

    // A page's calls into AppCore (its start-up, its polls, the user's changes) wait
    // for the module while events keep flowing. Such a wait must never run while Qt
    // is still delivering an input event (a press, a release, a focus change): the
    // events that come during the wait would be delivered inside that delivery, and a
    // button would miss its release and keep stepping. So input handlers only record
    // what the user did, with pageCall(), and the call runs once the handler has
    // returned. Calls run one at a time, in order: a call that comes while another
    // waits runs after it, and so does a drawer choice, which starts a page (its
    // start-up is a call too). Polls run from their timers, and only when nothing
    // runs or waits to run: a tick during a call is skipped.
    property int pageCallDepth: 0
    property var queuedCalls: []
    property var pendingChoice: null
    property var startingChoice: null // the entry whose page is being started

    function idle() {
        return pageCallDepth === 0 && queuedCalls.length === 0 && pendingChoice === null
    }

    // From input handlers: work runs after the handler, after the calls before it.
    function pageCall(work) {
        queuedCalls.push(work)
        Qt.callLater(runQueuedCalls)
    }

    // From timers and the queue only: work runs now, as the one running call.
    function callNow(work) {
        pageCallDepth += 1
        try {
            work()
        } finally {
            pageCallDepth -= 1
        }
        if (pageCallDepth === 0 && !idle())
            Qt.callLater(runQueuedCalls) // what came in while it waited
    }

    function runQueuedCalls() {
        if (pageCallDepth > 0)
            return // the running call takes them up when it ends
        if (queuedCalls.length > 0) {
            callNow(queuedCalls.shift())
            return
        }
        if (pendingChoice !== null) {
            var choice = pendingChoice
            pendingChoice = null
            choose(choice.type, choice.address)
        }
    }

    // A click on a drawer entry. The page of the entry being started is not started
    // again by a second click; another entry's page opens once the start-up is over.
    function requestChoice(type, address) {
        if (startingChoice !== null && startingChoice.type === type
                && startingChoice.address === address) {
            pendingChoice = null
            return
        }
        pendingChoice = { type: type, address: address }
        Qt.callLater(runQueuedCalls)
    }

    function choose(type, address) {
        startingChoice = { type: type, address: address }
        callNow(function() {
            if (type === "Temperature") {
                currentDriverAddress = Number(address)
                workPageLoader.setSource(pageSources[type])
                title.text = qsTr("Temperature (%1)").arg(address)
            } else if (type === "SSPD Driver") {
                currentDriverAddress = Number(address)
                workPageLoader.setSource(pageSources[type])
                title.text = qsTr("SSPD Driver (%1)").arg(address)
            } else {
                workPageLoader.setSource("WorkForms/HomePage.qml")
                title.text = ""
            }
            drawer.close()
        })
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
        }
    }
}
