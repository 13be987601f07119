import QtQuick
import QtQuick.Controls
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
        AppContent {}
    }

    Component {
        id: failedContent
        StartupFailurePage {
            errorText: AppRoot.errorText
        }
    }
}
