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
    // A small spinning circle in place of the symbol, while work goes on.
    property bool busy: false
    // The compact size of buttons inside cards: 32 high, text of size 12.
    property bool compact: false

    readonly property color _accent: danger ? (variant === "filled" ? Theme.redFill : Theme.red) : Theme.primary
    // Disabled, a button keeps its words legible on a grey ground: what it
    // says ("同步中...", "测试中...") is often why it is disabled.
    readonly property color _fill: !enabled ? (variant === "text" ? "transparent" : Theme.disabledContainer)
                                 : variant === "filled" ? _accent
                                 : variant === "tonal" ? Theme.secondaryContainer : "transparent"
    // The colour of the text and symbol; a quiet button may take another.
    property color ink: variant === "filled" ? (danger ? Theme.textOnStatusFill : Theme.textOnPrimary)
                                : variant === "tonal" ? Theme.textOnSecondaryContainer : _accent
    readonly property color _ink: enabled ? ink : Theme.disabledInk

    implicitHeight: compact ? 32 : 40
    leftPadding: variant === "text" ? (compact ? 8 : 12) : (symbol !== "" || busy ? 16 : (compact ? 12 : 24))
    rightPadding: variant === "text" ? (compact ? 8 : 12) : (compact ? 12 : 24)
    topPadding: 0
    bottomPadding: 0
    font.family: Theme.fontFamily
    font.pixelSize: compact ? 12 : Theme.textSize("labelLarge")
    font.weight: Theme.textWeight("labelLarge")

    contentItem: CentredRow {
        spacing: 8
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            visible: control.symbol !== "" && !control.busy
            name: control.symbol
            size: control.compact ? 14 : 18
            color: control._ink
        }
        Spinner {
            anchors.verticalCenter: parent.verticalCenter
            visible: control.busy
            size: 16
            lineWidth: 2
            color: control._ink
            Accessible.ignored: true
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

    background: Rectangle {
        implicitWidth: 64
        radius: Theme.buttonRadius
        color: control._fill
        border.width: control.variant === "outlined" ? 1 : 0
        border.color: control.enabled ? Theme.outline : Theme.disabledContainer
        // Press and hover highlight, in the colour of the button's ink.
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: control._ink
            opacity: control.pressed ? 0.12 : control.hovered ? 0.08 : 0
        }
    }

    FocusRing {

        shown: control.visualFocus
        controlRadius: Theme.buttonRadius
    }

    Accessible.role: Accessible.Button
    Accessible.name: text
    // Qt Quick 6.4 answers an assistive Press with nothing at all.
    Accessible.onPressAction: if (enabled) clicked()
}
