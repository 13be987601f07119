import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Kelvane

// A modal dialog of the look in effect, centred in the window, with an
// optional symbol before its title. Content and buttons come from the user.
Dialog {
    id: dialog

    property string titleSymbol
    // The control that takes the keyboard focus when the dialog opens, shown
    // with its ring, so that Return, Space and Tab act in the dialog at once.
    property Item initialFocus: null

    modal: true
    focus: true
    onOpened: if (initialFocus) initialFocus.forceActiveFocus(Qt.TabFocusReason)
    anchors.centerIn: T.Overlay.overlay
    padding: 24
    topPadding: 16
    font.family: Theme.fontFamily

    background: Rectangle {
        radius: 28
        color: Theme.surfaceContainerHigh
    }

    T.Overlay.modal: Rectangle {
        color: Theme.withAlpha(Theme.scrim, 0.4)
    }

    header: Item {
        implicitHeight: titleRow.implicitHeight + 24
        implicitWidth: titleRow.implicitWidth + 48
        visible: dialog.title !== ""
        Row {
            id: titleRow
            x: 24
            y: 24
            spacing: 8
            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                visible: dialog.titleSymbol !== ""
                name: dialog.titleSymbol
                filled: true
                size: 22
                color: Theme.primary
            }
            AppText {
                anchors.verticalCenter: parent.verticalCenter
                text: dialog.title
                textStyle: "headlineSmall"
                Accessible.role: Accessible.Heading
            }
        }
    }
}
