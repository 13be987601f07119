import QtQuick
import QtTest
import KelvaneTest

// What the Qt Quick tests of the program share: the window of the real
// program each test starts (TestSupport.start()), its items found by their
// objectName, and the moves a person makes in its pages and editors. Tests
// wait for what they need to see, never for a fixed time, unless they prove
// that something does not happen within one.
TestCase {
    property var window: null

    function item(name) {
        return findChild(window.contentItem, name)
    }

    // Starts the program and waits until the item named is there.
    function startProgram(shownItem) {
        window = TestSupport.start()
        verify(window)
        tryVerify(() => item(shownItem) !== null, 5000)
        return window
    }
    // Ends the program and forgets what it stored, for the next test.
    function stopProgram() {
        TestSupport.stop()
        TestSupport.clearPreferences()
        window = null
    }

    // Shows the page of the side navigation's item, faded in.
    function show(index, screen) {
        mouseClick(item("navItem" + index))
        tryVerify(() => item(screen).visible)
        tryCompare(item("pageHolder"), "opacity", 1)
    }

    // The card of this name among those the list has made (a list view's,
    // or a column's of a scrolling page).
    function cardIn(listName, cardName, name) {
        const list = item(listName)
        // A column places a card just made at its next layout.
        if (!list.contentItem)
            verify(waitForItemPolished(list), "laid out: " + listName)
        const children = (list.contentItem || list).children
        for (let i = 0; i < children.length; ++i)
            if (children[i].objectName === cardName && children[i].name === name)
                return children[i]
        return null
    }

    // Waits until the item and all within it are laid out.
    function laidOut(root) {
        verify(waitForItemPolished(root), "laid out: " + root)
        for (let i = 0; i < root.children.length; ++i)
            laidOut(root.children[i])
    }
    // Waits until the navigation stack has ended its transition and the
    // page on top has handled what it queued as it came (an editor loads
    // its form so) and is laid out.
    function stackSettled() {
        const stack = item("navigationStack")
        tryCompare(stack, "busy", false)
        wait(0) // handles the events already queued: no pause
        laidOut(stack.currentItem)
    }
    // Opens an editor over the page as the pages do, through the program's
    // own view. The navigator is not called from here: its promise and the
    // closure it connects to the stack would belong to this test's engine
    // while the stack belongs to the program's, and Qt 6.4's collector
    // crashes later on such a connection once the editor has closed.
    function openTaskEditor(taskId) {
        window.app.openEditor("taskEditor", taskId || "")
    }
    function openAccountEditor(accountId) {
        window.app.openEditor("accountEditor", accountId || "")
    }
    // Waits until the editor just opened over the page is ready for input.
    function editorOpened() {
        tryCompare(item("navigationStack"), "depth", 2)
        stackSettled()
    }
    // A control of the editor on top of the navigation stack.
    function inEditor(name) {
        return findChild(item("navigationStack").currentItem, name)
    }
    // Scrolls the editor's form so that the control is in view, as a person
    // would, once the form is laid out.
    function reveal(control) {
        const flick = inEditor("editorScroll").contentItem
        laidOut(flick)
        wait(0) // handles what the layout queued: a card just added takes the keyboard
        const at = control.mapToItem(flick.contentItem, 0, 0)
        flick.contentY = Math.max(0, Math.min(at.y - 80, flick.contentHeight - flick.height))
        const middle = control.mapToItem(flick, control.width / 2, control.height / 2)
        verify(middle.y >= 0 && middle.y <= flick.height, (control.objectName || control) + " in view")
        return control
    }
    // Clicks into the field and types the text, key by key.
    function type(field, text) {
        mouseClick(reveal(field))
        for (const ch of text)
            keyClick(ch === " " ? Qt.Key_Space : ch)
    }

    // The keyboard: Tab and Backtab as a person presses them, and where the
    // focus then is.
    function ring(control) {
        const found = findChild(control, "focusRing")
        verify(found, "a focus ring in " + control)
        return found
    }
    function focused() {
        return window.activeFocusItem
    }
    function ancestor(control, objectName) {
        for (let p = control; p; p = p.parent)
            if (p.objectName === objectName)
                return p
        return null
    }
    // Tab (or Backtab) once and let the window follow the focus. A list
    // makes the cards beyond its edge in the background; as a person would,
    // the next key waits for the card after the focused one.
    function tab(backwards) {
        keyClick(Qt.Key_Tab, backwards ? Qt.ShiftModifier : Qt.NoModifier)
        wait(0) // handles what the key queued: no pause
        const control = focused()
        for (let p = control ? control.parent : null; p; p = p.parent) {
            const view = p.parent && p.parent.parent
            if (!view || view.itemAtIndex === undefined || p.parent !== view.contentItem)
                continue
            const at = view.indexAt(p.x + 1, p.y + 1)
            const next = at + (backwards ? -1 : 1)
            if (at >= 0)
                tryVerify(() => next < 0 || next >= view.count || view.itemAtIndex(next) !== null, 5000,
                          "the list makes entry " + next)
            break
        }
        wait(0) // as above
    }
    function tabTo(control) {
        for (let i = 0; i < 80 && focused() !== control; ++i)
            tab(false)
        compare(focused(), control, "Tab reaches " + control.objectName)
    }
    // Whether the focused control lies wholly within every scrolling area
    // around it and within the window.
    function inSight(control) {
        const inWindow = control.mapToItem(null, 0, 0)
        if (inWindow.x < 0 || inWindow.y < 0 || inWindow.x + control.width > window.width
                || inWindow.y + control.height > window.height)
            return false
        for (let p = control.parent; p; p = p.parent) {
            if (p.flickableDirection === undefined || p.contentItem === undefined)
                continue
            const at = control.mapToItem(p, 0, 0)
            if (at.y < -0.5 || at.y + control.height > p.height + 0.5
                    || at.x < -0.5 || at.x + control.width > p.width + 0.5)
                return false
        }
        return true
    }

    // A control of a dialog: in its content or among its buttons.
    function inDialog(dialog, name) {
        return findChild(dialog.contentItem, name) || findChild(dialog.footer, name)
    }
}
