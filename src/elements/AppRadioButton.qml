import QtQuick
import QtQuick.Controls.Basic
import Kelvane

// A round selector with its label, which is also its accessible name.
RadioButton {
    id: control

    spacing: 8
    padding: 4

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
        controlRadius: 4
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
