import QtQuick
import QtQuick.Controls.Basic
import Kelvane

// A button of one of the design system's kinds: "filled", "tonal",
// "outlined" or "text", with an optional symbol before its text. danger
// paints it in red, for the button of a destructive action. Pages use the
// named kinds (FilledButton, TonalButton, OutlinedButton, TextButton).
Button {
    id: control

    property string variant: "filled"
    property string symbol
    property bool danger: false

    readonly property color _accent: danger ? Theme.red : Theme.primary
    readonly property color _fill: variant === "filled" ? _accent
                                 : variant === "tonal" ? Theme.secondaryContainer : "transparent"
    readonly property color _ink: variant === "filled" ? (danger ? "#ffffff" : Theme.textOnPrimary)
                                : variant === "tonal" ? Theme.textOnSecondaryContainer : _accent

    implicitHeight: 40
    leftPadding: variant === "text" ? 12 : (symbol !== "" ? 16 : 24)
    rightPadding: variant === "text" ? 12 : 24
    topPadding: 0
    bottomPadding: 0
    font.family: Theme.fontFamily
    font.pixelSize: Theme.textSize("labelLarge")
    font.weight: Theme.textWeight("labelLarge")
    opacity: enabled ? 1 : 0.38

    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 8
            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                visible: control.symbol !== ""
                name: control.symbol
                size: 18
                color: control._ink
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: control.text
                font: control.font
                color: control._ink
                textFormat: Text.PlainText
                Accessible.ignored: true
            }
        }
    }

    background: Rectangle {
        implicitWidth: 64
        radius: Theme.buttonRadius
        color: control._fill
        border.width: control.variant === "outlined" ? 1 : 0
        border.color: Theme.outline
        // Press and hover highlight, in the colour of the button's ink.
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: control._ink
            opacity: control.pressed ? 0.12 : control.hovered ? 0.08 : 0
        }
    }

    Accessible.role: Accessible.Button
    Accessible.name: text
}
