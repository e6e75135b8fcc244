import QtQuick 2.4
import QtQuick.Controls 2.3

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
    // for the module while events keep flowing, so a drawer choice or another call
    // can arrive in the middle of one. Replacing the page then would tear it down
    // under its own running code, and a second call would nest its wait inside the
    // first. So pages make their calls through pageCall(): while one runs, further
    // calls wait in line and a drawer choice waits too; both are taken up once the
    // running call has returned. A page's start-up runs inside choose(), which
    // counts as a page call.
    property int pageCallDepth: 0
    property var queuedCalls: []
    property var pendingChoice: null

    function beginPageCall() {
        pageCallDepth += 1
    }

    function endPageCall() {
        pageCallDepth -= 1
        if (pageCallDepth > 0)
            return
        if (queuedCalls.length > 0)
            pageCall(queuedCalls.shift())
        else if (pendingChoice !== null)
            Qt.callLater(applyPendingChoice)
    }

    function pageCall(work) {
        if (pageCallDepth > 0) {
            queuedCalls.push(work)
            return
        }
        beginPageCall()
        try {
            work()
        } finally {
            endPageCall()
        }
    }

    function applyPendingChoice() {
        if (pageCallDepth > 0 || pendingChoice === null)
            return
        var choice = pendingChoice
        pendingChoice = null
        choose(choice.type, choice.address)
    }

    function choose(type, address) {
        if (pageCallDepth > 0) {
            pendingChoice = { type: type, address: address }
            drawer.close()
            return
        }
        beginPageCall()
        try {
            queuedCalls = [] // they belong to the page being replaced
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
        } finally {
            endPageCall()
        }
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
                        onClicked: choose(model.type, model.address)
                    }
                }
            }
        }
    }
}
