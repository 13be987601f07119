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
    // The text style of the value shown; a drop-down among chips takes theirs.
    property string valueStyle: "bodyLarge"

    font.family: Theme.fontFamily
    font.pixelSize: Theme.textSize("bodyLarge")
    leftPadding: Theme.fieldPadding + (leadingSymbol !== "" ? 32 : 0)
    rightPadding: Theme.fieldPadding + 24
    bottomInset: errorText !== "" ? 20 : 0
    bottomPadding: bottomInset
    implicitHeight: 56 + bottomInset
    implicitWidth: 240

    // The list shows whole entries only: all of them when they fit, else as
    // many as fit on the larger side of the window, at most ten.
    readonly property int _rowHeight: 40
    property int _rows: Math.min(count, 10)
    // Whether the list opens above the field; it then ends above the label
    // on the field's outline, which it would otherwise cover.
    property bool _above: false
    readonly property int _labelRoom: 12
    function _fitRows() {
        const window = control.Window.window
        if (!window) {
            _rows = Math.min(count, 10)
            _above = false
            return
        }
        const top = control.mapToItem(null, 0, 0).y
        const bottom = top + control.height - control.bottomInset
        const chrome = popup.margins + popup.topPadding + popup.bottomPadding
        const below = window.height - bottom - 4 - chrome
        const above = top - _labelRoom - chrome
        const wanted = Math.min(count, 10) * _rowHeight
        _above = below < wanted && above > below
        _rows = Math.max(1, Math.min(count, 10, Math.floor((_above ? above : below) / _rowHeight)))
    }

    contentItem: AppText {
        text: control.currentIndex >= 0 ? control.displayText : control.hint
        textStyle: control.valueStyle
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
        opacity: control.enabled ? 1 : 0.38
    }

    background: Item {
        // No ids in here: they would make Qt Quick set up this deferred item
        // at once. The frame fills it, so its parts measure the item itself.
        Rectangle {
            anchors.fill: parent
            radius: Theme.fieldRadius
            color: "transparent"
            border.width: control.activeFocus ? 2 : 1
            border.color: control.errorText !== "" ? Theme.error : control.activeFocus ? Theme.primary
                        : control.enabled ? Theme.outline : Theme.outlineVariant
            FocusRing {
                shown: control.visualFocus
                controlRadius: Theme.fieldRadius
            }
        }
        Symbol {
            x: Theme.fieldPadding
            anchors.verticalCenter: parent.verticalCenter
            visible: control.leadingSymbol !== ""
            name: control.leadingSymbol
            size: 22
            color: Theme.muted
        }
        AppText {
            objectName: "fieldError"
            x: Theme.fieldPadding
            y: parent.height + 4
            visible: control.errorText !== ""
            text: control.errorText
            textStyle: "bodySmall"
            color: Theme.error
        }
        AppText {
            x: Theme.fieldPadding
            y: -height / 2
            visible: text !== ""
            text: control.label
            textStyle: "bodySmall"
            color: control.errorText !== "" ? Theme.error : control.activeFocus ? Theme.primary : Theme.muted
            Accessible.ignored: true
            Rectangle {
                // The notch: the backdrop colour behind the label.
                x: -4
                z: -1
                width: parent.width + 8
                height: parent.height
                color: control.backdrop
            }
        }
    }

    // Made by the drop-down's own delegate model, which links hovering an
    // entry to its highlight and a click to the choice.
    delegate: DropDownEntry {}

    popup: Popup {
        y: control._above ? -height - control._labelRoom : control.height - control.bottomInset + 4
        width: control.width
        padding: 4
        // Within the window: where there is no room below, the list opens
        // above the field.
        margins: 8
        implicitHeight: control._rows * control._rowHeight + topPadding + bottomPadding
        onAboutToShow: {
            control._fitRows()
            const list = contentItem as DropDownList
            list.forgetPointer()
        }
        // Qt's drop-down opens its list with the chosen entry at the top,
        // which hides every entry above it. The list shows from its first
        // entry while the chosen one is among the rows in sight; further
        // down, the chosen one stands mid-list with entries above and below.
        onOpened: {
            const chosen = Math.max(0, control.currentIndex)
            const middle = chosen - Math.floor((control._rows - 1) / 2)
            const first = chosen < control._rows ? 0 : Math.max(0, Math.min(middle, control.count - control._rows))
            const list = contentItem as DropDownList
            list.positionViewAtIndex(first, ListView.Beginning)
        }
        contentItem: DropDownList {
            comboBox: control
            rowHeight: control._rowHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            highlightMoveDuration: 0
            // Every entry of these short lists exists while the list is open,
            // scrolled into view or not: assistive technology finds and
            // chooses any of them.
            cacheBuffer: 4000
            // Qt 6.4 describes the type of delegateModel (QQmlInstanceModel)
            // to no QML module, so its tools cannot check this line.
            model: control.popup.visible ? control.delegateModel : null // qmllint disable type
            currentIndex: control.highlightedIndex
            ScrollBar.vertical: ScrollBar {
                policy: control.count > control._rows ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            }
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
