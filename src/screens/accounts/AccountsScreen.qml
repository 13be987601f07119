import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Kelvane

// The cloud accounts, each with its bucket configurations, and the ways to
// add, edit and delete them. Bound to the account holder; no data of its own.
Item {
    id: page
    objectName: "accountsScreen"

    readonly property var accounts: AppRoot.accountProvider

    function _confirmDelete(accountId, name) {
        deleteDialog.accountId = accountId
        const using = AppRoot.syncProvider.tasks.countUsingAccount(accountId)
        // The tasks stay, and cannot run until they are given another account.
        deleteDialog.message = "确定要删除账户「" + name + "」吗？\n关联的存储桶配置也将一并删除。"
                + (using > 0 ? "\n有 " + using + " 个同步任务使用此账户，删除后需编辑这些任务，重新选择账户和存储桶。" : "")
        deleteDialog.open()
    }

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

            Spinner {
                objectName: "accountsLoading"
                anchors.centerIn: parent
                visible: page.accounts.isLoading
                size: 36
                label: "正在加载账户"
            }

            EmptyState {
                objectName: "accountsEmptyState"
                anchors.centerIn: parent
                visible: !page.accounts.isLoading && page.accounts.accounts.count === 0
                icon: "manage_accounts"
                message: "暂无账户，请先添加阿里云账户"
                TextButton {
                    objectName: "addAccountButton"
                    text: "添加账户"
                    onClicked: AppNavigator.toNewAccount(page)
                }
            }

            // Cards are made as they scroll into view.
            AccountCardList {
                objectName: "accountList"
                anchors.fill: parent
                visible: !page.accounts.isLoading && page.accounts.accounts.count > 0
                clip: true
                spacing: 12
                leftMargin: 24
                rightMargin: 24
                bottomMargin: 24
                topMargin: 4
                model: page.accounts.accounts
                ScrollBar.vertical: AppScrollBar {}
                onEditRequested: accountId => AppNavigator.toEditAccount(page, accountId)
                onDeleteRequested: (accountId, name) => page._confirmDelete(accountId, name)
                delegate: AccountCard {
                    id: card
                    width: ListView.view.width - 48
                    onEditRequested: (card.ListView.view as AccountCardList).editRequested(accountId)
                    onDeleteRequested: (card.ListView.view as AccountCardList).deleteRequested(accountId, name)
                }
            }
        }
    }

    ConfirmDialog {
        id: deleteDialog
        objectName: "deleteAccountDialog"
        property string accountId
        title: "删除账户"
        confirmText: "删除"
        // Not waited for: the dialog is gone at once, the list follows the holder.
        onConfirmed: page.accounts.removeAccount(accountId).then(error => {
            if (error !== "")
                AppNavigator.showMessage(page, "删除失败: " + error, "error")
        })
    }
}
