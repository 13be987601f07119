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

    // Where the bar stands when the control that raised it would be hidden
    // at the bottom; NaN while the bottom will do.
    property real _raisedY: NaN
    // What raised the message. A message of an editor that has closed (a
    // connection test's) is the editor's: it goes with it, rather than
    // float over the page beneath where the editor's button was.
    property Item _source: null
    property bool _sourced: false
    on_SourceChanged: if (_source === null && _sourced && shown) {
        shown = false
        _sourced = false
    }

    // kind: "error" for an error, "success" for a success, anything else
    // ("info") for plain news. source: what raised the message; the bar does
    // not cover it (a page as a whole is too big to matter).
    function show(message, kind, durationMs, source) {
        text = message
        error = kind === "error"
        success = kind === "success"
        hideTimer.interval = durationMs > 0 ? durationMs : 4000
        _raisedY = _placeAbove(source)
        _sourced = !!source
        _source = source || null
        shown = true
        hideTimer.restart()
    }

    function _placeAbove(source) {
        if (!source || !source.visible || !parent || source.height > parent.height / 2)
            return NaN
        const r = source.mapToItem(parent, 0, 0, source.width, source.height)
        const h = Math.max(48, label.implicitHeight + 24)
        const bottomY = parent.height - h - 16
        const left = (parent.width - width) / 2
        const covers = r.x < left + width && r.x + r.width > left && r.y < bottomY + h && r.y + r.height > bottomY
        if (!covers)
            return NaN
        const above = r.y - h - 12
        return above >= 8 ? above : r.y + r.height + 12
    }

    anchors.horizontalCenter: parent.horizontalCenter
    y: isNaN(_raisedY) ? parent.height - height - 16 : _raisedY
    width: Math.min(parent.width - 32, Math.max(320, label.implicitWidth + 48))
    height: Math.max(48, label.implicitHeight + 24)
    radius: 4
    color: error ? Theme.redFill : success ? Theme.greenFill : Theme.inverseSurface
    opacity: shown ? 1 : 0
    visible: opacity > 0
    Behavior on opacity { enabled: Theme.animated; NumberAnimation { duration: 150 } }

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
