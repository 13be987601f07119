import QtQuick
import QtQuick.Controls.Basic
import Kelvane

// One filter of the logs page: a pill with fully rounded ends, tinted in its
// colour while selected.
RadioButton {
    id: chip

    property bool selected: false
    property color tint: Theme.primary

    // The page decides what is chosen; a click only asks.
    autoExclusive: false
    checkable: false
    checked: selected
    indicator: null
    padding: 0
    implicitHeight: 32
    implicitWidth: implicitContentWidth + 28

    contentItem: CentredRow {
        AppText {
            objectName: "chipText"
            text: chip.text
            textStyle: "labelSmall"
            color: chip.selected ? chip.tint : Theme.muted
            font.weight: chip.selected ? Font.DemiBold : Font.Normal
            Accessible.ignored: true
        }
    }

    background: Rectangle {
        radius: 16
        color: chip.selected ? Theme.withAlpha(chip.tint, 0.15) : Theme.surfaceContainerHighest
        border.width: chip.selected ? 1 : 0
        // In full colour, so that the chosen chip's edge shows.
        border.color: chip.tint
    }

    FocusRing {

        shown: chip.visualFocus
        controlRadius: 16
    }

    Accessible.name: text
    Accessible.checkable: true
    Accessible.checked: selected
    Accessible.onPressAction: clicked()
    Accessible.onToggleAction: clicked()
}
