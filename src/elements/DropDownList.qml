import QtQuick
import QtQuick.Controls.Basic

// The open list of an AppComboBox. Its entries (DropDownEntry) reach the
// drop-down they belong to through it, as their ListView.view.
ListView {
    id: list

    required property ComboBox comboBox
    required property int rowHeight

    // Whether the pointer has moved over the list since it opened. Until it
    // has, the entries ignore it: an entry that opens under a pointer at rest
    // would take the highlight from the chosen one, and a keyboard user's
    // Return would choose it.
    property bool pointerMoved: false
    property point _restingAt: Qt.point(NaN, NaN)
    function forgetPointer() {
        pointerMoved = false
        _restingAt = Qt.point(NaN, NaN)
    }

    HoverHandler {
        onPointChanged: {
            const at = point.scenePosition
            if (isNaN(list._restingAt.x))
                list._restingAt = at
            else if (Math.abs(at.x - list._restingAt.x) + Math.abs(at.y - list._restingAt.y) > 1)
                list.pointerMoved = true
        }
    }
}
