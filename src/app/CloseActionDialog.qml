import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Kelvane

// Asks what a click on the close button does: hide to the tray or quit, once
// or for good. Every opening starts from "minimize" with the box unticked.
// finished carries the chosen action, or an empty text on cancel.
AppDialog {
    id: dialog

    property WindowHost host
    property string selectedAction: "minimize"
    property bool remember: false
    property bool _storing: false
    property string _storeError

    signal finished(string action)

    function openFresh() {
        selectedAction = "minimize"
        remember = false
        _storeError = ""
        open()
    }

    function _confirm() {
        const action = selectedAction
        if (!remember) {
            _finish(action)
            return
        }
        _storing = true
        host.rememberCloseAction(action).then(error => {
            _storing = false
            if (error) {
                // Nothing is done for this close; the dialog stays.
                _storeError = error
                return
            }
            if (dialog.opened)
                _finish(action)
        })
    }

    function _finish(action) {
        close()
        finished(action)
    }

    title: "关闭窗口"
    titleSymbol: "help"
    closePolicy: Popup.CloseOnEscape
    initialFocus: okButton
    onRejected: finished("")

    contentItem: ColumnLayout {
        spacing: 12
        width: 360

        AppText {
            Layout.preferredWidth: 360
            text: "请选择点击关闭按钮时的行为："
            textStyle: "bodyMedium"
            wrapMode: Text.Wrap
        }

        ActionOption {
            objectName: "minimizeOption"
            Layout.preferredWidth: 360
            value: "minimize"
            selectedValue: dialog.selectedAction
            title: "最小化到系统托盘"
            description: "程序继续在后台运行，可从托盘图标恢复"
            symbol: "minimize"
            onChosen: value => dialog.selectedAction = value
        }

        ActionOption {
            objectName: "exitOption"
            Layout.preferredWidth: 360
            value: "exit"
            selectedValue: dialog.selectedAction
            title: "退出程序"
            description: "完全退出，停止所有同步任务"
            symbol: "logout"
            onChosen: value => dialog.selectedAction = value
        }

        AppCheckBox {
            objectName: "rememberBox"
            Layout.fillWidth: true
            text: "记住我的选择，不再询问"
            textStyle: "bodySmall"
            checked: dialog.remember
            onToggled: {
                dialog.remember = !dialog.remember
                checked = Qt.binding(() => dialog.remember)
            }
        }

        AppText {
            objectName: "closeHint"
            Layout.preferredWidth: 360
            visible: !dialog.remember
            text: "提示：可在\"控制台 → 应用设置\"中随时更改"
            textStyle: "bodySmall"
            font.italic: true
            color: Theme.muted
            wrapMode: Text.Wrap
        }

        AppText {
            objectName: "storeError"
            Layout.preferredWidth: 360
            visible: dialog._storeError !== ""
            text: dialog._storeError
            textStyle: "bodySmall"
            color: Theme.error
            wrapMode: Text.Wrap
        }
    }

    footer: DialogButtons {
        TextButton {
            objectName: "cancelButton"
            text: "取消"
            onClicked: dialog.reject()
        }
        FilledButton {
            id: okButton
            objectName: "okButton"
            text: "确定"
            enabled: !dialog._storing
            onClicked: dialog._confirm()
        }
    }
}
