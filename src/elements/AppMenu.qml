import QtQuick
import QtQuick.Controls.Basic
import Kelvane

// A pop-up menu of the look in effect; its entries are AppMenuItems.
Menu {
    padding: 4
    font.family: Theme.fontFamily
    background: Rectangle {
        implicitWidth: 180
        radius: 4
        color: Theme.surfaceContainer
        border.width: 1
        border.color: Theme.outlineVariant
    }
}
