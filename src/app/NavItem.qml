import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Kelvane

// One item of the side navigation: symbol, label and an optional badge. The
// selected item is tinted and shows the filled form of its symbol. A tab
// button, so that assistive technology hears a page tab (Qt Quick 6.4 puts
// a plain button's own role back over one set in QML).
TabButton {
    id: item

    property string symbol
    property string label
    property bool selected: false
    property string badge

    readonly property color _ink: selected ? Theme.primary : Theme.muted

    // Selection follows the shown page, never a click of its own.
    checkable: false
    checked: selected
    implicitHeight: 40
    leftPadding: 12
    rightPadding: 12
    text: label

    background: Rectangle {
        radius: 8
        color: item.selected ? Theme.withAlpha(Theme.primary, 0.12) : Theme.withAlpha(Theme.primary, 0)
        Behavior on color { enabled: Theme.animated; ColorAnimation { duration: 150; easing.type: Easing.OutCubic } }
        // Press highlight, clipped to the same corners.
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: Theme.textOnSurface
            opacity: item.pressed ? 0.12 : item.hovered ? 0.06 : 0
        }
    }

    contentItem: RowLayout {
        spacing: 12
        Item {
            Layout.preferredWidth: 18
            Layout.preferredHeight: 18
            // The two forms of the symbol cross-fade when the selection moves.
            Symbol {
                anchors.centerIn: parent
                name: item.symbol
                size: 18
                color: item._ink
                opacity: item.selected ? 0 : 1
                Behavior on opacity { enabled: Theme.animated; NumberAnimation { duration: 150 } }
            }
            Symbol {
                anchors.centerIn: parent
                name: item.symbol
                filled: true
                size: 18
                color: item._ink
                opacity: item.selected ? 1 : 0
                Behavior on opacity { enabled: Theme.animated; NumberAnimation { duration: 150 } }
            }
        }
        AppText {
            Layout.fillWidth: true
            text: item.label
            textStyle: "bodyMedium"
            font.weight: item.selected ? 600 : 400
            color: item._ink
            elide: Text.ElideRight
            Accessible.ignored: true
        }
        AppText {
            objectName: "navBadge"
            visible: item.badge !== ""
            text: item.badge
            font.pixelSize: 10
            color: Theme.primary
        }
    }

    FocusRing {

        shown: item.visualFocus
        controlRadius: 8
    }

    Accessible.name: label
    Accessible.selected: selected
    Accessible.onPressAction: clicked()
}
