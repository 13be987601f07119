import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Kelvane

// One choice of the close-action dialog: symbol, title, description and a
// round mark; selected when its value is the dialog's selected value. A
// round selector to the keyboard and to assistive technology: the options
// are one Tab stop, the arrows choose, and the chosen one is checked.
AppRadioButton {
    id: option

    property string value
    property string selectedValue
    property string title
    property string description
    property string symbol
    readonly property bool selected: value === selectedValue

    signal chosen(string value)

    text: title
    checked: selected
    leftPadding: 12
    rightPadding: 12
    topPadding: 10
    bottomPadding: 10
    onToggled: {
        chosen(value)
        // The dialog's choice, not the click, says what is checked.
        checked = Qt.binding(() => option.selected)
    }

    indicator: Item {}
    focusRadius: 8

    background: Rectangle {
        radius: 8
        color: option.selected ? Theme.withAlpha(Theme.primary, 0.10) : Theme.withAlpha(Theme.primary, 0)
        border.width: option.selected ? 1.5 : 1
        border.color: option.selected ? Theme.primary : Theme.outline
        Behavior on color { enabled: Theme.animated; ColorAnimation { duration: 150; easing.type: Easing.OutCubic } }
        Behavior on border.color { enabled: Theme.animated; ColorAnimation { duration: 150; easing.type: Easing.OutCubic } }
    }

    contentItem: RowLayout {
        spacing: 12

        Symbol {
            name: option.symbol
            size: 20
            color: option.selected ? Theme.primary : Theme.muted
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            AppText {
                Layout.fillWidth: true
                text: option.title
                textStyle: "bodyMedium"
                font.weight: 600
                color: option.selected ? Theme.primary : Theme.textOnSurface
                Accessible.ignored: true
            }
            AppText {
                Layout.fillWidth: true
                text: option.description
                textStyle: "bodySmall"
                color: Theme.muted
                wrapMode: Text.Wrap
                Accessible.ignored: true
            }
        }

        Rectangle {
            objectName: "selectionMark"
            Layout.preferredWidth: 20
            Layout.preferredHeight: 20
            radius: 10
            color: "transparent"
            border.width: 2
            border.color: option.selected ? Theme.primary : Theme.outline
            Rectangle {
                anchors.centerIn: parent
                width: 10
                height: 10
                radius: 5
                color: Theme.primary
                visible: option.selected
            }
        }
    }

    Accessible.name: title
    Accessible.description: description
}
