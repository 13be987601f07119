import QtQuick
import Kelvane

// One sync direction of the task editor: a round selector, its title and a
// muted description; a click anywhere on it chooses it.
AppRadioButton {
    id: option

    property string description

    contentItem: Column {
        leftPadding: option.indicator.width + option.spacing
        spacing: 2
        AppText {
            text: option.text
            textStyle: "bodyMedium"
            font.weight: Font.DemiBold
            Accessible.ignored: true
        }
        AppText {
            width: option.availableWidth - option.indicator.width - option.spacing
            text: option.description
            textStyle: "bodySmall"
            color: Theme.muted
            wrapMode: Text.Wrap
            Accessible.ignored: true
        }
    }

    Accessible.description: description
}
