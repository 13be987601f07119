import QtQuick
import QtQuick.Layouts
import Kelvane

// One figure of the dashboard: a tinted square with its symbol, the value
// and its label.
Card {
    id: card

    property string label
    property int value
    property string symbol
    property bool filled: false
    property color tint: Theme.primary

    Layout.fillWidth: true
    Layout.preferredWidth: 1 // the four share the width equally
    padding: 16

    RowLayout {
        spacing: 12
        Rectangle {
            Layout.preferredWidth: 40
            Layout.preferredHeight: 40
            radius: 8
            color: Theme.withAlpha(card.tint, 0.12)
            Symbol {
                anchors.centerIn: parent
                name: card.symbol
                filled: card.filled
                size: 20
                color: card.tint
            }
        }
        ColumnLayout {
            spacing: 0
            AppText {
                objectName: "statValue"
                text: String(card.value)
                textStyle: "headlineSmall"
                font.weight: Font.Bold
                Accessible.name: card.label + " " + text
            }
            AppText {
                objectName: "statLabel"
                text: card.label
                textStyle: "bodySmall"
                color: Theme.muted
            }
        }
    }
}
