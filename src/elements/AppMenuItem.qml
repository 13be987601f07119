import QtQuick
import QtQuick.Controls.Basic
import Kelvane

// One entry of an AppMenu: an optional symbol and its text, which is its
// accessible name.
MenuItem {
    id: item

    property string symbol
    property color tint: Theme.textOnSurface

    readonly property AppMenu appMenu: menu as AppMenu

    // Hovering makes an entry the current one once the pointer has moved
    // over the menu.
    hoverEnabled: appMenu ? appMenu.pointerMoved : true
    HoverHandler {
        onPointChanged: if (item.appMenu) item.appMenu.notePointer(point.scenePosition)
    }

    implicitHeight: 40
    leftPadding: 12
    rightPadding: 12

    contentItem: Row {
        spacing: 12
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            visible: item.symbol !== ""
            name: item.symbol
            size: 20
            color: item.tint
        }
        AppText {
            anchors.verticalCenter: parent.verticalCenter
            text: item.text
            color: item.tint
            Accessible.ignored: true
        }
    }
    background: Rectangle {
        color: item.highlighted ? Theme.withAlpha(Theme.textOnSurface, 0.08) : "transparent"
    }

    FocusRing {

        shown: item.visualFocus
        outset: -4
        controlRadius: 4
    }

    Accessible.name: text
    // Clicked is what makes a menu entry trigger and its menu close.
    Accessible.onPressAction: if (enabled) clicked()
}
