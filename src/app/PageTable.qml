pragma Singleton
import QtQuick

// The five pages of the main shell, in the order of the side navigation:
// each page's label, its symbol and where the page is. Adding a page means
// a line here and the page's own folder under screens/.
QtObject {
    readonly property var pages: [
        { label: "控制台", symbol: "dashboard", source: Qt.resolvedUrl("../screens/home/HomeScreen.qml") },
        { label: "账户管理", symbol: "manage_accounts", source: Qt.resolvedUrl("../screens/accounts/AccountsScreen.qml") },
        { label: "同步任务", symbol: "sync", source: Qt.resolvedUrl("../screens/tasks/SyncTasksScreen.qml") },
        { label: "同步日志", symbol: "history", source: Qt.resolvedUrl("../screens/logs/LogsScreen.qml") },
        { label: "文件预览", symbol: "folder_open", source: Qt.resolvedUrl("../screens/preview/FilePreviewScreen.qml") }
    ]
    // The page whose navigation item carries the running mark.
    readonly property int syncTasksIndex: 2
    // Where the way to a first account leads.
    readonly property int accountsIndex: 1
    // The page a notification of a failed run leads to.
    readonly property int logsIndex: 3
}
