import QtQuick
import QtQuick.Layouts
import Kelvane

// One task of the task list: status mark, name, switch, run button and menu;
// what its run is doing; its facts, wrapping as the width requires; its last
// error in three lines.
Card {
    id: card
    objectName: "taskCard"

    required property string taskId
    required property string name
    required property string accountName
    required property string bucketName
    required property string localPath
    required property string remotePath
    required property int syncDirection
    required property int intervalMinutes
    required property bool isEnabled
    required property int status
    required property var lastSyncAt
    required property string lastError
    required property bool configMissing
    required property list<string> conflictCopies
    required property bool isSyncing
    required property string progressText
    required property int progressDone
    required property int progressTotal

    signal runRequested()
    signal toggleRequested()
    signal editRequested()
    signal conflictsOpened()
    signal deleteRequested()

    padding: 16

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            StatusMark {
                objectName: "statusMark"
                // A task that cannot run is marked as in error whatever its last run said.
                status: card.configMissing && card.status !== TaskStatus.Syncing ? TaskStatus.Error : card.status
                spinning: card.isSyncing
            }
            AppText {
                objectName: "taskName"
                Layout.fillWidth: true
                text: card.name
                textStyle: "titleSmall"
                font.weight: Font.DemiBold
                elide: Text.ElideRight
            }
            AppSwitch {
                id: enabledSwitch
                objectName: "enabledSwitch"
                label: "启用 " + card.name
                checked: card.isEnabled
                onToggled: {
                    card.toggleRequested()
                    // The switch shows the stored flag, not its own click.
                    checked = Qt.binding(() => card.isEnabled)
                }
            }
            TonalButton {
                id: runButton
                objectName: "runButton"
                // As wide for "同步中" as for "立即同步": the row keeps still.
                Layout.preferredWidth: Math.ceil(runLabel.advanceWidth) + leftPadding + rightPadding
                TextMetrics {
                    id: runLabel
                    font: runButton.font
                    text: "立即同步"
                }
                compact: true
                enabled: !card.isSyncing
                text: card.isSyncing ? "同步中" : "立即同步"
                onClicked: card.runRequested()
            }
            IconButton {
                objectName: "menuButton"
                implicitWidth: 32
                implicitHeight: 32
                symbol: "more_vert"
                symbolSize: 20
                toolTip: "更多操作"
                onClicked: menu.popup(this, 0, height)
            }
        }

        ProgressLine {
            Layout.fillWidth: true
            text: card.progressText
            done: card.progressDone
            total: card.progressTotal
        }

        Flow {
            objectName: "infoGrid"
            Layout.fillWidth: true
            InfoItem { symbol: "person_outline"; label: "账户"; value: card.accountName }
            InfoItem { symbol: "storage"; label: "存储桶"; value: card.bucketName }
            InfoItem { symbol: "folder"; label: "本地路径"; value: card.localPath }
            InfoItem { symbol: "cloud"; label: "OSS 路径"; value: card.remotePath === "" ? "根目录" : card.remotePath }
            InfoItem { symbol: "swap_horiz"; label: "同步方向"; value: Labels.direction(card.syncDirection) }
            InfoItem { symbol: "schedule"; label: "同步间隔"; value: Labels.interval(card.intervalMinutes) }
            InfoItem {
                objectName: "lastSyncItem"
                visible: !!card.lastSyncAt
                symbol: "access_time"
                label: "上次同步"
                value: Labels.dateTime(card.lastSyncAt, "yyyy-MM-dd HH:mm")
            }
        }

        // Copies its runs made of conflicts, until the logs or the task are
        // opened; pressed, it shows the logs.
        TextButton {
            objectName: "conflictMark"
            Layout.maximumWidth: parent.width
            visible: card.conflictCopies.length > 0
            compact: true
            symbol: "file_copy"
            ink: Theme.orange
            text: card.conflictCopies.length === 0 ? ""
                  : "冲突副本: " + card.conflictCopies[0]
                    + (card.conflictCopies.length > 1 ? " 等 " + card.conflictCopies.length + " 个" : "")
            onClicked: card.conflictsOpened()
        }

        // The task cannot run until its account and bucket are chosen again.
        ErrorBox {
            objectName: "missingConfigBox"
            Layout.fillWidth: true
            visible: card.configMissing
            text: Labels.missingConfig()
            maximumLineCount: 2
        }

        ErrorBox {
            objectName: "errorBox"
            Layout.fillWidth: true
            // One red box: what a task that cannot run failed on last is no
            // longer what stands in its way.
            visible: card.status === TaskStatus.Error && card.lastError !== "" && !card.configMissing
            text: card.lastError
            maximumLineCount: 3
        }
    }

    AppMenu {
        id: menu
        objectName: "taskMenu"
        AppMenuItem {
            objectName: "editTaskItem"
            symbol: "edit"
            text: "编辑任务"
            onTriggered: card.editRequested()
        }
        AppMenuItem {
            objectName: "deleteTaskItem"
            symbol: "delete"
            text: "删除任务"
            tint: Theme.red
            onTriggered: card.deleteRequested()
        }
    }
}
