import QtQuick
import QtQuick.Layouts
import Kelvane

// The cloud accounts and their bucket configurations.
Item {
    id: page
    objectName: "accountsScreen"

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        PageHeader {
            Layout.fillWidth: true
            title: "账户管理"
            FilledButton {
                objectName: "newAccountButton"
                symbol: "add"
                text: "新增账户"
                onClicked: AppNavigator.toNewAccount(page)
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
    }
}
