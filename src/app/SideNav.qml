import QtQuick
import QtQuick.Layouts
import Kelvane

// The side navigation: the product's head, one item per page, and at the
// bottom the row that switches between the light and the dark look.
Rectangle {
    id: nav

    property int currentIndex: 0
    signal tabChange(int index)

    // True while at least one task runs; the sync holder tells.
    readonly property bool anySyncing: AppRoot.syncProvider.hasAnySyncing

    color: Theme.surfaceContainerLow

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 56
            Row {
                anchors.verticalCenter: parent.verticalCenter
                x: 16
                spacing: 8
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "cloud_sync"
                    filled: true
                    size: 22
                    color: Theme.primary
                }
                AppText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Kelvane"
                    textStyle: "titleMedium"
                    font.weight: Font.Bold
                    color: Theme.primary
                }
            }
        }

        Divider { Layout.fillWidth: true }

        NavColumn {
            Layout.fillWidth: true
            Layout.topMargin: 8
            leftPadding: 8
            rightPadding: 8
            spacing: 4
            currentIndex: nav.currentIndex
            anySyncing: nav.anySyncing
            onTabChange: index => nav.tabChange(index)

            Repeater {
                model: PageTable.pages
                NavItem {
                    required property int index
                    required property var modelData
                    // The column this item is in; none once the Repeater lets it go.
                    readonly property NavColumn column: parent as NavColumn
                    objectName: "navItem" + index
                    width: column ? column.width - 16 : 0
                    label: modelData.label
                    symbol: modelData.symbol
                    selected: column !== null && column.currentIndex === index
                    badge: index === PageTable.syncTasksIndex && column !== null && column.anySyncing ? "●" : ""
                    onClicked: column.tabChange(index)
                }
            }
        }

        Item { Layout.fillHeight: true }

        Divider { Layout.fillWidth: true }

        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 48
            Layout.leftMargin: 16
            Layout.rightMargin: 12
            spacing: 8

            Symbol {
                name: Theme.dark ? "dark_mode" : "light_mode"
                size: 18
                color: Theme.muted
            }
            AppText {
                id: themeLabel
                objectName: "themeLabel"
                text: Theme.dark ? "深色模式" : "浅色模式"
                textStyle: "bodySmall"
                color: Theme.muted
            }
            Item { Layout.fillWidth: true }
            AppSwitch {
                id: themeSwitch
                objectName: "themeSwitch"
                label: themeLabel.text
                checked: Theme.dark
                onToggled: {
                    AppRoot.themeProvider.requestToggle()
                    // The switch shows the look in effect, not its own click.
                    checked = Qt.binding(() => Theme.dark)
                }
            }
        }
    }
}
