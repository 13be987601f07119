import QtQuick
import QtQuick.Layouts
import Kelvane

// How the program fits the desktop: whether it starts at log-in, whether a
// failed run raises a desktop notification, and whether requests follow the
// system's proxy. Made anew at each unfolding, so each switch shows what
// holds now; the start at log-in is read from the autostart entry itself.
ColumnLayout {
    id: setting
    objectName: "desktopBehaviourSetting"

    spacing: 12

    DesktopBehaviour {
        id: behaviour
        settings: AppRoot.settingsProvider
    }

    function _apply(task) {
        task.then(error => {
            if (error !== "")
                AppNavigator.showMessage(setting, "保存失败: " + error, "error")
        })
    }

    component SwitchRow: RowLayout {
        id: row

        property string symbol
        property string label
        property string description
        property bool value
        property alias switchName: toggle.objectName

        signal toggledTo(bool value)

        Layout.fillWidth: true
        spacing: 8

        Symbol {
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 2
            name: row.symbol
            size: 16
            color: Theme.muted
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            AppText {
                id: title
                text: row.label
                textStyle: "bodyMedium"
                font.weight: Font.DemiBold
            }
            AppText {
                Layout.fillWidth: true
                text: row.description
                textStyle: "bodySmall"
                color: Theme.muted
                wrapMode: Text.Wrap
            }
        }
        AppSwitch {
            id: toggle
            // On the title's line, not the description's.
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: Math.round((title.height - height) / 2)
            label: row.label
            checked: row.value
            onToggled: {
                row.toggledTo(checked)
                // The switch shows what holds, not its own click.
                checked = Qt.binding(() => row.value)
            }
        }
    }

    SwitchRow {
        switchName: "startAtLoginSwitch"
        symbol: "power_settings_new"
        label: "开机时自动启动"
        description: "登录系统后在托盘中启动，定时同步照常进行"
        value: behaviour.startAtLogin
        onToggledTo: value => setting._apply(behaviour.setStartAtLogin(value))
    }

    SwitchRow {
        switchName: "notifyOnFailureSwitch"
        symbol: "notifications"
        label: "同步失败时通知"
        description: "同步出错时显示桌面通知，点击通知查看同步日志"
        value: behaviour.notifyOnFailure
        onToggledTo: value => setting._apply(behaviour.setNotifyOnFailure(value))
    }

    SwitchRow {
        switchName: "useSystemProxySwitch"
        symbol: "lan"
        label: "使用系统代理"
        description: "按系统的代理设置连接 OSS；关闭后直接连接"
        value: behaviour.useSystemProxy
        onToggledTo: value => setting._apply(behaviour.setUseSystemProxy(value))
    }
}
