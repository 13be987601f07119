import QtQuick
import QtQuick.Controls.Basic
import Kelvane

// A round selector with its label, which is also its accessible name. The
// selectors side by side in one parent are one group and one Tab stop (the
// checked one, or the first while none is): the arrow keys move within the
// group and choose as they move.
RadioButton {
    id: control

    readonly property bool _roundSelector: true
    // The corner radius of the ring that shows the keyboard's focus.
    property real focusRadius: 4

    spacing: 8
    padding: 4
    focusPolicy: _tabStop ? Qt.StrongFocus : Qt.ClickFocus

    function _group() {
        const out = []
        const siblings = parent ? parent.children : []
        for (let i = 0; i < siblings.length; ++i)
            if (siblings[i]._roundSelector === true && siblings[i].visible && siblings[i].enabled)
                out.push(siblings[i])
        return out
    }
    readonly property bool _tabStop: {
        if (checked)
            return true
        const group = _group()
        return !group.some(s => s.checked) && group[0] === control
    }
    function _move(step) {
        const group = _group()
        const at = group.indexOf(control)
        if (at < 0 || group.length < 2)
            return
        const next = group[(at + step + group.length) % group.length]
        next.forceActiveFocus(Qt.TabFocusReason)
        next._activate()
    }
    Keys.onPressed: event => {
        if (event.modifiers & (Qt.AltModifier | Qt.ControlModifier))
            return
        if (event.key === Qt.Key_Up || event.key === Qt.Key_Left) {
            _move(-1)
            event.accepted = true
        } else if (event.key === Qt.Key_Down || event.key === Qt.Key_Right) {
            _move(1)
            event.accepted = true
        }
    }

    indicator: Rectangle {
        implicitWidth: 20
        implicitHeight: 20
        x: control.leftPadding
        y: (control.height - height) / 2
        radius: 10
        color: "transparent"
        border.width: 2
        border.color: control.checked ? Theme.primary : Theme.textOnSurfaceVariant
        Rectangle {
            anchors.centerIn: parent
            width: 10
            height: 10
            radius: 5
            color: Theme.primary
            visible: control.checked
        }
    }

    contentItem: AppText {
        leftPadding: control.indicator.width + control.spacing
        verticalAlignment: Text.AlignVCenter
        text: control.text
        Accessible.ignored: true
    }

    FocusRing {

        shown: control.visualFocus
        controlRadius: control.focusRadius
    }

    Accessible.name: text

    // As a click: an unchecked selector becomes the checked one (Qt Quick 6.4
    // would uncheck a checked one on Press, leaving none), and the page hears
    // toggled() and clicked().
    function _activate() {
        if (!enabled)
            return
        if (!checked) {
            checked = true
            toggled()
        }
        clicked()
    }
    Accessible.onToggleAction: _activate()
    Accessible.onPressAction: _activate()
}
