import QtQuick
import QtQuick.Layouts
import Kelvane

// The content of the main window: the side navigation, a divider, and the
// page area with the five pages. The shown page is not remembered between
// starts; it changes only through the side navigation.
Item {
    id: shell
    objectName: "mainShell"

    property int currentIndex: 0

    function _switchTab(index) {
        currentIndex = index
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        SideNav {
            objectName: "sideNav"
            Layout.preferredWidth: 200
            Layout.fillHeight: true
            currentIndex: shell.currentIndex
            onTabChange: index => shell._switchTab(index)
        }

        Divider {
            vertical: true
            Layout.fillHeight: true
        }

        AnimatedIndexedStack {
            objectName: "pageArea"
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: shell.currentIndex
            pages: PageTable.pages.map(page => page.source)
        }
    }
}
