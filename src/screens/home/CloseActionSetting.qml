import QtQuick
import QtQuick.Layouts
import Kelvane

// What a click on the window's close button does: the stored choice, the two
// choices, and the reset that makes the next close ask again. Made anew at
// each unfolding, so it shows what is stored now.
ColumnLayout {
    id: setting
    objectName: "closeActionSetting"

    spacing: 8

    CloseBehaviour {
        id: behaviour
        settings: AppRoot.settingsProvider
    }

    function _choose(action) {
        behaviour.choose(action).then(error => {
            if (error !== "")
                AppNavigator.showMessage(setting, "保存失败: " + error, "error")
        })
    }

    function _reset() {
        behaviour.reset().then(error => {
            if (error !== "")
                AppNavigator.showMessage(setting, "保存失败: " + error, "error")
            else if (setting.visible)
                AppNavigator.showMessage(setting, "已重置，下次关闭时将重新询问", "info", 2000)
        })
    }

    RowLayout {
        spacing: 8
        Symbol {
            name: "close"
            size: 16
            color: Theme.muted
        }
        AppText {
            text: "关闭窗口行为"
            textStyle: "bodyMedium"
            font.weight: Font.DemiBold
        }
        Tag {
            objectName: "notSetTag"
            visible: !behaviour.isSet
            text: "未设置"
            color: Theme.tertiaryContainer
            textColor: Theme.textOnTertiaryContainer
        }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        SettingRadioChip {
            objectName: "minimizeChip"
            label: "最小化到系统托盘"
            symbol: "minimize"
            value: "minimize"
            groupValue: behaviour.closeAction
            onChanged: value => setting._choose(value)
        }
        SettingRadioChip {
            objectName: "exitChip"
            label: "退出程序"
            symbol: "logout"
            value: "exit"
            groupValue: behaviour.closeAction
            onChanged: value => setting._choose(value)
        }
        Item { Layout.fillWidth: true }
        TextButton {
            objectName: "resetButton"
            visible: behaviour.isSet
            compact: true
            symbol: "refresh"
            text: "重置（下次询问）"
            ink: Theme.muted
            onClicked: setting._reset()
        }
    }

    AppText {
        objectName: "closeSummary"
        Layout.fillWidth: true
        text: behaviour.summary
        textStyle: "bodySmall"
        font.italic: true
        color: Theme.muted
        wrapMode: Text.Wrap
    }
}
