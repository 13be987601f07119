import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Kelvane

// The run log, newest first: a card a log, narrowed by level and by task,
// and the way to clear it all. The choices live as long as the page.
Item {
    id: page
    objectName: "logsScreen"

    readonly property var logs: AppRoot.syncProvider.logs

    // In view, the logs tell of every conflict a run settled: the marks on
    // the tasks' cards have done their work.
    onVisibleChanged: if (visible) AppRoot.syncProvider.acknowledgeConflicts("")
    Connections {
        target: page.logs
        enabled: page.visible
        function onCountChanged() { AppRoot.syncProvider.acknowledgeConflicts("") }
    }

    // The chip of one level: it shows and changes the filter it is given.
    component LevelChip: FilterChip {
        required property int level
        required property LogFilterModel filter
        objectName: "levelChip" + level
        text: LogLabels.level(level)
        tint: Theme.levelColor(level)
        selected: filter.level === level
        onClicked: filter.tapLevel(level)
    }

    LogFilterModel {
        id: filtered
        objectName: "logFilter"
        sourceModel: page.logs
        // Another choice shows other logs: from the newest, not from where
        // the old list happened to stand.
        onFilterChanged: list.positionViewAtBeginning()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        PageHeader {
            Layout.fillWidth: true
            title: "同步日志"
            TextButton {
                objectName: "clearLogsButton"
                visible: page.logs.count > 0
                symbol: "cleaning_services"
                text: "清空日志"
                ink: Theme.red
                onClicked: clearDialog.open()
            }
        }

        Flow {
            objectName: "filterBar"
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.bottomMargin: 8
            visible: page.logs.count > 0
            spacing: 8

            FilterChip {
                objectName: "allLevelsChip"
                text: "全部级别"
                selected: filtered.level < 0
                onClicked: filtered.level = -1
            }
            LevelChip { level: LogLevel.Info; filter: filtered }
            LevelChip { level: LogLevel.Warning; filter: filtered }
            LevelChip { level: LogLevel.Error; filter: filtered }
            LevelChip { level: LogLevel.Success; filter: filtered }
            AppComboBox {
                objectName: "taskFilter"
                visible: filtered.tasks.length > 2 // "全部任务" and two tasks at least
                implicitWidth: 220
                // As tall as the chips beside it, in their size of text.
                implicitHeight: 32
                valueStyle: "labelSmall"
                label: "任务"
                model: filtered.tasks
                textRole: "text"
                currentIndex: filtered.taskIndex
                onActivated: index => filtered.chooseTask(index)
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            EmptyState {
                objectName: "logsEmptyState"
                anchors.centerIn: parent
                visible: filtered.count === 0
                icon: "history"
                message: page.logs.count === 0 ? "暂无同步日志" : "没有符合条件的日志"
            }

            // Cards are made as they scroll into view.
            ListView {
                id: list
                objectName: "logList"
                anchors.fill: parent
                visible: filtered.count > 0
                clip: true
                spacing: 8
                leftMargin: 24
                rightMargin: 24
                bottomMargin: 16
                model: filtered
                ScrollBar.vertical: AppScrollBar {}
                delegate: LogCard {
                    width: ListView.view.width - 48
                }
            }
        }
    }

    ConfirmDialog {
        id: clearDialog
        objectName: "clearLogsDialog"
        title: "清空日志"
        message: "确定要清空所有同步日志吗？此操作不可撤销。"
        confirmText: "清空"
        // Every log goes, not only the ones the filters show.
        onConfirmed: AppRoot.syncProvider.clearLogs().then(error => {
            if (error !== "")
                AppNavigator.showMessage(page, "清空失败: " + error, "error")
        })
    }
}
