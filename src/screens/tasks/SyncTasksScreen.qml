import QtQuick
import QtQuick.Layouts
import Kelvane

// Every sync task as a card, to run, switch on or off, edit and delete, and
// the way to a new one. Bound to the holders; the page keeps no data.
Item {
    id: page
    objectName: "syncTasksScreen"

    readonly property var sync: AppRoot.syncProvider
    readonly property var tasks: AppRoot.syncProvider.tasks

    function _report(prefix) {
        return error => {
            if (error !== "")
                AppNavigator.showMessage(page, prefix + error, true)
        }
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
                message: "暂无同步任务"
                TextButton {
                    objectName: "createFirstTaskButton"
                    text: "创建第一个同步任务"
                    onClicked: AppNavigator.toNewTask(page)
                }
            }

            // Cards are made as they scroll into view.
            ListView {
                id: list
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
                delegate: TaskCard {
                    width: list.width - 48
                    onRunRequested: page.sync.run(taskId).then(page._report("同步失败: "))
                    onToggleRequested: page.sync.toggleEnabled(taskId).then(page._report("操作失败: "))
                    onEditRequested: AppNavigator.toEditTask(page, taskId)
                    onDeleteRequested: page._askToDelete(taskId, name)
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
