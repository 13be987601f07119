import QtQuick
import QtQuick.Controls.Basic
import Kelvane

// The root of what the window shows: the background of the look in effect,
// the navigation stack whose first page is the main shell, and the message
// bar at the bottom of the window.
Item {
    id: app
    objectName: "kelvaneApp"

    readonly property bool isKelvaneApp: true
    readonly property alias navigationStack: stack

    function showMessage(text, isError, durationMs, source) {
        messageBar.show(text, isError, durationMs, source)
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.windowBackground
    }

    StackView {
        id: stack
        objectName: "navigationStack"
        anchors.fill: parent
        initialItem: MainShell {}
    }

    MessageBar {
        id: messageBar
    }

    Component.onCompleted: AppNavigator._register(app)
}
