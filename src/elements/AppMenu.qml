import QtQuick
import QtQuick.Controls.Basic
import Kelvane

// A pop-up menu of the look in effect; its entries are AppMenuItems.
Menu {
    id: menu

    // Whether the pointer has moved over the menu since it opened. Until it
    // has, the entries ignore it: one that opens under a pointer at rest
    // would become the current one, and a keyboard user's Down and Return
    // would start from it.
    property bool pointerMoved: false
    property point _restingAt: Qt.point(NaN, NaN)
    function notePointer(at) {
        if (isNaN(_restingAt.x))
            _restingAt = at
        else if (Math.abs(at.x - _restingAt.x) + Math.abs(at.y - _restingAt.y) > 1)
            pointerMoved = true
    }
    onAboutToShow: {
        pointerMoved = false
        _restingAt = Qt.point(NaN, NaN)
    }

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
