pragma Singleton
import QtQuick
import QtQuick.Controls.Basic

// Opens the two editors over the whole window, above the main shell and its
// side navigation, and shows the window's transient messages. Each operation
// takes the calling item (a page, a control, a pop-up): its window leads to
// the program's view, so a caller needs no reference to it. Opening an
// editor gives back a promise that settles when the editor has closed;
// callers need not wait for it, since the pages beneath follow the state
// holders. Where each page and editor is, the page table says; the
// program's view (KelvaneApp) reads it.
QtObject {
    function _appOf(context) {
        const window = context ? context.ApplicationWindow.window : null
        return window ? window.app : null
    }

    function _push(context, editor, id) {
        const app = _appOf(context)
        const stack = app.navigationStack
        app.openEditor(editor, id)
        const depth = stack.depth
        return new Promise(resolve => {
            const check = () => {
                if (stack.depth < depth) {
                    stack.depthChanged.disconnect(check)
                    resolve()
                }
            }
            stack.depthChanged.connect(check)
        })
    }

    function toNewAccount(context) {
        return _push(context, "accountEditor", "")
    }
    function toEditAccount(context, accountId) {
        return _push(context, "accountEditor", accountId)
    }
    function toNewTask(context) {
        return _push(context, "taskEditor", "")
    }
    function toEditTask(context, taskId) {
        return _push(context, "taskEditor", taskId)
    }

    // Shows another page of the main shell, as its navigation item would.
    function showPage(context, index) {
        _appOf(context).showPage(index)
    }

    // Shows the accounts page, closing the editors above the main shell
    // first (a task editor left this way keeps what was typed as its draft).
    function toAccounts(context) {
        _appOf(context).showAccounts()
    }

    // A pushed page closes itself through this; anything beneath it stays.
    function close(page) {
        const stack = _appOf(page).navigationStack
        if (stack.depth > 1 && stack.currentItem === page)
            stack.pop()
    }

    // The message bar at the bottom of the window: 4 seconds unless
    // durationMs says otherwise; kind "error" puts it on red, "success" on
    // green, "info" (or nothing) is plain news, the same kinds the editors'
    // messageRequested signals carry. The bar never covers context when that is the
    // control (or card) that raised the message.
    function showMessage(context, text, kind, durationMs) {
        _appOf(context).showMessage(text, kind, durationMs, context)
    }
}
