import QtQuick
import QtQuick.Controls.Basic
import Kelvane

// A round button showing only a symbol; its tooltip is also its accessible
// name, so it is never nameless.
AbstractButton {
    id: control

    property string symbol
    property string toolTip
    property bool filled: false
    property real symbolSize: 20
    property color iconColor: Theme.textOnSurfaceVariant

    implicitWidth: 40
    implicitHeight: 40
    opacity: enabled ? 1 : 0.38

    contentItem: Symbol {
        name: control.symbol
        filled: control.filled
        size: control.symbolSize
        color: control.iconColor
    }

    background: Rectangle {
        radius: width / 2
        color: control.iconColor
        opacity: control.pressed ? 0.12 : control.hovered ? 0.08 : 0
    }

    FocusRing {

        shown: control.visualFocus
        controlRadius: control.width / 2
    }

    ToolTip.visible: (hovered || visualFocus) && toolTip !== ""
    ToolTip.text: toolTip
    ToolTip.delay: 500

    Accessible.role: Accessible.Button
    Accessible.name: toolTip
    // Qt Quick 6.4 answers an assistive Press with nothing at all.
    Accessible.onPressAction: if (enabled) clicked()
}
