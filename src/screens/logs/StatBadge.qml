import QtQuick
import Kelvane

// One count of a log: a small symbol and its text, in one colour.
Row {
    id: badge

    property string symbol
    property string text
    property color tint

    spacing: 3

    Symbol {
        anchors.verticalCenter: parent.verticalCenter
        name: badge.symbol
        size: 12
        color: badge.tint
    }
    AppText {
        anchors.verticalCenter: parent.verticalCenter
        text: badge.text
        textStyle: "labelSmall"
        color: badge.tint
    }
}
