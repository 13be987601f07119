import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Kelvane

// The dashboard: how many accounts and tasks there are, one compact card a
// task with its state, the run-all button, and the application settings at
// the foot. Everything is bound to the holders; the page keeps no data.
Item {
    id: page
    objectName: "homeScreen"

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

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        PageHeader {
            Layout.fillWidth: true
            title: "控制台"
            FilledButton {
                objectName: "runAllButton"
                symbol: "sync"
                busy: page.sync.hasAnySyncing
                enabled: !page.sync.hasAnySyncing
                text: page.sync.hasAnySyncing ? "同步中..." : "立即同步全部"
                onClicked: page.sync.runAll().then(page._report("同步失败: "))
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            spacing: 16
            StatCard {
                objectName: "accountCountCard"
                label: "账户数"
                value: AppRoot.accountProvider.accounts.count
                symbol: "manage_accounts"
                tint: Theme.primary
            }
            StatCard {
                objectName: "taskCountCard"
                label: "同步任务"
                value: page.tasks.count
                symbol: "sync"
                tint: Theme.green
            }
            StatCard {
                objectName: "enabledCountCard"
                label: "已启用"
                value: page.tasks.enabledCount
                symbol: "check_circle"
                filled: true
                tint: Theme.teal
            }
            StatCard {
                objectName: "errorCountCard"
                label: "错误任务"
                value: page.tasks.errorCount
                symbol: "error_outline"
                tint: Theme.red
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 16
            Layout.topMargin: 16
            AppText {
                text: "同步任务状态"
                textStyle: "titleMedium"
                font.weight: Font.Bold
                Accessible.role: Accessible.Heading
            }
            Item { Layout.fillWidth: true }
            TextButton {
                objectName: "manageTasksButton"
                symbol: "arrow_forward"
                text: "管理任务"
                onClicked: AppNavigator.showPage(page, PageTable.syncTasksIndex)
            }
        }

        // The tasks and, at their foot, the settings scroll as one: a second
        // scrolling area within this one would leave room for neither.
        Flickable {
            id: dashboardView
            objectName: "dashboardView"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: width
            contentHeight: flow.height
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: AppScrollBar {}

            // Unfolded, the settings come into view from their header down
            // and stay there while they grow, until the view is moved
            // otherwise (wheel, scroll bar, a control that Tab reaches).
            property bool _followSettings: false
            property real _placedAt: 0
            function _placeSettings() {
                if (!_followSettings)
                    return
                const top = settingsSection.y - 1 // with the divider above it
                const bottom = settingsSection.y + settingsSection.height
                const wanted = Math.min(top, Math.max(contentY, bottom - height))
                _placedAt = Math.max(0, Math.min(wanted, contentHeight - height))
                contentY = _placedAt
            }
            onContentYChanged: if (_followSettings && Math.abs(contentY - _placedAt) > 0.5) _followSettings = false
            onContentHeightChanged: _placeSettings()
            onHeightChanged: _placeSettings()

            ColumnLayout {
                id: flow
                width: dashboardView.width
                // The settings stand at the foot of the page while the tasks
                // leave room.
                height: Math.max(implicitHeight, dashboardView.height)
                spacing: 0

                Item {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    implicitHeight: page.tasks.count === 0 ? emptyState.implicitHeight + 48
                                                           : taskList.implicitHeight + 16

                    EmptyState {
                        id: emptyState
                        objectName: "homeEmptyState"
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

                    TaskStatusList {
                        id: taskList
                        objectName: "taskStatusList"
                        x: 24
                        y: 8
                        width: parent.width - 48
                        visible: page.tasks.count > 0
                        spacing: 8
                        onRunRequested: (taskId, card, configMissing) => page._run(taskId, card, configMissing)
                        onEditRequested: taskId => AppNavigator.toEditTask(page, taskId)
                        onConflictsOpened: AppNavigator.showPage(page, 3)
                        Repeater {
                            model: page.tasks
                            delegate: TaskStatusCard {
                                id: card
                                width: (card.parent as TaskStatusList).width
                                onRunRequested: (card.parent as TaskStatusList).runRequested(taskId, card, configMissing)
                                onEditRequested: (card.parent as TaskStatusList).editRequested(taskId)
                                onConflictsOpened: (card.parent as TaskStatusList).conflictsOpened()
                            }
                        }
                    }
                }

                Divider { Layout.fillWidth: true }

                AppSettingsSection {
                    id: settingsSection
                    objectName: "appSettingsSection"
                    Layout.fillWidth: true
                    onExpandedChanged: {
                        dashboardView._followSettings = expanded
                        dashboardView._placeSettings()
                    }
                    onHeightChanged: dashboardView._placeSettings()
                    onYChanged: dashboardView._placeSettings()
                }
            }
        }
    }
}
