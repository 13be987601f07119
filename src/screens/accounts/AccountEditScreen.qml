import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Kelvane

// The account editor, over the whole window: the account and all its bucket
// configurations in one form, stored only on "保存". The form lives in
// AccountEditor; this page lays it out. It closes itself after a save or on
// cancel.
Rectangle {
    id: page
    objectName: "accountEditScreen"

    property string accountId

    color: Theme.windowBackground

    property Item _testButton: null
    property bool _revealNextCard: false
    // Whether 添加存储桶 was pressed by keys: the new card's first field
    // then shows the keyboard's ring.
    property bool _nextCardByKeyboard: false

    // Scrolls the form so that the card shows whole (its top, when it is
    // taller than the view) and puts the keyboard in its first field.
    function _reveal(card) {
        const flick = scroll.contentItem as Flickable // what a ScrollView scrolls
        const at = card.mapToItem(flick.contentItem, 0, 0)
        const room = flick.height
        const top = at.y - 16
        const bottom = at.y + card.height + 16
        const limit = Math.max(0, flick.contentHeight - room)
        if (bottom > flick.contentY + room || top < flick.contentY)
            flick.contentY = Math.max(0, Math.min(limit, card.height + 32 > room ? top : bottom - room))
        card.focusFirstField(page._nextCardByKeyboard ? Qt.TabFocusReason : Qt.OtherFocusReason)
    }

    AccountEditor {
        id: editor
        objectName: "accountEditor"
        accountProvider: AppRoot.accountProvider
        accountId: page.accountId
        onCloseRequested: AppNavigator.close(page)
        // Its messages answer a connection test: the bar leaves the button
        // that started it in view.
        onMessageRequested: (text, kind) => AppNavigator.showMessage(page._testButton || page, text, kind)
    }

    // Come into view, the form takes the keyboard in its first field.
    StackView.onActivated: nameField.forceActiveFocus(Qt.TabFocusReason)

    // Back out as "取消" does, storing nothing.
    Shortcut {
        sequences: Shortcuts.leaveEditor
        enabled: page.StackView.status === StackView.Active
        onActivated: editor.cancel()
    }

    function _save() {
        editor.save().then(error => {
            if (error !== "")
                AppNavigator.showMessage(page, "保存失败: " + error, "error")
        })
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        PageHeader {
            Layout.fillWidth: true
            title: editor.title
            TextButton {
                objectName: "cancelButton"
                text: "取消"
                onClicked: editor.cancel()
            }
            FilledButton {
                objectName: "saveButton"
                text: editor.saving ? "" : "保存"
                busy: editor.saving
                enabled: !editor.saving
                Accessible.name: "保存"
                onClicked: page._save()
            }
        }

        ScrollView {
            id: scroll
            objectName: "editorScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            clip: true
            ScrollBar.vertical: AppScrollBar {
                parent: scroll
                x: scroll.width - width
                y: scroll.topPadding
                height: scroll.availableHeight
            }

            AccountFormColumn {
                form: editor
                width: scroll.availableWidth - 48
                x: 24
                spacing: 0

                Item { Layout.preferredHeight: 4 }

                AppText {
                    Layout.bottomMargin: 8
                    text: "账户信息"
                    textStyle: "titleSmall"
                    font.weight: Font.Bold
                    Accessible.role: Accessible.Heading
                }
                Card {
                    Layout.fillWidth: true
                    padding: 20
                    ColumnLayout {
                        anchors.left: parent.left
                        anchors.right: parent.right
                        spacing: 16
                        AppTextField {
                            id: nameField
                            objectName: "nameField"
                            Layout.fillWidth: true
                            label: "账户名称"
                            hint: "如：我的阿里云账户"
                            leadingSymbol: "label"
                            backdrop: Theme.cardFill
                            errorText: editor.nameError
                            text: editor.name
                            onTextEdited: editor.name = text
                        }
                        AppTextField {
                            objectName: "keyIdField"
                            Layout.fillWidth: true
                            label: "AccessKey ID"
                            hint: "阿里云 AccessKey ID"
                            leadingSymbol: "key"
                            backdrop: Theme.cardFill
                            errorText: editor.accessKeyIdError
                            text: editor.accessKeyId
                            onTextEdited: editor.accessKeyId = text
                        }
                        AppTextField {
                            id: secretField
                            objectName: "secretField"
                            Layout.fillWidth: true
                            label: "AccessKey Secret"
                            hint: "阿里云 AccessKey Secret"
                            leadingSymbol: "lock"
                            backdrop: Theme.cardFill
                            rightPadding: Theme.fieldPadding + 40
                            echoMode: editor.secretShown ? TextInput.Normal : TextInput.Password
                            errorText: editor.accessKeySecretError
                            text: editor.accessKeySecret
                            onTextEdited: editor.accessKeySecret = text
                            IconButton {
                                objectName: "showSecretButton"
                                anchors.right: parent.right
                                anchors.rightMargin: 8
                                y: (56 - height) / 2
                                implicitWidth: 36
                                implicitHeight: 36
                                symbol: editor.secretShown ? "visibility_off" : "visibility"
                                toolTip: editor.secretShown ? "隐藏" : "显示"
                                onClicked: editor.secretShown = !editor.secretShown
                            }
                        }
                    }
                }

                RowLayout {
                    Layout.fillWidth: true
                    Layout.topMargin: 20
                    Layout.bottomMargin: 8
                    AppText {
                        text: "存储桶配置"
                        textStyle: "titleSmall"
                        font.weight: Font.Bold
                        Accessible.role: Accessible.Heading
                    }
                    Item { Layout.fillWidth: true }
                    TextButton {
                        objectName: "addBucketButton"
                        symbol: "add"
                        text: "添加存储桶"
                        onClicked: {
                            page._revealNextCard = true
                            page._nextCardByKeyboard = visualFocus
                            editor.addEntry()
                        }
                    }
                }

                AppText {
                    objectName: "noBucketsText"
                    visible: editor.entries.count === 0
                    text: "暂无存储桶配置，点击右上角添加"
                    textStyle: "bodySmall"
                    color: Theme.muted
                }

                Repeater {
                    objectName: "bucketCards"
                    model: editor.entries
                    // A card the user just added is brought into view once
                    // the form has made room for it.
                    onItemAdded: (index, card) => {
                        if (!page._revealNextCard)
                            return
                        page._revealNextCard = false
                        const reveal = () => {
                            card.yChanged.disconnect(reveal)
                            Qt.callLater(page._reveal, card)
                        }
                        if (card.y > 0)
                            reveal()
                        else
                            card.yChanged.connect(reveal)
                    }
                    BucketConfigCard {
                        Layout.fillWidth: true
                        Layout.bottomMargin: 12
                        form: (parent as AccountFormColumn)?.form ?? null
                        regions: form ? form.regions : []
                        onTestStarted: button => page._testButton = button
                    }
                }

                Item { Layout.preferredHeight: 24 }
            }
        }
    }
}
