import QtQuick
import Kelvane

// One bucket configuration of an account: its bucket and region.
Item {
    id: chip

    property string text

    // 8 apart in a line, 6 between lines.
    implicitWidth: box.implicitWidth + 8
    implicitHeight: box.implicitHeight + 6

    Rectangle {
        id: box
        objectName: "bucketChip"
        implicitWidth: row.implicitWidth + 16
        implicitHeight: row.implicitHeight + 8
        radius: 6
        color: Theme.surfaceContainerHighest
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 4
            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                name: "storage"
                size: 12
                color: Theme.muted
            }
            AppText {
                anchors.verticalCenter: parent.verticalCenter
                text: chip.text
                textStyle: "labelSmall"
                color: Theme.muted
            }
        }
    }
}
