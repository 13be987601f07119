import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Dialogs
import QtQuick.Layouts
import Kelvane

// The task editor, over the whole window: a new task when taskId is empty,
// else the task with that id. The form lives in SyncTaskEditor; this page
// lays it out. It closes itself after a save or on cancel; left any other
// way, what was typed stays as a draft for the next time.
Rectangle {
    id: page
    objectName: "syncTaskEditScreen"

    property string taskId

    color: Theme.windowBackground

    // A direction's choice: it shows and changes the direction of the form it
    // is given.
    component Direction: DirectionOption {
        required property var option
        required property SyncTaskEditor form
        objectName: "direction" + option.value
        Layout.fillWidth: true
        text: option.title
        description: option.description
        checked: form.direction === option.value
        onToggled: form.direction = option.value
    }

    SyncTaskEditor {
        id: editor
        objectName: "syncTaskEditor"
        syncProvider: AppRoot.syncProvider
        accountProvider: AppRoot.accountProvider
        taskId: page.taskId
        onCloseRequested: AppNavigator.close(page)
        onMessageRequested: (text, kind) => AppNavigator.showMessage(page, text, kind)
    }

    // Come into view, the form takes the keyboard in its first field.
    StackView.onActivated: nameField.forceActiveFocus(Qt.TabFocusReason)

    // Back out without saving or dropping anything: what was typed stays as
    // the draft, as when the page goes away any other way.
    Shortcut {
        sequences: Shortcuts.leaveEditor
        enabled: page.StackView.status === StackView.Active
        onActivated: AppNavigator.close(page)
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

            ColumnLayout {
                width: scroll.availableWidth - 48
                x: 24
                spacing: 20

                Item { Layout.preferredHeight: 4 }

                // Without an account, or with an account that has no bucket,
                // no task can be saved: say so first, and lead to where they
                // are added. What was typed stays as the draft.
                Rectangle {
                    id: notice
                    objectName: "noAccountNotice"
                    readonly property bool noAccount: editor.accountOptions.length === 0
                    readonly property bool noBucket: editor.accountIndex >= 0 && editor.bucketOptions.length === 0
                    Layout.fillWidth: true
                    visible: !AppRoot.accountProvider.isLoading && (noAccount || noBucket)
                    implicitHeight: noticeRow.implicitHeight + 24
                    radius: Theme.cardRadius
                    color: Theme.withAlpha(Theme.primary, 0.08)
                    border.width: 1
                    border.color: Theme.withAlpha(Theme.primary, 0.4)
                    RowLayout {
                        id: noticeRow
                        anchors.fill: parent
                        anchors.leftMargin: 16
                        anchors.rightMargin: 8
                        spacing: 12
                        Symbol {
                            name: "info"
                            size: 20
                            color: Theme.primary
                        }
                        AppText {
                            objectName: "noAccountText"
                            Layout.fillWidth: true
                            text: notice.noAccount ? "同步任务需要一个阿里云账户，请先添加账户及其存储桶"
                                                   : "所选账户还没有存储桶配置，请先为它添加存储桶"
                            wrapMode: Text.Wrap
                        }
                        TextButton {
                            objectName: "toAccountsButton"
                            symbol: "manage_accounts"
                            text: "前往账户管理"
                            onClicked: AppNavigator.toAccounts(page)
                        }
                    }
                }

                SectionCard {
                    Layout.fillWidth: true
                    title: "基本信息"

                    AppTextField {
                        id: nameField
                        objectName: "nameField"
                        Layout.fillWidth: true
                        label: "任务名称"
                        hint: "如：文档备份"
                        leadingSymbol: "label"
                        backdrop: Theme.cardFill
                        errorText: editor.nameError
                        text: editor.name
                        onTextEdited: editor.name = text
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        AppText { text: "启用任务" }
                        Item { Layout.fillWidth: true }
                        AppSwitch {
                            objectName: "enabledSwitch"
                            label: "启用任务"
                            checked: editor.taskEnabled
                            onToggled: {
                                editor.taskEnabled = checked
                                checked = Qt.binding(() => editor.taskEnabled)
                            }
                        }
                    }
                }

                SectionCard {
                    Layout.fillWidth: true
                    title: "OSS 配置"

                    AppComboBox {
                        objectName: "accountCombo"
                        Layout.fillWidth: true
                        label: "选择账户"
                        leadingSymbol: "person"
                        hint: "请选择账户"
                        backdrop: Theme.cardFill
                        errorText: editor.accountError
                        model: AppRoot.accountProvider.accounts
                        textRole: "name"
                        valueRole: "accountId"
                        // Found again as accounts come and go.
                        currentIndex: count > 0 ? indexOfValue(editor.accountId) : -1
                        onActivated: editor.chooseAccountId(currentValue)
                    }
                    AppComboBox {
                        objectName: "bucketCombo"
                        Layout.fillWidth: true
                        label: "选择存储桶"
                        leadingSymbol: "storage"
                        hint: editor.bucketHint
                        backdrop: Theme.cardFill
                        errorText: editor.bucketError
                        enabled: count > 0
                        model: BucketsOfAccount {
                            sourceModel: AppRoot.accountProvider.bucketConfigs
                            accountId: editor.accountId
                        }
                        textRole: "choiceText"
                        valueRole: "configId"
                        // Found again as buckets come and go.
                        currentIndex: count > 0 ? indexOfValue(editor.bucketConfigId) : -1
                        onActivated: editor.chooseBucketId(currentValue)
                    }
                    AppTextField {
                        objectName: "remotePathField"
                        Layout.fillWidth: true
                        label: "OSS 路径前缀（可选）"
                        hint: "如：backup/docs/（留空则为根目录）"
                        leadingSymbol: "cloud"
                        backdrop: Theme.cardFill
                        text: editor.remotePath
                        onTextEdited: editor.remotePath = text
                    }
                }

                SectionCard {
                    Layout.fillWidth: true
                    title: "本地路径"

                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 12
                        AppTextField {
                            objectName: "localPathField"
                            Layout.fillWidth: true
                            Layout.alignment: Qt.AlignTop
                            label: "本地同步文件夹"
                            hint: "点击右侧按钮选择文件夹"
                            leadingSymbol: "folder"
                            backdrop: Theme.cardFill
                            readOnly: true
                            errorText: editor.localPathError
                            text: editor.localPath
                        }
                        OutlinedButton {
                            objectName: "browseButton"
                            Layout.alignment: Qt.AlignTop
                            Layout.topMargin: 8
                            symbol: "folder_open"
                            text: "浏览"
                            busy: picker.busy
                            enabled: !picker.busy
                            onClicked: picker.open(editor.localPath, page.Window.window)
                        }
                    }
                }

                SectionCard {
                    Layout.fillWidth: true
                    title: "同步设置"

                    AppText { text: "同步方向" }
                    ButtonGroup { id: directions }
                    // One a direction the editor offers, in its order.
                    Direction { option: editor.directionOptions[0]; form: editor; ButtonGroup.group: directions }
                    Direction { option: editor.directionOptions[1]; form: editor; ButtonGroup.group: directions }
                    Direction { option: editor.directionOptions[2]; form: editor; ButtonGroup.group: directions }
                    Divider { Layout.fillWidth: true }
                    AppComboBox {
                        objectName: "intervalCombo"
                        Layout.fillWidth: true
                        label: "自动同步间隔"
                        leadingSymbol: "schedule"
                        backdrop: Theme.cardFill
                        model: editor.intervalOptions
                        textRole: "text"
                        valueRole: "value"
                        currentIndex: indexOfValue(editor.intervalMinutes)
                        onActivated: editor.intervalMinutes = currentValue
                    }
                    Divider { Layout.fillWidth: true }
                    AppTextArea {
                        objectName: "excludePatternsField"
                        Layout.fillWidth: true
                        Layout.topMargin: 8
                        label: "排除规则"
                        helpText: "每行一条规则，例如 *.tmp；以 / 结尾只匹配文件夹，以 ! 开头表示重新包含"
                        backdrop: Theme.cardFill
                        text: editor.excludePatterns
                        onTextChanged: editor.excludePatterns = text
                    }
                }

                Item { Layout.preferredHeight: 16 }
            }
        }
    }

    // "浏览": the desktop's own folder dialog where it has one, else ours.
    FolderPicker {
        id: picker
        objectName: "folderPicker"
        title: "选择本地同步文件夹"
        onOwnPickerNeeded: start => ownPicker.openAt(start)
        onPlatformDialogNeeded: start => {
            platformDialog.active = true
            platformDialog.item.title = picker.title
            platformDialog.item.currentFolder = start
            platformDialog.item.open()
        }
        onChosen: path => editor.chooseFolderPath(path)
    }
    FolderPickerDialog {
        id: ownPicker
        onFolderChosen: path => editor.chooseFolderPath(path)
    }
    // Made only where the platform has a native dialog: elsewhere Qt Quick
    // would fall back to a picker of its own, in English.
    Loader {
        id: platformDialog
        active: false
        sourceComponent: FolderDialog {
            objectName: "platformFolderDialog"
        }
        onLoaded: {
            const dialog = item as FolderDialog
            dialog.accepted.connect(() => editor.chooseFolder(dialog.selectedFolder))
        }
    }
}
