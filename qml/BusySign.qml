import QtQuick 2.4

// A sign that the panel is waiting: a ring of dots whose bright one moves on four
// times a second. The animated busy indicator of the controls has every frame drawn
// anew, which on a machine without a GPU keeps a core or more busy for as long as it
// shows; this one asks for four frames a second, and none while hidden.
Item {
    id: sign
    property color color: "white"
    readonly property int dots: 8
    property int lit: 0

    Timer {
        interval: 250
        repeat: true
        running: sign.visible
        onTriggered: sign.lit = (sign.lit + 1) % sign.dots
    }

    Repeater {
        model: sign.dots
        Rectangle {
            readonly property real angle: 2 * Math.PI * index / sign.dots
            readonly property real ring: Math.min(sign.width, sign.height) / 2 - width / 2
            width: Math.max(2, Math.min(sign.width, sign.height) / 6)
            height: width
            radius: width / 2
            color: sign.color
            x: sign.width / 2 + ring * Math.sin(angle) - width / 2
            y: sign.height / 2 - ring * Math.cos(angle) - height / 2
            // The lit dot, and a fading tail behind it.
            opacity: Math.max(0.2, 1 - ((sign.lit - index + sign.dots) % sign.dots) * 0.25)
        }
    }
}
