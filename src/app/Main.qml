import QtQuick
import QtQuick.Controls.Basic
import Kelvane

// The one main window. Its content appears only once every shared object has
// loaded; if loading fails it shows why, and nothing is written.
ApplicationWindow {
    id: window
    objectName: "mainWindow"
    visible: false
    title: "Kelvane"
    width: 1280
    height: 720
    minimumWidth: 900
    minimumHeight: 600
    color: Theme.windowBackground
    font.family: Theme.fontFamily

    // What the window shows once the program has loaded, and the program's
    // view in it: what the pages reach through ApplicationWindow.window.
    readonly property AppWithTray withTray: content.item as AppWithTray
    readonly property KelvaneApp app: withTray ? withTray.app : null

    // A close request never closes by itself: the window host decides, and
    // before the program has loaded there is nothing to keep, so it ends.
    onClosing: close => {
        close.accepted = false
        if (window.withTray)
            window.withTray.onWindowClose()
        else
            AppRoot.quit()
    }

    Loader {
        id: content
        objectName: "contentLoader"
        anchors.fill: parent
        sourceComponent: AppRoot.status === AppRoot.Ready ? readyContent
                       : AppRoot.status === AppRoot.Failed ? failedContent
                       : null
    }

    Component {
        id: readyContent
        AppWithTray {}
    }

    Component {
        id: failedContent
        StartupFailurePage {
            errorText: AppRoot.errorText
        }
    }
}
