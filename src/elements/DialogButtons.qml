import QtQuick
import Kelvane

// The button row at the foot of a dialog, its buttons (the children) at the
// right end in the order given.
Item {
    default property alias buttons: row.data

    implicitHeight: row.implicitHeight + 24
    implicitWidth: row.implicitWidth + 48

    Row {
        id: row
        anchors.right: parent.right
        anchors.rightMargin: 24
        anchors.top: parent.top
        spacing: 8
    }
}
