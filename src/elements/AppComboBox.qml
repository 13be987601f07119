import QtQuick
import QtQuick.Controls.Basic
import Kelvane

// An outlined drop-down with its label on the outline; the label is its
// accessible name.
ComboBox {
    id: control

    property string label
    property color backdrop: Theme.windowBackground

    font.family: Theme.fontFamily
    font.pixelSize: Theme.textSize("bodyLarge")
    leftPadding: Theme.fieldPadding
    rightPadding: Theme.fieldPadding + 24
    implicitHeight: 56
    implicitWidth: 240

    contentItem: AppText {
        text: control.displayText
        textStyle: "bodyLarge"
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        Accessible.ignored: true
    }

    indicator: Symbol {
        x: control.width - width - Theme.fieldPadding
        y: (control.height - height) / 2
        name: "arrow_drop_down"
        size: 24
        color: Theme.muted
    }

    background: Item {
        Rectangle {
            anchors.fill: parent
            radius: Theme.fieldRadius
            color: "transparent"
            border.width: control.activeFocus ? 2 : 1
            border.color: control.activeFocus ? Theme.primary : Theme.outline
        }
        Rectangle {
            x: comboLabel.x - 4
            y: comboLabel.y
            width: comboLabel.width + 8
            height: comboLabel.height
            color: control.backdrop
            visible: comboLabel.visible
        }
        AppText {
            id: comboLabel
            x: Theme.fieldPadding
            y: -height / 2
            visible: text !== ""
            text: control.label
            textStyle: "bodySmall"
            color: control.activeFocus ? Theme.primary : Theme.muted
            Accessible.ignored: true
        }
    }

    delegate: ItemDelegate {
        width: control.width
        highlighted: control.highlightedIndex === index
        text: control.textRole ? (Array.isArray(control.model) ? modelData[control.textRole]
                                                              : model[control.textRole])
                               : modelData
        contentItem: AppText {
            text: parent.text
            textStyle: "bodyLarge"
            verticalAlignment: Text.AlignVCenter
            Accessible.ignored: true
        }
        background: Rectangle {
            color: parent.highlighted ? Theme.withAlpha(Theme.textOnSurface, 0.08) : "transparent"
        }
        Accessible.name: text
    }

    popup: Popup {
        y: control.height + 4
        width: control.width
        padding: 4
        implicitHeight: Math.min(contentItem.implicitHeight + 8, 320)
        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: control.popup.visible ? control.delegateModel : null
            currentIndex: control.highlightedIndex
        }
        background: Rectangle {
            radius: 4
            color: Theme.surfaceContainer
            border.width: 1
            border.color: Theme.outlineVariant
        }
    }

    Accessible.name: label
}
