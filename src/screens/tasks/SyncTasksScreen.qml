import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Kelvane

// Every sync task as a card, to run, switch on or off, edit and delete, and
// the way to a new one. Bound to the holders; the page keeps no data.
Item {
    id: page
    objectName: "syncTasksScreen"

    readonly property var sync: AppRoot.syncProvider
    readonly property var tasks: AppRoot.syncProvider.tasks
    readonly property bool noAccount: !AppRoot.accountProvider.isLoading
                                      && AppRoot.accountProvider.accounts.count === 0

    // source: the card whose action it was, which the message leaves in view.
    function _report(prefix, source) {
        return error => {
            if (error !== "")
                AppNavigator.showMessage(source || page, prefix + error, "error")
        }
    }
    // A task that cannot run says at once what its card says, and no run
    // is asked for.
    function _run(taskId, card, configMissing) {
        if (configMissing)
            AppNavigator.showMessage(card, Labels.missingConfig(), "error")
        else
            page.sync.run(taskId).then(page._report("同步失败: ", card))
    }

    function _askToDelete(taskId, name) {
        deleteDialog.taskId = taskId
        deleteDialog.message = "确定要删除同步任务「" + name + "」吗？\n相关日志也将一并删除。"
        deleteDialog.open()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        PageHeader {
            Layout.fillWidth: true
            title: "同步任务"
            FilledButton {
                objectName: "newTaskButton"
                symbol: "add"
                text: "新建任务"
                onClicked: AppNavigator.toNewTask(page)
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            EmptyState {
                objectName: "tasksEmptyState"
                anchors.centerIn: parent
                visible: page.tasks.count === 0
                icon: "sync_disabled"
                // A task needs an account: without one, the first step is there.
                message: page.noAccount ? "暂无同步任务，请先添加阿里云账户" : "暂无同步任务"
                // A row sizes itself by the button shown.
                Row {
                    TextButton {
                        objectName: "createFirstTaskButton"
                        visible: !page.noAccount
                        text: "创建第一个同步任务"
                        onClicked: AppNavigator.toNewTask(page)
                    }
                    TextButton {
                        objectName: "toAccountsButton"
                        visible: page.noAccount
                        symbol: "manage_accounts"
                        text: "前往账户管理"
                        onClicked: AppNavigator.toAccounts(page)
                    }
                }
            }

            // Cards are made as they scroll into view.
            TaskCardList {
                objectName: "taskList"
                anchors.fill: parent
                visible: page.tasks.count > 0
                clip: true
                spacing: 12
                leftMargin: 24
                rightMargin: 24
                topMargin: 4
                bottomMargin: 16
                model: page.tasks
                ScrollBar.vertical: AppScrollBar {}
                onRunRequested: (taskId, card, configMissing) => page._run(taskId, card, configMissing)
                onToggleRequested: (taskId, card) => page.sync.toggleEnabled(taskId).then(page._report("操作失败: ", card))
                onEditRequested: taskId => AppNavigator.toEditTask(page, taskId)
                onConflictsOpened: AppNavigator.showPage(page, 3)
                onDeleteRequested: (taskId, name) => page._askToDelete(taskId, name)
                delegate: TaskCard {
                    id: card
                    width: ListView.view.width - 48
                    onRunRequested: (card.ListView.view as TaskCardList).runRequested(taskId, card, configMissing)
                    onToggleRequested: (card.ListView.view as TaskCardList).toggleRequested(taskId, card)
                    onEditRequested: (card.ListView.view as TaskCardList).editRequested(taskId)
                    onConflictsOpened: (card.ListView.view as TaskCardList).conflictsOpened()
                    onDeleteRequested: (card.ListView.view as TaskCardList).deleteRequested(taskId, name)
                }
            }
        }
    }

    ConfirmDialog {
        id: deleteDialog
        objectName: "deleteTaskDialog"
        property string taskId
        title: "删除任务"
        confirmText: "删除"
        // Not waited for: the dialog is gone at once, the list follows the holder.
        onConfirmed: page.sync.removeTask(taskId).then(page._report("删除失败: "))
    }
}
