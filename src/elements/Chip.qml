import QtQuick
import QtQuick.Controls.Basic
import Kelvane

// A choice or filter chip: outlined while off, tinted while checked, with an
// optional symbol before its text, which is its accessible name.
AbstractButton {
    id: control

    property string symbol

    checkable: true
    implicitHeight: 32
    implicitWidth: leftPadding + implicitContentWidth + rightPadding
    leftPadding: symbol !== "" ? 8 : 12
    rightPadding: 12

    contentItem: CentredRow {
        centred: false
        spacing: 8
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            visible: control.symbol !== ""
            name: control.symbol
            filled: control.checked
            size: 18
            color: control.checked ? Theme.textOnSecondaryContainer : Theme.primary
        }
        AppText {
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            textStyle: "labelLarge"
            color: control.checked ? Theme.textOnSecondaryContainer : Theme.textOnSurfaceVariant
            Accessible.ignored: true
        }
    }

    background: Rectangle {
        radius: 8
        color: control.checked ? Theme.secondaryContainer : "transparent"
        border.width: control.checked ? 0 : 1
        border.color: Theme.outline
        Behavior on color { enabled: Theme.animated; ColorAnimation { duration: 150 } }
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: Theme.textOnSurface
            opacity: control.pressed ? 0.12 : control.hovered ? 0.08 : 0
        }
    }

    FocusRing {

        shown: control.visualFocus
        controlRadius: 8
    }

    Accessible.role: checkable ? Accessible.CheckBox : Accessible.Button
    Accessible.name: text
    Accessible.checkable: checkable
    Accessible.checked: checked
    function _activate() {
        if (!enabled)
            return
        if (checkable) {
            toggle()
            toggled()
        }
        clicked()
    }
    Accessible.onToggleAction: _activate()
    Accessible.onPressAction: _activate()
}
