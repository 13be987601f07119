import QtQuick
import Kelvane

// The top of the window's content: the program itself, the tray icon with
// its menu around it, the notifications of failed runs, and what a click on
// the window's close button does.
Item {
    id: root
    objectName: "appWithTray"

    readonly property alias host: host
    readonly property alias app: app
    readonly property alias closeActionDialog: closeDialog

    // Main forwards every request to close the window here.
    function onWindowClose() {
        host.onWindowClose()
    }

    function _showCloseActionDialog() {
        if (!closeDialog.opened)
            closeDialog.openFresh()
    }

    // A click on a notification: the logs page of the main shell. An editor
    // open over the window stays, with what was typed in it.
    function _showLogsPage() {
        app.showPage(PageTable.logsIndex)
    }

    WindowHost {
        id: host
        objectName: "windowHost"
        syncProvider: AppRoot.syncProvider
        settings: AppRoot.settingsProvider
        window: root.Window.window
        onQuitRequested: AppRoot.quit()
        onCloseActionDialogRequested: root._showCloseActionDialog()
        onLogsPageRequested: root._showLogsPage()
    }

    KelvaneApp {
        id: app
        anchors.fill: parent
    }

    CloseActionDialog {
        id: closeDialog
        objectName: "closeActionDialog"
        host: host
        onFinished: action => host.onCloseActionChosen(action)
    }

    Component.onCompleted: {
        host.initTray()
        host.initNotifications()
    }
}
