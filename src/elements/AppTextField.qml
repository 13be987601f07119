import QtQuick
import QtQuick.Controls.Basic
import Kelvane

// An outlined text field: corners of radius 8, 12 pixels of inner spacing,
// not filled; the label sits in the field while it is empty and floats onto
// the outline when it has focus or content. Optional: a hint shown while
// typing, a leading symbol, a check's message under the field (errorText),
// read-only mode. The label is its accessible name.
TextField {
    id: field

    property string label
    property string hint
    property string leadingSymbol
    property string errorText
    // What lies behind the field (the window, or a card), so the floating
    // label can cut its notch into the outline.
    property color backdrop: Theme.windowBackground

    readonly property bool _floating: activeFocus || text.length > 0
    readonly property color _accent: errorText !== "" ? Theme.error : Theme.primary

    font.family: Theme.fontFamily
    font.pixelSize: Theme.textSize("bodyLarge")
    color: Theme.textOnSurface
    selectionColor: Theme.withAlpha(Theme.primary, 0.35)
    selectedTextColor: Theme.textOnSurface
    placeholderText: _floating ? hint : ""
    placeholderTextColor: Theme.muted
    verticalAlignment: TextInput.AlignVCenter

    leftPadding: Theme.fieldPadding + (leadingSymbol !== "" ? 32 : 0)
    rightPadding: Theme.fieldPadding
    topPadding: 16
    bottomPadding: 16 + bottomInset
    bottomInset: errorText !== "" ? 20 : 0
    implicitWidth: 240

    background: Item {
        implicitHeight: 56

        // No ids in here: they would make Qt Quick set up this deferred item
        // at once. The frame fills it, so its parts measure the item itself.
        Rectangle {
            anchors.fill: parent
            radius: Theme.fieldRadius
            color: "transparent"
            border.width: field.activeFocus ? 2 : 1
            border.color: field.errorText !== "" || field.activeFocus ? field._accent : Theme.outline
            FocusRing {
                shown: field.activeFocus
                       && (field.focusReason === Qt.TabFocusReason || field.focusReason === Qt.BacktabFocusReason)
                controlRadius: Theme.fieldRadius
            }
        }

        Symbol {
            x: Theme.fieldPadding
            anchors.verticalCenter: parent.verticalCenter
            visible: field.leadingSymbol !== ""
            name: field.leadingSymbol
            size: 22
            color: Theme.muted
        }

        AppText {
            text: field.label
            visible: text !== ""
            x: field._floating ? Theme.fieldPadding : field.leftPadding
            y: field._floating ? -height / 2 : (parent.height - height) / 2
            textStyle: field._floating ? "bodySmall" : "bodyLarge"
            color: field.errorText !== "" ? Theme.error : field.activeFocus ? Theme.primary : Theme.muted
            Accessible.ignored: true
            Behavior on y { enabled: Theme.animated; NumberAnimation { duration: 120; easing.type: Easing.OutCubic } }
            Rectangle {
                // The notch: the backdrop colour behind the floating label.
                x: -4
                z: -1
                width: parent.width + 8
                height: parent.height
                color: field.backdrop
                visible: field._floating
            }
        }

        AppText {
            objectName: "fieldError"
            x: Theme.fieldPadding
            y: parent.height + 4
            visible: field.errorText !== ""
            text: field.errorText
            textStyle: "bodySmall"
            color: Theme.error
        }
    }

    Accessible.name: label
    Accessible.description: hint
}
