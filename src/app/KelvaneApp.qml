import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Kelvane

// The root of what the window shows: the background of the look in effect,
// the navigation stack whose first page is the main shell, and the message
// bar at the bottom of the window. Views reach it through their window's
// app property (AppNavigator does so for them).
Item {
    id: app
    objectName: "kelvaneApp"

    readonly property alias navigationStack: stack

    function showMessage(text, kind, durationMs, source) {
        messageBar.show(text, kind, durationMs, source)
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
    // table ("accountEditor", "taskEditor"), id the record it edits (empty
    // for a new one). The editor's properties are made here, by this view's
    // own engine: an object made by a caller in another engine (the Qt Quick
    // tests run in one of their own) would stay with the stack while that
    // engine's collector frees it.
    function openEditor(editor, id) {
        const focused = app.Window.activeFocusItem
        const control = focused as T.Control
        // A menu's entry goes with its menu: the control that opened the
        // menu (the menu's parent) has the keyboard back.
        const entry = focused as T.MenuItem
        const menuOpener = entry && entry.menu ? entry.menu.parent : null
        // As it has it now: a ring again for the keyboard's focus, none for a
        // click's (the reason changes once the focus leaves).
        app._openers.push({ item: menuOpener || focused,
                            reason: control ? control.focusReason : Qt.OtherFocusReason })
        stack.push(PageTable[editor], editor === "accountEditor" ? { accountId: id } : { taskId: id })
    }

    // The control that had the keyboard when each open editor was opened:
    // it has it again when its editor closes (saved, cancelled or left), so
    // that a keyboard user goes on where they were.
    property var _openers: []
    function _giveFocusBack() {
        let opener = null
        while (app._openers.length >= stack.depth)
            opener = app._openers.pop()
        if (!opener || !opener.item || !opener.item.visible || !opener.item.enabled || stack.busy)
            return
        opener.item.forceActiveFocus(opener.reason)
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.windowBackground
    }

    StackView {
        id: stack
        objectName: "navigationStack"
        anchors.fill: parent
        onBusyChanged: if (!busy && app._openers.length >= depth) app._giveFocusBack()
        initialItem: MainShell {
            id: shell
        }
    }

    MessageBar {
        id: messageBar
    }
}
