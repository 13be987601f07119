import QtQuick
import QtQuick.Layouts
import Kelvane

// One bucket entry of the account editor: its number, the two names, the
// region with its endpoint, and the connection test.
Card {
    id: card
    objectName: "bucketConfigCard"

    required property int index
    required property int number
    required property string configName
    required property string bucketName
    required property string region
    required property int regionIndex
    required property string endpoint
    required property bool testing
    required property string customDomain
    required property string customDomainError
    // The account editor whose entry this card shows.
    property var form
    property var regions: []

    // The connection test was started from this button.
    signal testStarted(Item button)

    // reason: Qt.TabFocusReason when the keyboard asked for the card, so
    // that the field shows its ring.
    function focusFirstField(reason) {
        configNameField.forceActiveFocus(reason)
    }

    padding: 16

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 14

        RowLayout {
            Layout.fillWidth: true
            AppText {
                objectName: "cardTitle"
                text: "存储桶 " + card.number
                textStyle: "labelLarge"
            }
            Item { Layout.fillWidth: true }
            IconButton {
                objectName: "removeButton"
                implicitWidth: 32
                implicitHeight: 32
                symbol: "delete"
                symbolSize: 18
                iconColor: Theme.red
                toolTip: "删除此存储桶"
                onClicked: card.form.removeEntry(card.index)
            }
        }
        AppTextField {
            id: configNameField
            objectName: "configNameField"
            Layout.fillWidth: true
            label: "配置名称"
            hint: "如：生产环境图片桶"
            leadingSymbol: "label"
            backdrop: Theme.cardFill
            text: card.configName
            onTextEdited: card.form.setEntryName(card.index, text)
        }
        AppTextField {
            objectName: "bucketNameField"
            Layout.fillWidth: true
            label: "Bucket 名称"
            hint: "如：my-bucket"
            leadingSymbol: "storage"
            backdrop: Theme.cardFill
            text: card.bucketName
            onTextEdited: card.form.setEntryBucketName(card.index, text)
        }
        AppComboBox {
            objectName: "regionCombo"
            Layout.fillWidth: true
            label: "地域 (Region)"
            leadingSymbol: "place"
            backdrop: Theme.cardFill
            model: card.regions
            textRole: "label"
            currentIndex: card.regionIndex
            // A stored region this table does not hold still shows itself.
            hint: card.region
            onActivated: row => card.form.chooseRegion(card.index, row)
        }
        AppTextField {
            objectName: "endpointField"
            Layout.fillWidth: true
            label: "Endpoint"
            leadingSymbol: "link"
            backdrop: Theme.cardFill
            readOnly: true
            text: card.endpoint
        }
        AppTextField {
            objectName: "customDomainField"
            Layout.fillWidth: true
            label: "自定义域名（可选）"
            hint: "如：oss.example.com（中国内地新开通用户需绑定）"
            leadingSymbol: "link"
            backdrop: Theme.cardFill
            errorText: card.customDomainError
            text: card.customDomain
            onTextEdited: card.form.setEntryCustomDomain(card.index, text)
        }
        OutlinedButton {
            id: testButton
            objectName: "testButton"
            Layout.fillWidth: true
            symbol: "network_check"
            busy: card.testing
            enabled: !card.testing
            text: card.testing ? "测试中..." : "测试连接"
            onClicked: {
                card.testStarted(testButton)
                card.form.testConnection(card.index)
            }
        }
    }
}
