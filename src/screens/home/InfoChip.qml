import QtQuick
import Kelvane

// One fact of a task on its dashboard card: a small symbol and a text cut at
// 200 pixels.
Item {
    id: chip

    property string symbol
    property string text

    implicitWidth: row.implicitWidth + 16 // 16 apart from the next chip
    implicitHeight: row.implicitHeight + 4 // 4 between lines

    Row {
        id: row
        spacing: 4
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            name: chip.symbol
            size: 12
            color: Theme.muted
        }
        AppText {
            objectName: "chipText"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, 200)
            text: chip.text
            textStyle: "bodySmall"
            color: Theme.muted
            elide: Text.ElideRight
        }
    }
}
