import QtQuick
import QtQuick.Controls.Basic
import Kelvane

// An outlined drop-down with its label on the outline; the label is its
// accessible name. Optional: a leading symbol, a hint shown while nothing is
// chosen, and a check's message under it (errorText).
ComboBox {
    id: control

    property string label
    property string hint
    property string leadingSymbol
    property string errorText
    property color backdrop: Theme.windowBackground

    font.family: Theme.fontFamily
    font.pixelSize: Theme.textSize("bodyLarge")
    leftPadding: Theme.fieldPadding + (leadingSymbol !== "" ? 32 : 0)
    rightPadding: Theme.fieldPadding + 24
    bottomInset: errorText !== "" ? 20 : 0
    bottomPadding: bottomInset
    implicitHeight: 56 + bottomInset
    implicitWidth: 240
    opacity: enabled ? 1 : 0.6

    contentItem: AppText {
        text: control.currentIndex >= 0 ? control.displayText : control.hint
        textStyle: "bodyLarge"
        color: control.currentIndex >= 0 ? Theme.textOnSurface : Theme.muted
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        Accessible.ignored: true
    }

    indicator: Symbol {
        x: control.width - width - Theme.fieldPadding
        y: (control.height - control.bottomInset - height) / 2
        name: "arrow_drop_down"
        size: 24
        color: Theme.muted
    }

    background: Item {
        Rectangle {
            id: frame
            anchors.fill: parent
            radius: Theme.fieldRadius
            color: "transparent"
            border.width: control.activeFocus ? 2 : 1
            border.color: control.errorText !== "" ? Theme.error : control.activeFocus ? Theme.primary : Theme.outline
        }
        Symbol {
            x: Theme.fieldPadding
            anchors.verticalCenter: frame.verticalCenter
            visible: control.leadingSymbol !== ""
            name: control.leadingSymbol
            size: 22
            color: Theme.muted
        }
        AppText {
            objectName: "fieldError"
            x: Theme.fieldPadding
            y: frame.height + 4
            visible: control.errorText !== ""
            text: control.errorText
            textStyle: "bodySmall"
            color: Theme.error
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
            color: control.errorText !== "" ? Theme.error : control.activeFocus ? Theme.primary : Theme.muted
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
        // The combo box chooses the entry whose clicked() it hears.
        Accessible.onPressAction: clicked()
    }

    popup: Popup {
        y: control.height + 4
        width: control.width
        padding: 4
        implicitHeight: Math.min(contentItem.implicitHeight + 8, 320)
        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            // Every entry of these short lists exists while the list is open,
            // scrolled into view or not: assistive technology finds and
            // chooses any of them.
            cacheBuffer: 4000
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
    // What is chosen, or the hint while nothing is.
    Accessible.description: currentIndex >= 0 ? displayText : hint
    // Qt Quick 6.4 gives a combo box no action that opens it.
    Accessible.onPressAction: if (enabled && !popup.visible) popup.open()
}
