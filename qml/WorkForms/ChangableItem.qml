import QtQuick 2.4
import QtQuick.Window 2.2

// A number between a minus and a plus button: holding a button steps the value
// ever faster, typing edits the text. blocked() says the user has started to
// interact (an owner pauses its polling), changed() that a new value is ready.
// A press ends however it ends (released, canceled, taken over by a list, the
// pointer leaving the button, the window losing focus, the item going): once.
ChangableItemForm {
    id: changable

    property double value: 0
    property int fixed: 0
    property double step: 0.1
    property int timerCounts: 0
    property int direction: 1
    // True from gaining the focus until the edit is finished once; losing the
    // focus on purpose after Enter must not finish it a second time.
    property bool editing: false
    // From a press on a button until that press ends.
    property bool stepping: false

    signal changed()
    signal blocked()

    text: value.toFixed(fixed)

    function startTimer() {
        release()
        stepping = true
        blocked()
        clickTimer.interval = 1000
        timerCounts = 0
        triggerTimer()
        clickTimer.start()
    }

    function triggerTimer() {
        timerCounts += 1
        if (timerCounts === 2)
            clickTimer.interval = 200
        else if (timerCounts === 20)
            clickTimer.interval = 100
        value += direction * step
    }

    function release() {
        if (!stepping)
            return
        stepping = false
        clickTimer.stop()
        changed()
    }

    readonly property bool windowActive: Window.active
    onWindowActiveChanged: {
        if (!windowActive)
            release()
    }
    Component.onDestruction: release()

    Timer {
        id: clickTimer
        objectName: "clickTimer"
        repeat: true
        onTriggered: triggerTimer()
    }

    plusButton.onPressed: {
        direction = 1
        startTimer()
    }
    minusButton.onPressed: {
        direction = -1
        startTimer()
    }
    plusButton.onPressedChanged: {
        if (!plusButton.pressed)
            release()
    }
    minusButton.onPressedChanged: {
        if (!minusButton.pressed)
            release()
    }
    plusButton.onReleased: release()
    minusButton.onReleased: release()
    plusButton.onCanceled: release()
    minusButton.onCanceled: release()

    textInput.onActiveFocusChanged: {
        if (textInput.activeFocus) {
            editing = true
            blocked()
            console.log("blocked")
        }
    }
    textInput.onEditingFinished: {
        if (!editing)
            return
        editing = false
        console.log("changed")
        textInput.focus = false
        changed()
    }
}
