import QtQuick
import QtQuick.Controls.Basic
import Kelvane

// An outlined text of several lines in the look of AppTextField: corners of
// radius 8, 12 pixels of inner spacing, the label on the outline, and a
// short help text under the outline. It grows with its lines from
// minimumLines on. Tab and Backtab move the focus on as in every other
// field, never typing a tab. The label is its accessible name.
TextArea {
    id: area

    property string label
    property string helpText
    property int minimumLines: 4
    // What lies behind the field (the window, or a card), so the label can
    // cut its notch into the outline.
    property color backdrop: Theme.windowBackground

    readonly property real _helpHeight: helpText !== "" ? help.implicitHeight + 6 : 0

    font.family: Theme.fontFamily
    font.pixelSize: Theme.textSize("bodyLarge")
    color: Theme.textOnSurface
    selectionColor: Theme.withAlpha(Theme.primary, 0.35)
    selectedTextColor: Theme.textOnSurface
    selectByMouse: true
    wrapMode: TextEdit.Wrap

    leftPadding: Theme.fieldPadding
    rightPadding: Theme.fieldPadding
    topPadding: 16
    bottomPadding: 16 + bottomInset
    bottomInset: _helpHeight
    implicitWidth: 240
    implicitHeight: Math.max(contentHeight, minimumLines * fontMetrics.lineSpacing) + topPadding + bottomPadding

    FontMetrics {
        id: fontMetrics
        font: area.font
    }

    // The keyboard leaves the field as it leaves a one-line one.
    Keys.onTabPressed: event => {
        const next = area.nextItemInFocusChain(true)
        if (next)
            next.forceActiveFocus(Qt.TabFocusReason)
        event.accepted = true
    }
    Keys.onBacktabPressed: event => {
        const previous = area.nextItemInFocusChain(false)
        if (previous)
            previous.forceActiveFocus(Qt.BacktabFocusReason)
        event.accepted = true
    }

    background: Item {
        // No ids in here: they would make Qt Quick set up this deferred item
        // at once. The outline fills the field less the help text under it.
        Rectangle {
            width: parent.width
            height: parent.height
            radius: Theme.fieldRadius
            color: "transparent"
            border.width: area.activeFocus ? 2 : 1
            border.color: area.activeFocus ? Theme.primary : Theme.outline
            FocusRing {
                shown: area.activeFocus
                       && (area.focusReason === Qt.TabFocusReason || area.focusReason === Qt.BacktabFocusReason)
                controlRadius: Theme.fieldRadius
            }
        }

        AppText {
            text: area.label
            visible: text !== ""
            x: Theme.fieldPadding
            y: -height / 2
            textStyle: "bodySmall"
            color: area.activeFocus ? Theme.primary : Theme.muted
            Accessible.ignored: true
            Rectangle {
                // The notch: the backdrop colour behind the label.
                x: -4
                z: -1
                width: parent.width + 8
                height: parent.height
                color: area.backdrop
            }
        }
    }

    AppText {
        id: help
        objectName: "fieldHelp"
        x: Theme.fieldPadding
        y: area.height - area._helpHeight + 6
        width: area.width - 2 * Theme.fieldPadding
        visible: area.helpText !== ""
        text: area.helpText
        textStyle: "bodySmall"
        color: Theme.muted
        wrapMode: Text.Wrap
        Accessible.ignored: true
    }

    Accessible.name: label
    Accessible.description: helpText
}
