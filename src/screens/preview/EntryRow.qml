import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Kelvane

// One entry of the listed folder: its symbol, name, size and time, and the
// button that opens its folder in the file manager.
ItemDelegate {
    id: row
    objectName: "entryRow"

    required property string name
    required property string path
    required property bool isFolder
    required property string detail
    required property string symbol

    signal openRequested()

    text: name
    // A list row takes no focus by default; this one is reached by Tab.
    focusPolicy: Qt.StrongFocus
    implicitHeight: detail !== "" ? 52 : 40
    leftPadding: 16
    rightPadding: 8

    contentItem: RowLayout {
        spacing: 12
        Symbol {
            objectName: "entrySymbol"
            name: row.symbol
            size: 22
            color: row.isFolder ? Theme.orange : Theme.muted
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0
            AppText {
                Layout.fillWidth: true
                text: row.name
                textStyle: "bodyMedium"
                elide: Text.ElideRight
                Accessible.ignored: true
            }
            AppText {
                objectName: "entryDetail"
                Layout.fillWidth: true
                visible: row.detail !== ""
                text: row.detail
                textStyle: "bodySmall"
                color: Theme.muted
                Accessible.ignored: true
            }
        }
        IconButton {
            objectName: "openEntryButton"
            implicitWidth: 32
            implicitHeight: 32
            symbol: "open_in_new"
            symbolSize: 16
            toolTip: "在资源管理器中打开"
            onClicked: row.openRequested()
        }
    }
    background: Rectangle {
        color: Theme.withAlpha(Theme.textOnSurface, row.pressed ? 0.08 : row.hovered ? 0.04 : 0)
    }

    // Inside the row: the list around it cuts off anything beyond.
    FocusRing {
        shown: row.visualFocus
        outset: -4
        controlRadius: 4
    }

    Accessible.name: name
    Accessible.description: detail
    Accessible.onPressAction: clicked()
}
