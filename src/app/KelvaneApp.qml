import QtQuick
import QtQuick.Controls.Basic
import Kelvane

// The root of what the window shows: the background of the look in effect,
// the navigation stack whose first page is the main shell, and the message
// bar at the bottom of the window. Views reach it through their window's
// app property (AppNavigator does so for them).
Item {
    id: app
    objectName: "kelvaneApp"

    readonly property alias navigationStack: stack

    function showMessage(text, isError, durationMs, source) {
        messageBar.show(text, isError, durationMs, source)
    }

    // Another page of the main shell, as its navigation item would show it;
    // an editor open above the shell stays.
    function showPage(index) {
        shell.currentIndex = index
    }

    // The accounts page, with the editors above the main shell closed first
    // (a task editor left this way keeps what was typed as its draft).
    function showAccounts() {
        if (stack.depth > 1)
            stack.pop(null)
        showPage(PageTable.accountsIndex)
    }

    // An editor over the whole window: editor names its line in the page
    // table ("accountEditor", "taskEditor").
    function openEditor(editor, properties) {
        stack.push(PageTable[editor], properties)
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.windowBackground
    }

    StackView {
        id: stack
        objectName: "navigationStack"
        anchors.fill: parent
        initialItem: MainShell {
            id: shell
        }
    }

    MessageBar {
        id: messageBar
    }
}
