import QtQuick
import QtTest
import KelvaneTest

// The shell as a person sees it, drawn for real under a virtual display in
// both looks at 1280 x 720; the pictures are kept for a look by eye.
TestCase {
    id: test
    name: "Screenshots"

    function test_shellInBothLooks() {
        const window = TestSupport.start()
        tryVerify(() => findChild(window.contentItem, "mainShell") !== null, 5000)
        compare(window.width, 1280)
        compare(window.height, 720)
        const themeSwitch = findChild(window.contentItem, "themeSwitch")
        tryCompare(findChild(window.contentItem, "pageHolder"), "opacity", 1, 2000)
        wait(200) // a frame on screen

        // A point of the page area, well away from any text.
        compare(TestSupport.screenshot(window, "shell-dark", 1100, 600), "#141414")

        mouseClick(themeSwitch)
        tryCompare(findChild(window.contentItem, "themeLabel"), "text", "浅色模式")
        wait(400)
        const lightBackground = TestSupport.screenshot(window, "shell-light", 1100, 600)
        verify(lightBackground !== "" && lightBackground !== "#141414", lightBackground)

        // The close-action dialog over the shell.
        window.close()
        const dialog = findChild(window.contentItem, "appWithTray").closeActionDialog
        tryCompare(dialog, "opened", true)
        wait(300)
        verify(TestSupport.screenshot(window, "close-dialog-light", 10, 10) !== "")
        TestSupport.stop()
        TestSupport.clearPreferences()
    }
}
