import QtQuick
import Kelvane

// One row of a task card's facts: a small symbol, the label and its value,
// the value cut at 180 pixels.
Item {
    id: item

    property string symbol
    property string label
    property string value

    implicitWidth: row.implicitWidth + 16 // 16 apart from the next item
    implicitHeight: row.implicitHeight + 6 // 6 between lines

    Row {
        id: row
        spacing: 4
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            name: item.symbol
            size: 12
            color: Theme.muted
        }
        AppText {
            anchors.verticalCenter: parent.verticalCenter
            text: item.label + ": "
            textStyle: "bodySmall"
            color: Theme.muted
        }
        AppText {
            objectName: "infoValue"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, 180)
            text: item.value
            textStyle: "bodySmall"
            elide: Text.ElideRight
        }
    }
}
