import QtQuick
import QtTest
import KelvaneTest

// A click on the window's close button, through the real window, dialog and
// preference file: the first close asks, "确定" without the box stores
// nothing, the box makes the choice stick, "取消" does nothing.
ProgramTestCase {
    id: test
    name: "CloseFlow"

    property var host: null
    property var dialog: null


    function init() {
        startProgram("appWithTray")
        host = item("appWithTray").host
        dialog = item("appWithTray").closeActionDialog
        verify(dialog)
        // The tray is there unless a test says otherwise.
        host.trayAvailable = true
    }

    function cleanup() {
        stopProgram()
        host = null
        dialog = null
    }

    function requestClose() {
        window.close()
    }

    function test_firstCloseAsksAndOkHidesStoringNothing() {
        requestClose()
        tryCompare(dialog, "opened", true)
        verify(window.visible)
        compare(dialog.selectedAction, "minimize")
        verify(inDialog(dialog, "minimizeOption").selected)
        verify(!inDialog(dialog, "exitOption").selected)
        verify(!inDialog(dialog, "rememberBox").checked)
        verify(inDialog(dialog, "closeHint").visible)
        compare(inDialog(dialog, "closeHint").text, "提示：可在\"控制台 → 应用设置\"中随时更改")

        mouseClick(inDialog(dialog, "okButton"))
        tryCompare(dialog, "visible", false)
        verify(!window.visible)
        compare(TestSupport.quitRequests, 0)
        verify(!TestSupport.hasPreference("close_action"))
        verify(!TestSupport.hasPreference("close_action_set"))

        // The same question comes at the next close.
        host.showWindow()
        verify(window.visible)
        requestClose()
        tryCompare(dialog, "opened", true)
    }

    function test_withoutTrayMinimizeGoesToTheTaskBar() {
        host.trayAvailable = false
        requestClose()
        tryCompare(dialog, "opened", true)
        mouseClick(inDialog(dialog, "okButton"))
        tryCompare(window, "visibility", Window.Minimized)
        verify(window.visible)
    }

    function test_rememberedExitQuitsNowAndFromThenOnWithoutAsking() {
        requestClose()
        tryCompare(dialog, "opened", true)
        mouseClick(inDialog(dialog, "rememberBox"))
        verify(inDialog(dialog, "rememberBox").checked)
        verify(!inDialog(dialog, "closeHint").visible)
        mouseClick(inDialog(dialog, "exitOption"))
        verify(inDialog(dialog, "exitOption").selected)
        verify(!inDialog(dialog, "minimizeOption").selected)
        mouseClick(inDialog(dialog, "okButton"))
        tryCompare(TestSupport, "quitRequests", 1)
        compare(TestSupport.preference("close_action"), "exit")
        compare(TestSupport.preference("close_action_set"), true)
        tryCompare(dialog, "visible", false)

        host.showWindow()
        requestClose()
        compare(TestSupport.quitRequests, 2)
        verify(!dialog.opened)
    }

    function test_cancelStoresNothingEvenWithTheBoxTicked() {
        requestClose()
        tryCompare(dialog, "opened", true)
        mouseClick(inDialog(dialog, "rememberBox"))
        mouseClick(inDialog(dialog, "exitOption"))
        mouseClick(inDialog(dialog, "cancelButton"))
        tryCompare(dialog, "visible", false)
        verify(window.visible)
        compare(TestSupport.quitRequests, 0)
        verify(!TestSupport.hasPreference("close_action"))
        verify(!TestSupport.hasPreference("close_action_set"))

        // Every opening starts afresh.
        requestClose()
        tryCompare(dialog, "opened", true)
        compare(dialog.selectedAction, "minimize")
        verify(!inDialog(dialog, "rememberBox").checked)
    }

    function test_hintFollowsTheBox() {
        requestClose()
        tryCompare(dialog, "opened", true)
        const hint = inDialog(dialog, "closeHint")
        verify(hint.visible)
        mouseClick(inDialog(dialog, "rememberBox"))
        verify(!hint.visible)
        mouseClick(inDialog(dialog, "rememberBox"))
        verify(hint.visible)
    }

    function test_failedStoreKeepsTheDialogAndTheWindow() {
        TestSupport.blockPreferenceWrites()
        requestClose()
        tryCompare(dialog, "opened", true)
        mouseClick(inDialog(dialog, "rememberBox"))
        mouseClick(inDialog(dialog, "okButton"))
        tryVerify(() => inDialog(dialog, "storeError").visible, 2000)
        verify(dialog.opened)
        verify(window.visible)
        compare(TestSupport.quitRequests, 0)
    }

    function test_trayQuitQuitsWhateverIsStored_data() {
        return [
            { tag: "nothing stored", prefs: "{}" },
            { tag: "minimize remembered", prefs: "{\"close_action\": \"minimize\", \"close_action_set\": true}" }
        ]
    }
    function test_trayQuitQuitsWhateverIsStored(data) {
        TestSupport.stop()
        TestSupport.writePreferences(data.prefs)
        init()
        host.onTrayMenuItemClick("quit")
        compare(TestSupport.quitRequests, 1)
        verify(!dialog.opened)
    }

    // A click on a notification of a failed run: the hidden window comes
    // back on the logs page; an editor open over it stays with its input.
    function test_notificationClickShowsTheLogs() {
        mouseClick(item("navItem1"))
        requestClose()
        tryCompare(dialog, "opened", true)
        mouseClick(inDialog(dialog, "okButton"))
        tryVerify(() => !window.visible)

        host.openLogs()
        tryVerify(() => window.visible)
        compare(item("mainShell").currentIndex, 3)
        verify(item("navItem3").selected)
        tryVerify(() => item("logsScreen").visible)

        mouseClick(item("navItem2"))
        const stack = item("navigationStack")
        mouseClick(findChild(item("syncTasksScreen"), "newTaskButton"))
        tryCompare(stack, "busy", false)
        compare(stack.depth, 2)
        host.openLogs()
        compare(stack.depth, 2)
        compare(item("mainShell").currentIndex, 3)
    }
}
