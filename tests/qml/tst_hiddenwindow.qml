import QtQuick
import QtTest
import KelvaneTest

// The window closed to the tray lets go of what it draws with, and comes
// back as it was left: the page, an open editor with what was typed in it,
// and a spinner that stood still while nobody could see it.
ProgramTestCase {
    id: test
    name: "HiddenWindow"

    property var host: null

    function init() {
        startProgram("appWithTray")
        host = item("appWithTray").host
        host.trayAvailable = true
    }

    function cleanup() {
        stopProgram()
        host = null
    }

    // The close dialog's "minimize", as with a tray.
    function hideToTray() {
        const before = TestSupport.drawingReleases()
        host.onCloseActionChosen("minimize")
        verify(!window.visible)
        tryVerify(() => TestSupport.drawingReleases() === before + 1, 5000, "the drawing let go")
    }
    function showFromTray() {
        host.onTrayMenuItemClick("show")
        verify(window.visible)
        verify(waitForRendering(window.contentItem, 5000), "drawn again")
    }

    function test_theShownPageAndAnEditorsDraftComeBack() {
        show(2, "syncTasksScreen")
        openTaskEditor()
        editorOpened()
        type(inEditor("nameField"), "half")

        hideToTray()
        showFromTray()
        compare(item("mainShell").currentIndex, 2)
        compare(item("navigationStack").depth, 2)
        compare(inEditor("nameField").text, "half")
        // Twice: what was made again lets go again.
        hideToTray()
        showFromTray()
        stackSettled()
        type(inEditor("nameField"), "way")
        compare(inEditor("nameField").text, "halfway")
    }

    function test_aRunsSpinnerStandsStillWhileHidden() {
        TestSupport.addRunnableTask(2000)
        const card = cardIn("taskStatusList", "taskStatusCard", "测试任务")
        verify(card)
        mouseClick(findChild(card, "runButton"))
        const spinner = findChild(findChild(card, "statusMark"), "statusSpinner")
        const turn = findChild(spinner, "spinnerTurn")
        verify(turn)
        tryCompare(turn, "running", true)

        hideToTray()
        verify(spinner.visible, "still running")
        verify(!turn.running)
        showFromTray()
        verify(spinner.visible, "still running")
        verify(turn.running)
        // The run ends before the program does.
        TestSupport.setServerLatency(0)
        tryCompare(spinner, "visible", false, 15000)
    }
}
