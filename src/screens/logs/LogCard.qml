import QtQuick
import QtQuick.Layouts
import Kelvane

// One log: its level, task, time and duration, the whole message, and the
// counts of files moved or skipped.
Card {
    id: card
    objectName: "logCard"

    required property int level
    required property string taskName
    required property var timestamp
    required property var durationMs
    required property string message
    required property int filesUploaded
    required property int filesDownloaded
    required property int filesSkipped

    padding: 14

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Rectangle {
                objectName: "levelTag"
                implicitWidth: levelText.implicitWidth + 12
                implicitHeight: levelText.implicitHeight + 4
                radius: 4
                color: Theme.withAlpha(Theme.levelColor(card.level), 0.12)
                AppText {
                    id: levelText
                    anchors.centerIn: parent
                    text: LogLabels.level(card.level)
                    textStyle: "labelSmall"
                    font.weight: Font.DemiBold
                    color: Theme.levelColor(card.level)
                }
            }
            AppText {
                objectName: "logTaskName"
                Layout.fillWidth: true
                text: card.taskName
                textStyle: "labelMedium"
                font.weight: Font.DemiBold
                elide: Text.ElideRight
            }
            AppText {
                objectName: "logTime"
                text: Labels.dateTime(card.timestamp, "MM-dd HH:mm:ss")
                textStyle: "bodySmall"
                color: Theme.muted
            }
            AppText {
                objectName: "logDuration"
                visible: text !== ""
                text: LogLabels.duration(card.durationMs)
                textStyle: "bodySmall"
                color: Theme.muted
            }
        }

        AppText {
            objectName: "logMessage"
            Layout.fillWidth: true
            text: card.message
            textStyle: "bodySmall"
            wrapMode: Text.Wrap
        }

        Flow {
            objectName: "statBadges"
            Layout.fillWidth: true
            visible: card.filesUploaded > 0 || card.filesDownloaded > 0 || card.filesSkipped > 0
            spacing: 12
            StatBadge {
                objectName: "uploadBadge"
                visible: card.filesUploaded > 0
                symbol: "upload"
                tint: Theme.blue
                text: "上传 " + card.filesUploaded
            }
            StatBadge {
                objectName: "downloadBadge"
                visible: card.filesDownloaded > 0
                symbol: "download"
                tint: Theme.green
                text: "下载 " + card.filesDownloaded
            }
            StatBadge {
                objectName: "skipBadge"
                visible: card.filesSkipped > 0
                symbol: "skip_next"
                tint: Theme.grey
                text: "跳过 " + card.filesSkipped
            }
        }
    }
}
