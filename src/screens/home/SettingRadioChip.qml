import QtQuick
import QtQuick.Controls.Basic
import Kelvane

// One choice of a setting: a pill with a symbol and a label, tinted while
// its value is the one stored. A radio button without its round mark, so
// that assistive technology hears a choice and whether it is the one made.
RadioButton {
    id: chip

    property string label
    property string symbol
    property string value
    property string groupValue
    readonly property bool selected: value === groupValue

    signal changed(string value)

    // The stored value decides, never the click itself; a click on the
    // chosen one still confirms it.
    autoExclusive: false
    checkable: false
    checked: selected
    indicator: null
    implicitHeight: 32
    implicitWidth: implicitContentWidth + 28
    padding: 0
    text: label

    contentItem: CentredRow {
        spacing: 6
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            name: chip.symbol
            size: 14
            color: chip.selected ? Theme.primary : Theme.muted
        }
        AppText {
            anchors.verticalCenter: parent.verticalCenter
            text: chip.label
            textStyle: "bodySmall"
            color: chip.selected ? Theme.primary : Theme.muted
            font.weight: chip.selected ? Font.DemiBold : Font.Normal
            Accessible.ignored: true
        }
    }

    background: Rectangle {
        radius: 20
        color: chip.selected ? Theme.withAlpha(Theme.primary, 0.12) : Theme.surfaceContainerHighest
        border.width: chip.selected ? 1.5 : 1
        border.color: chip.selected ? Theme.primary : Theme.outline
        Behavior on color { enabled: Theme.animated; ColorAnimation { duration: 150 } }
        Behavior on border.color { enabled: Theme.animated; ColorAnimation { duration: 150 } }
    }

    FocusRing {

        shown: chip.visualFocus
        controlRadius: 20
    }

    onClicked: changed(value)

    Accessible.name: label
    Accessible.checkable: true
    Accessible.checked: selected
    Accessible.onPressAction: clicked()
    Accessible.onToggleAction: clicked()
}
