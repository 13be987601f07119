import QtQuick
import QtQuick.Controls.Basic
import Kelvane

// A compact switch. Its label stands beside it in the page's layout; label
// gives the switch that same text as its accessible name.
Switch {
    id: control

    property string label

    text: ""
    padding: 0
    spacing: 0
    // Only the indicator is drawn, so it alone gives the size.
    implicitWidth: indicator.implicitWidth + leftPadding + rightPadding
    implicitHeight: indicator.implicitHeight + topPadding + bottomPadding

    indicator: Rectangle {
        implicitWidth: 44
        implicitHeight: 24
        x: control.leftPadding
        y: (control.height - height) / 2
        radius: height / 2
        color: control.checked ? Theme.primary : Theme.surfaceContainerHighest
        border.width: control.checked ? 0 : 2
        border.color: Theme.outline

        Rectangle {
            width: control.checked ? 16 : 12
            height: width
            radius: width / 2
            anchors.verticalCenter: parent.verticalCenter
            x: control.checked ? parent.width - width - 4 : 6
            color: control.checked ? Theme.textOnPrimary : Theme.outline
            Behavior on x { enabled: Theme.animated; NumberAnimation { duration: 120; easing.type: Easing.OutCubic } }
        }
    }
    contentItem: Item {}

    FocusRing {

        shown: control.visualFocus
        controlRadius: control.height / 2
    }

    Accessible.role: Accessible.CheckBox
    Accessible.name: label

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
