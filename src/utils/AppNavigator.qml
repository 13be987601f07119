pragma Singleton
import QtQuick

// Opens the two editors over the whole window, above the main shell and its
// side navigation, and shows the window's transient messages. Each operation
// takes the calling page (its place in the window's tree leads to the
// navigation stack) and gives back a promise that settles when the pushed
// page has closed; callers need not wait for it, since the pages beneath
// follow the state holders.
QtObject {
    // The program's root view, for callers whose place in the tree does not
    // lead to it (a pop-up lies outside the page's tree).
    property Item _app: null

    function _register(app) {
        _app = app
    }

    function _appOf(context) {
        for (let item = context; item; item = item.parent) {
            if (item.isKelvaneApp === true)
                return item
        }
        return _app
    }

    function _push(context, file, properties) {
        const stack = _appOf(context).navigationStack
        stack.push(Qt.resolvedUrl("../screens/" + file), properties)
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
        return _push(context, "accounts/AccountEditScreen.qml", { accountId: "" })
    }
    function toEditAccount(context, accountId) {
        return _push(context, "accounts/AccountEditScreen.qml", { accountId: accountId })
    }
    function toNewTask(context) {
        return _push(context, "tasks/SyncTaskEditScreen.qml", { taskId: "" })
    }
    function toEditTask(context, taskId) {
        return _push(context, "tasks/SyncTaskEditScreen.qml", { taskId: taskId })
    }

    // Shows another page of the main shell, as its navigation item would.
    function showPage(context, index) {
        for (let item = context; item; item = item.parent) {
            if (item.isMainShell === true) {
                item._switchTab(index)
                return
            }
        }
    }

    // Shows the accounts page, closing the editors above the main shell
    // first (a task editor left this way keeps what was typed as its draft).
    function toAccounts(context) {
        const stack = _appOf(context).navigationStack
        if (stack.depth > 1)
            stack.pop(null)
        const shell = stack.get(0)
        shell._switchTab(shell.accountsIndex)
    }

    // A pushed page closes itself through this; anything beneath it stays.
    function close(page) {
        const stack = _appOf(page).navigationStack
        if (stack.depth > 1 && stack.currentItem === page)
            stack.pop()
    }

    // The message bar at the bottom of the window: 4 seconds unless
    // durationMs says otherwise; kind true or "error" puts it on red,
    // "success" on green. The bar never covers context when that is the
    // control (or card) that raised the message.
    function showMessage(context, text, kind, durationMs) {
        _appOf(context).showMessage(text, kind, durationMs, context)
    }
}
