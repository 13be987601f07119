import QtQuick
import Kelvane

// Stands in for a list with nothing to show: a large symbol, one line saying
// why, and optionally the control that leads to the first step (the child).
Item {
    id: empty

    property string icon
    property string message
    default property alias action: actionSlot.data
    readonly property bool hasAction: actionSlot.children.length > 0

    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight

    Column {
        id: column
        anchors.centerIn: parent

        Symbol {
            anchors.horizontalCenter: parent.horizontalCenter
            name: empty.icon
            size: 48
            color: Theme.muted
        }
        Item { width: 1; height: 12 }
        AppText {
            objectName: "emptyMessage"
            anchors.horizontalCenter: parent.horizontalCenter
            text: empty.message
            textStyle: "bodyLarge"
            color: Theme.muted
        }
        Item { width: 1; height: 8; visible: empty.hasAction }
        Item {
            id: actionSlot
            anchors.horizontalCenter: parent.horizontalCenter
            visible: empty.hasAction
            width: childrenRect.width
            height: childrenRect.height
        }
    }
}
