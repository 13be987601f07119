import QtQuick
import QtQuick.Controls.Basic
import Kelvane

// A check box with its label; the label is its accessible name, and a click
// anywhere on box or label flips it.
CheckBox {
    id: control

    property string textStyle: "bodyMedium"

    spacing: 8
    padding: 4

    indicator: Rectangle {
        implicitWidth: 18
        implicitHeight: 18
        x: control.leftPadding
        y: (control.height - height) / 2
        radius: 2
        color: control.checked ? Theme.primary : "transparent"
        border.width: control.checked ? 0 : 2
        border.color: Theme.textOnSurfaceVariant
        Symbol {
            anchors.centerIn: parent
            visible: control.checked
            name: "check"
            size: 16
            color: Theme.textOnPrimary
        }
    }

    contentItem: AppText {
        leftPadding: control.indicator.width + control.spacing
        verticalAlignment: Text.AlignVCenter
        text: control.text
        textStyle: control.textStyle
        Accessible.ignored: true
    }

    FocusRing {

        shown: control.visualFocus
        controlRadius: 4
    }

    Accessible.name: text

    // Qt Quick 6.4 answers an assistive Toggle or Press by flipping checked
    // without toggled() or clicked(), so a page's handler never ran: do what
    // a click does.
    function _activate() {
        if (!enabled)
            return
        toggle()
        toggled()
        clicked()
    }
    Accessible.onToggleAction: _activate()
    Accessible.onPressAction: _activate()
}
