import QtQuick
import QtQuick.Layouts
import Kelvane

// One task on the dashboard: its status mark, name and buttons, what its run
// is doing, a wrapping row of facts, and its last error in two lines. A task
// counts as running here while its status says so.
Card {
    id: card
    objectName: "taskStatusCard"

    required property string taskId
    required property string name
    required property string localPath
    required property string remotePath
    required property string bucketName
    required property int syncDirection
    required property int intervalMinutes
    required property bool isEnabled
    required property int status
    required property var lastSyncAt
    required property string lastError
    required property bool configMissing
    required property list<string> conflictCopies
    required property string progressText
    required property int progressDone
    required property int progressTotal

    readonly property bool running: status === TaskStatus.Syncing

    signal runRequested()
    signal editRequested()
    signal conflictsOpened()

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
                spinning: card.running
                filled: true
            }
            AppText {
                objectName: "taskName"
                Layout.fillWidth: card.isEnabled
                text: card.name
                textStyle: "titleSmall"
                font.weight: Font.DemiBold
                elide: Text.ElideRight
            }
            Tag {
                objectName: "disabledTag"
                visible: !card.isEnabled
                text: "已禁用"
            }
            Item { Layout.fillWidth: !card.isEnabled }
            IconButton {
                objectName: "editButton"
                implicitWidth: 32
                implicitHeight: 32
                symbol: "edit"
                symbolSize: 18
                toolTip: "编辑"
                onClicked: card.editRequested()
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
                enabled: !card.running
                text: card.running ? "同步中" : "立即同步"
                onClicked: card.runRequested()
            }
        }

        ProgressLine {
            Layout.fillWidth: true
            text: card.progressText
            done: card.progressDone
            total: card.progressTotal
        }

        Flow {
            objectName: "infoChips"
            Layout.fillWidth: true
            InfoChip { symbol: "folder"; text: card.localPath }
            InfoChip { symbol: "cloud"; text: card.bucketName + "/" + card.remotePath }
            InfoChip { symbol: "swap_horiz"; text: Labels.direction(card.syncDirection) }
            InfoChip {
                objectName: "intervalChip"
                visible: card.intervalMinutes > 0
                symbol: "schedule"
                text: Labels.interval(card.intervalMinutes)
            }
            InfoChip {
                objectName: "lastSyncChip"
                visible: !!card.lastSyncAt
                symbol: "access_time"
                text: "上次: " + Labels.dateTime(card.lastSyncAt, "MM-dd HH:mm")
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
            maximumLineCount: 2
        }
    }
}
