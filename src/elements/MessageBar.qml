import QtQuick
import Kelvane

// The transient message at the bottom of the window: 4 seconds unless told
// otherwise, errors on a red background, successes on a green one.
Rectangle {
    id: bar
    objectName: "messageBar"

    property string text
    property bool error: false
    property bool success: false
    property bool shown: false

    // kind: true or "error" for an error, "success" for a success, anything
    // else for plain news.
    function show(message, kind, durationMs) {
        text = message
        error = kind === true || kind === "error"
        success = kind === "success"
        hideTimer.interval = durationMs > 0 ? durationMs : 4000
        shown = true
        hideTimer.restart()
    }

    anchors.horizontalCenter: parent.horizontalCenter
    anchors.bottom: parent.bottom
    anchors.bottomMargin: 16
    width: Math.min(parent.width - 32, Math.max(320, label.implicitWidth + 48))
    height: Math.max(48, label.implicitHeight + 24)
    radius: 4
    color: error ? Theme.redFill : success ? Theme.greenFill : Theme.inverseSurface
    opacity: shown ? 1 : 0
    visible: opacity > 0
    Behavior on opacity { NumberAnimation { duration: 150 } }

    AppText {
        id: label
        objectName: "messageText"
        anchors.verticalCenter: parent.verticalCenter
        x: 16
        width: parent.width - 32
        wrapMode: Text.Wrap
        text: bar.text
        color: bar.error || bar.success ? Theme.textOnStatusFill : Theme.textOnInverseSurface
    }

    Timer {
        id: hideTimer
        interval: 4000
        onTriggered: bar.shown = false
    }

    Accessible.role: Accessible.AlertMessage
    Accessible.name: text
}
