import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Kelvane

// One task of the file preview's task column: its name and its folder.
ItemDelegate {
    id: row
    objectName: "previewTaskRow"

    required property string taskId
    required property string name
    required property string localPath
    property bool selected: false

    text: name
    // A list row takes no focus by default; this one is reached by Tab.
    focusPolicy: Qt.StrongFocus
    implicitHeight: 52
    leftPadding: 12
    rightPadding: 8

    contentItem: RowLayout {
        spacing: 8
        Symbol {
            name: "folder"
            size: 18
            color: row.selected ? Theme.primary : Theme.muted
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0
            AppText {
                Layout.fillWidth: true
                text: row.name
                textStyle: "bodyMedium"
                font.weight: row.selected ? Font.DemiBold : Font.Normal
                color: row.selected ? Theme.primary : Theme.textOnSurface
                elide: Text.ElideRight
                Accessible.ignored: true
            }
            AppText {
                Layout.fillWidth: true
                text: row.localPath
                textStyle: "bodySmall"
                color: Theme.muted
                elide: Text.ElideMiddle
                Accessible.ignored: true
            }
        }
    }
    background: Rectangle {
        color: row.selected ? Theme.withAlpha(Theme.primary, 0.12)
                            : Theme.withAlpha(Theme.textOnSurface, row.pressed ? 0.08 : row.hovered ? 0.04 : 0)
    }

    // Inside the row: the list around it cuts off anything beyond.
    FocusRing {
        shown: row.visualFocus
        outset: -4
        controlRadius: 4
    }

    Accessible.name: name
    Accessible.description: localPath
    Accessible.selected: selected
    Accessible.onPressAction: clicked()
}
