pragma Singleton
import QtQuick

// Where every page of the window is: the five pages of the main shell, in
// the order of the side navigation (each with its label and symbol), and
// the two editors opened over the whole window. Adding a page means its own
// folder under screens/ and one line here; nothing else names its file.
QtObject {
    readonly property var pages: [
        { label: "控制台", symbol: "dashboard", source: Qt.resolvedUrl("../screens/home/HomeScreen.qml") },
        { label: "账户管理", symbol: "manage_accounts", source: Qt.resolvedUrl("../screens/accounts/AccountsScreen.qml") },
        { label: "同步任务", symbol: "sync", source: Qt.resolvedUrl("../screens/tasks/SyncTasksScreen.qml") },
        { label: "同步日志", symbol: "history", source: Qt.resolvedUrl("../screens/logs/LogsScreen.qml") },
        { label: "文件预览", symbol: "folder_open", source: Qt.resolvedUrl("../screens/preview/FilePreviewScreen.qml") }
    ]
    readonly property url accountEditor: Qt.resolvedUrl("../screens/accounts/AccountEditScreen.qml")
    readonly property url taskEditor: Qt.resolvedUrl("../screens/tasks/SyncTaskEditScreen.qml")
    // The page whose navigation item carries the running mark.
    readonly property int syncTasksIndex: 2
    // Where the way to a first account leads.
    readonly property int accountsIndex: 1
    // The page a notification of a failed run leads to.
    readonly property int logsIndex: 3
}
