import QtQuick
import QtQuick.Layouts
import Kelvane

// The account editor, over the whole window: a new account when accountId is
// empty, else the account with that id. It closes itself.
Rectangle {
    id: page
    objectName: "accountEditScreen"

    property string accountId

    color: Theme.windowBackground

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        PageHeader {
            Layout.fillWidth: true
            title: page.accountId === "" ? "新增账户" : "编辑账户"
            TextButton {
                objectName: "cancelButton"
                text: "取消"
                onClicked: AppNavigator.close(page)
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
    }
}
