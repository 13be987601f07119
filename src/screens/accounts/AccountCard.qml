import QtQuick
import QtQuick.Layouts
import Kelvane

// One account on the accounts page: its name and masked AccessKey ID, the
// edit and delete buttons, and the chips of its bucket configurations.
Card {
    id: card
    objectName: "accountCard"

    required property string accountId
    required property string name
    required property string accessKeyId

    signal editRequested()
    signal deleteRequested()

    padding: 16

    BucketsOfAccount {
        id: buckets
        sourceModel: AppRoot.accountProvider.bucketConfigs
        accountId: card.accountId
    }

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 10

        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            Rectangle {
                Layout.preferredWidth: 40
                Layout.preferredHeight: 40
                radius: 8
                color: Theme.withAlpha(Theme.primary, 0.12)
                Symbol {
                    anchors.centerIn: parent
                    name: "person"
                    size: 20
                    color: Theme.primary
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                AppText {
                    objectName: "accountName"
                    Layout.fillWidth: true
                    text: card.name
                    textStyle: "titleSmall"
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                }
                AppText {
                    objectName: "maskedKey"
                    text: "AccessKey ID: " + AccountLabels.maskKey(card.accessKeyId)
                    textStyle: "bodySmall"
                    color: Theme.muted
                }
            }
            IconButton {
                objectName: "editButton"
                symbol: "edit"
                symbolSize: 18
                toolTip: "编辑"
                onClicked: card.editRequested()
            }
            IconButton {
                objectName: "deleteButton"
                symbol: "delete"
                symbolSize: 18
                iconColor: Theme.red
                toolTip: "删除"
                onClicked: card.deleteRequested()
            }
        }

        Divider {
            Layout.fillWidth: true
            visible: buckets.count > 0
        }
        AppText {
            objectName: "bucketCount"
            visible: buckets.count > 0
            text: "关联存储桶 (" + buckets.count + ")"
            textStyle: "labelMedium"
            color: Theme.muted
        }
        Flow {
            objectName: "bucketChips"
            Layout.fillWidth: true
            visible: buckets.count > 0
            Repeater {
                model: buckets
                BucketChip {
                    required property string bucketName
                    required property string region
                    text: AccountLabels.bucketChip(bucketName, region)
                }
            }
        }
    }
}
