import QtQuick
import QtTest
import Kelvane
import KelvaneTest

// The program worked from the keyboard alone, over the real holders in a
// temporary home: every kind of control shows a ring while the keyboard
// focus is on it and does on Return and Enter what it does on Space; Tab
// and Backtab never leave the focus out of sight in any page or editor; Esc
// leaves the editors but first closes an open drop-down; drop-down lists
// open with whole entries and cut long ones with an ellipsis.
ProgramTestCase {
    id: test
    name: "Keyboard"
    when: windowShown

    property var stack: null

    function addTasks(count) {
        const ids = TestSupport.addServerAccount()
        for (let i = 0; i < count; ++i)
            TestSupport.addTask({ name: "任务 " + (i + 1), accountId: ids.accountId,
                                  bucketConfigId: ids.bucketConfigId, intervalMinutes: 30,
                                  status: i === 1 ? "error" : "idle", lastError: "HTTP 403 AccessDenied" })
        return ids
    }

    // Tabs forwards through the whole window and back again; the focus is in
    // sight after every step. Returns the names of the controls the focus
    // visited, with the task or bucket number of their card.
    function tabAround(steps) {
        const seen = []
        for (const backwards of [false, true]) {
            for (let i = 0; i < steps; ++i) {
                tab(backwards)
                const control = focused()
                verify(control, "something has the focus")
                const where = () => {
                    for (let p = control.parent; p; p = p.parent)
                        if (p.flickableDirection !== undefined && p.contentItem !== undefined)
                            return " at " + JSON.stringify(control.mapToItem(p, 0, 0)) + " in " + p.objectName + " "
                                + p.width + "x" + p.height + " contentY " + p.contentY + " originY " + p.originY
                                + " contentHeight " + p.contentHeight
                    return ""
                }
                tryVerify(() => inSight(control), 1000,
                          (backwards ? "Backtab" : "Tab") + " " + i + " leaves "
                          + (control.objectName || control) + " out of sight" + where())
                // Named as it is now: a list may drop the entry later.
                const task = ancestor(control, "taskCard") || ancestor(control, "taskStatusCard")
                const bucket = ancestor(control, "bucketConfigCard")
                const name = control.objectName + (task ? " " + task.name : "") + (bucket ? " " + bucket.number : "")
                if (seen.indexOf(name) < 0)
                    seen.push(name)
            }
        }
        return seen
    }

    function init() {
        // Warnings of the views (their files are qrc: or .qml), not the
        // offscreen platform's.
        failOnWarning(/qml|qrc:/i)
        startProgram("mainShell")
        stack = item("navigationStack")
        tryCompare(item("pageHolder"), "opacity", 1)
    }
    function cleanup() {
        window.width = 1280
        window.height = 720
        stopProgram()
    }

    // Each kind of control, made in the program's window after a plain
    // button: Tab reaches it with its ring showing, and each of Return, Enter
    // and Space does what a click does.
    function test_everyControlShowsItsFocusAndAnswersReturn() {
        const counted = "property int clicks: 0; onClicked: clicks++; "
        const kinds = [
            { kind: "filled", qml: "FilledButton { text: \"立即同步全部\"; " + counted + "}", did: c => c.clicks === 1 },
            { kind: "tonal", qml: "TonalButton { text: \"立即同步\"; compact: true; " + counted + "}",
              did: c => c.clicks === 1 },
            { kind: "outlined", qml: "OutlinedButton { text: \"测试连接\"; " + counted + "}", did: c => c.clicks === 1 },
            { kind: "text", qml: "TextButton { text: \"取消\"; " + counted + "}", did: c => c.clicks === 1 },
            { kind: "danger", qml: "FilledButton { text: \"删除\"; danger: true; " + counted + "}",
              did: c => c.clicks === 1 },
            { kind: "icon", qml: "IconButton { symbol: \"edit\"; toolTip: \"编辑\"; " + counted + "}",
              did: c => c.clicks === 1 },
            { kind: "switch", qml: "AppSwitch { label: \"启用任务\"; " + counted + "}",
              did: c => c.checked && c.clicks === 1 },
            { kind: "check box", qml: "AppCheckBox { text: \"记住我的选择，不再询问\"; " + counted + "}",
              did: c => c.checked && c.clicks === 1 },
            { kind: "round selector", qml: "AppRadioButton { text: \"双向同步\"; " + counted + "}",
              did: c => c.checked && c.clicks === 1 },
            { kind: "chip", qml: "Chip { text: \"全部\"; " + counted + "}", did: c => c.checked && c.clicks === 1 },
            { kind: "text field", qml: "AppTextField { label: \"任务名称\" }", did: c => c.activeFocus },
            { kind: "drop-down", qml: "AppComboBox { label: \"自动同步间隔\"; model: [\"仅手动\", \"每 5 分钟\"] }",
              did: c => c.popup.opened }
        ]
        for (const k of kinds) {
            for (const key of [["Return", Qt.Key_Return], ["Enter", Qt.Key_Enter], ["Space", Qt.Key_Space]]) {
                const what = k.kind + " on " + key[0]
                const row = TestSupport.createItem("import QtQuick; import Kelvane; Row { x: 260; y: 200; spacing: 16; "
                                                   + "TextButton { objectName: \"before\"; text: \"之前\" } "
                                                   + k.qml.replace("{", "{ objectName: \"control\"; ") + " }")
                verify(row, what)
                const before = findChild(row, "before")
                const control = findChild(row, "control")
                before.forceActiveFocus(Qt.TabFocusReason)
                verify(ring(before).visible, what)
                verify(!ring(control).visible, what)
                tab(false)
                compare(focused(), control, what)
                verify(ring(control).visible, what + ": the ring shows with the keyboard's focus")
                verify(!ring(before).visible, what)
                keyClick(key[1], key[1] === Qt.Key_Enter ? Qt.KeypadModifier : Qt.NoModifier)
                tryVerify(() => k.did(control), 1000, what + " does what a click does")
                if (control.popup)
                    control.popup.close()
                row.visible = false
            }
        }
    }

    function test_aClickGivesFocusWithoutARing() {
        const button = TestSupport.createItem("import Kelvane; FilledButton { text: \"保存\"; x: 300; y: 300 }")
        mouseClick(button)
        verify(button.activeFocus)
        verify(!ring(button).visible)
        button.visible = false
    }

    // The side navigation and a task card's menu, worked by keys: Return on
    // an item shows its page, Return on the three dots opens the menu,
    // Down reaches its entries with their ring, Return chooses one.
    function test_navigationAndMenuByKeys() {
        addTasks(1)
        tabTo(item("navItem2"))
        verify(ring(item("navItem2")).visible)
        keyClick(Qt.Key_Return)
        tryVerify(() => item("syncTasksScreen").visible)
        compare(item("mainShell").currentIndex, 2)

        tryVerify(() => findChild(item("taskList"), "menuButton") !== null)
        const menuButton = findChild(item("taskList"), "menuButton")
        tabTo(menuButton)
        verify(ring(menuButton).visible)
        keyClick(Qt.Key_Return)
        const menu = findChild(ancestor(menuButton, "taskCard"), "taskMenu")
        tryCompare(menu, "opened", true)
        keyClick(Qt.Key_Down)
        const edit = menu.itemAt(0)
        tryVerify(() => edit.activeFocus)
        verify(ring(edit).visible)
        keyClick(Qt.Key_Down)
        const remove = menu.itemAt(1)
        tryVerify(() => remove.activeFocus)
        verify(ring(remove).visible)
        verify(!ring(edit).visible)

        // The delete dialog opens on its safe button; the Return that opened
        // it does not press that button on its way up. Return on 取消 closes
        // it and deletes nothing.
        keyClick(Qt.Key_Return)
        // A dialog lies outside the page's visual tree: found from its page.
        const dialog = findChild(item("syncTasksScreen"), "deleteTaskDialog")
        tryCompare(dialog, "opened", true)
        const cancel = findChild(dialog.footer, "confirmCancel")
        tryVerify(() => cancel.activeFocus)
        verify(ring(cancel).visible)
        // The Return's release comes after: the dialog stays a while.
        wait(100)
        verify(dialog.opened)
        tab(false)
        const confirm = findChild(dialog.footer, "confirmAccept")
        compare(focused(), confirm, "Tab stays within the dialog")
        verify(ring(confirm).visible)
        tab(false)
        compare(focused(), cancel, "Tab goes round within the dialog")
        keyClick(Qt.Key_Return)
        tryCompare(dialog, "visible", false)
        compare(TestSupport.root.syncProvider.tasks.count, 1)
    }

    // The close dialog's choices by keys: it opens on its OK button, Tab
    // reaches the choices as one stop, on the chosen one, and the arrows
    // choose; then the box, each with its ring; Esc leaves it without a
    // choice.
    function test_closeDialogByKeys() {
        window.close()
        const dialog = item("appWithTray").closeActionDialog
        tryCompare(dialog, "opened", true)
        const ok = findChild(dialog.footer, "okButton")
        tryVerify(() => ok.activeFocus)
        verify(ring(ok).visible)
        const minimize = findChild(dialog.contentItem, "minimizeOption")
        const exit = findChild(dialog.contentItem, "exitOption")
        tabTo(minimize)
        verify(ring(minimize).visible)
        verify(minimize.checked)
        keyClick(Qt.Key_Down)
        compare(focused(), exit)
        verify(ring(exit).visible)
        compare(dialog.selectedAction, "exit")
        verify(exit.checked && !minimize.checked)
        keyClick(Qt.Key_Up)
        compare(dialog.selectedAction, "minimize")
        keyClick(Qt.Key_Right)
        compare(dialog.selectedAction, "exit")
        // One stop: the next Tab leaves the choices.
        const box = findChild(dialog.contentItem, "rememberBox")
        tab(false)
        compare(focused(), box)
        verify(ring(box).visible)
        keyClick(Qt.Key_Enter, Qt.KeypadModifier)
        verify(dialog.remember)
        keyClick(Qt.Key_Escape)
        tryCompare(dialog, "visible", false)
        compare(TestSupport.quitRequests, 0)
        verify(!TestSupport.hasPreference("close_action_set"))
    }

    // An editor opens with the keyboard in its first field, and closing it
    // (保存, or Esc) gives the keyboard back to what opened it, ringed. The
    // direction choices are one Tab stop, on the chosen one; the arrows
    // choose.
    function test_editorsTakeTheKeyboardAndGiveItBack() {
        addTasks(1)
        const card = () => cardIn("taskStatusList", "taskStatusCard", "任务 1")
        tryVerify(() => card() !== null)
        const edit = findChild(card(), "editButton")
        tabTo(edit)
        keyClick(Qt.Key_Return)
        editorOpened()
        tryCompare(test, "focusedName", "nameField")

        const directions = [0, 1, 2].map(i => inEditor("direction" + i))
        tabTo(directions[0])
        verify(directions[0].checked && ring(directions[0]).visible)
        keyClick(Qt.Key_Down)
        compare(focused(), directions[1])
        verify(directions[1].checked && !directions[0].checked && ring(directions[1]).visible)
        keyClick(Qt.Key_Down)
        compare(focused(), directions[2])
        keyClick(Qt.Key_Up)
        compare(focused(), directions[1])
        // One stop: Tab leaves the choices, Backtab comes back to the chosen one.
        tab(false)
        verify(directions.indexOf(focused()) < 0, "Tab leaves the directions")
        tab(true)
        compare(focused(), directions[1])

        tabTo(inEditor("saveButton"))
        keyClick(Qt.Key_Return)
        tryCompare(stack, "depth", 1)
        stackSettled()
        tryVerify(() => focused() === findChild(card(), "editButton"), 2000, "the keyboard back on 编辑")
        verify(ring(focused()).visible)
        compare(TestSupport.storedTask(card().taskId).syncDirection, "download")

        // The account editor too, left with Esc.
        show(1, "accountsScreen")
        const add = findChild(item("accountsScreen"), "newAccountButton")
        tabTo(add)
        keyClick(Qt.Key_Return)
        editorOpened()
        tryCompare(test, "focusedName", "nameField")
        keyClick(Qt.Key_Escape)
        tryCompare(stack, "depth", 1)
        stackSettled()
        tryVerify(() => focused() === add, 2000, "the keyboard back on 新增账户")
        verify(ring(add).visible)

        // Opened from a task's ⋮ menu, the editor gives the keyboard back to
        // the ⋮ button: the menu's entry went with the menu.
        show(2, "syncTasksScreen")
        const menuButton = findChild(item("taskList"), "menuButton")
        tabTo(menuButton)
        keyClick(Qt.Key_Return)
        const menu = findChild(ancestor(menuButton, "taskCard"), "taskMenu")
        tryCompare(menu, "opened", true)
        keyClick(Qt.Key_Down)
        tryVerify(() => menu.itemAt(0).activeFocus)
        keyClick(Qt.Key_Return)
        editorOpened()
        tryCompare(test, "focusedName", "nameField")
        keyClick(Qt.Key_Escape)
        tryCompare(stack, "depth", 1)
        stackSettled()
        tryVerify(() => focused() === menuButton, 2000, "the keyboard back on ⋮")
        verify(ring(menuButton).visible)
    }
    // The focus the keyboard gave keeps its ring when it comes back: from the
    // folder picker to 浏览, to a card's 立即同步 after its run (disabled
    // while it ran, and Tab meanwhile goes on from it), and a bucket card
    // added by keys has its first field ringed. Given by a click, the same
    // controls show none.
    function test_theKeyboardsFocusKeepsItsRing() {
        const runId = TestSupport.addRunnableTask(300)
        const card = () => cardIn("taskStatusList", "taskStatusCard", "测试任务")
        tryVerify(() => card() !== null)
        const run = findChild(card(), "runButton")
        tabTo(run)
        keyClick(Qt.Key_Return)
        tryCompare(run, "enabled", false)
        tryCompare(run, "enabled", true, 10000)
        tryCompare(test, "focusedName", "runButton")
        verify(focused() === run && ring(run).visible, "立即同步 ringed after its run")
        // While it runs, Tab goes on from 立即同步, not from the window's
        // first control.
        tab(false)
        const next = focused()
        tab(true)
        compare(focused(), run)
        keyClick(Qt.Key_Return)
        tryCompare(run, "enabled", false)
        tab(false)
        compare(focused(), next, "Tab goes on from 立即同步 while it cannot be pressed")
        verify(ring(next).visible)
        tryCompare(run, "enabled", true, 10000)

        openTaskEditor(runId)
        editorOpened()
        const browse = inEditor("browseButton")
        for (const byKeys of [true, false]) {
            const how = byKeys ? "by keys" : "by clicks"
            if (byKeys) {
                tabTo(browse)
                keyClick(Qt.Key_Return)
            } else {
                // The focus somewhere else first, as the pointer leaves it.
                mouseClick(reveal(inEditor("nameField")))
                mouseClick(reveal(browse))
            }
            const picker = inEditor("folderPickerDialog")
            tryCompare(picker, "opened", true)
            const cancel = findChild(picker, "pickerCancelButton")
            if (byKeys) {
                tabTo(cancel)
                keyClick(Qt.Key_Return)
            } else {
                mouseClick(cancel)
            }
            tryCompare(picker, "visible", false)
            tryVerify(() => focused() === browse, 2000, "浏览 has the focus again " + how)
            wait(0) // the ring follows the focus in a queued call
            compare(ring(browse).visible, byKeys, "浏览 ringed " + how)
        }
        keyClick(Qt.Key_Escape)
        tryCompare(stack, "depth", 1)
        stackSettled()

        openAccountEditor("")
        editorOpened()
        const add = inEditor("addBucketButton")
        tabTo(add)
        keyClick(Qt.Key_Return)
        tryCompare(test, "focusedName", "configNameField")
        verify(ring(focused()).visible, "the new card's first field ringed after keys")
        mouseClick(reveal(add))
        tryVerify(() => focused().objectName === "configNameField" && ancestor(focused(), "bucketConfigCard").index === 1)
        wait(0)
        verify(!ring(focused()).visible, "no ring after a click")
    }

    readonly property string focusedName: window && window.activeFocusItem ? window.activeFocusItem.objectName : ""

    // Tab and Backtab through each page and editor at the smallest window
    // size: the focus is in sight at every step, and every task card is
    // reached.
    function test_focusStaysInSight_data() {
        return [
            { tag: "dashboard", page: 0, screen: "homeScreen", unfold: true },
            { tag: "accounts", page: 1, screen: "accountsScreen" },
            { tag: "task list", page: 2, screen: "syncTasksScreen" },
            { tag: "logs", page: 3, screen: "logsScreen" },
            { tag: "preview", page: 4, screen: "filePreviewScreen" },
            { tag: "account editor", page: 1, screen: "accountsScreen", editor: "account" },
            { tag: "task editor", page: 2, screen: "syncTasksScreen", editor: "task" }
        ]
    }
    function test_focusStaysInSight(data) {
        window.width = 900
        window.height = 600
        const ids = addTasks(8)
        for (let i = 0; i < 5; ++i)
            TestSupport.addAccount({ name: "账户 " + (i + 1), accessKeyId: "LTAI5tAbCdEfGhIjKlMn" })
        for (let i = 0; i < 4; ++i)
            TestSupport.addBucketConfig({ accountId: ids.accountId, name: "桶 " + (i + 1),
                                          bucketName: "bucket-" + (i + 1), region: "cn-hangzhou" })
        show(data.page, data.screen)
        if (data.unfold) {
            mouseClick(findChild(item("homeScreen"), "settingsHeader"))
            // Tabbing while the section still unfolds would shrink the list
            // under a card just brought into view.
            const section = item("appSettingsSection")
            tryVerify(() => section.implicitHeight === section.naturalHeight)
        }
        if (data.editor === "account") {
            openAccountEditor(ids.accountId)
            tryCompare(stack, "depth", 2)
            stackSettled()
            tryVerify(() => findChild(stack.currentItem, "accountEditor").entries.count === 5)
        } else if (data.editor === "task") {
            openTaskEditor()
            tryCompare(stack, "depth", 2)
            stackSettled()
        }
        const seen = tabAround(40)
        if (data.tag === "dashboard" || data.tag === "task list")
            for (let i = 1; i <= 8; ++i)
                verify(seen.indexOf("runButton 任务 " + i) >= 0, "Tab reaches the run button of 任务 " + i + ": " + seen)
        if (data.editor === "account")
            verify(seen.indexOf("testButton 5") >= 0, "Tab reaches the last bucket card")
        if (data.tag === "preview")
            verify(seen.indexOf("previewTaskRow") >= 0 && seen.indexOf("openEntryButton") >= 0 && seen.indexOf("entryRow") >= 0, seen)
    }

    // Esc leaves the account editor as 取消 does, storing nothing; with a
    // drop-down open, Esc first closes only the drop-down. The task editor
    // does the same and keeps what was typed as its draft.
    function test_escapeLeavesTheEditorsAfterClosingADropDown_data() {
        return [
            { tag: "account editor", screen: "accountsScreen", page: 1, open: "accountEditor",
              field: "nameField", combo: "regionCombo" },
            { tag: "task editor", screen: "syncTasksScreen", page: 2, open: "taskEditor",
              field: "nameField", combo: "intervalCombo" }
        ]
    }
    function test_escapeLeavesTheEditorsAfterClosingADropDown(data) {
        show(data.page, data.screen)
        window.app.openEditor(data.open, "")
        tryCompare(stack, "depth", 2)
        stackSettled()
        if (data.open === "accountEditor")
            findChild(stack.currentItem, "accountEditor").addEntry()
        const field = findChild(stack.currentItem, data.field)
        tabTo(field)
        keyClick("a")
        keyClick("b")
        const combo = findChild(stack.currentItem, data.combo)
        tabTo(combo)
        keyClick(Qt.Key_Return)
        tryCompare(combo.popup, "opened", true)
        keyClick(Qt.Key_Escape)
        tryCompare(combo.popup, "visible", false)
        compare(stack.depth, 2, "Esc closed the drop-down alone")
        keyClick(Qt.Key_Escape)
        tryCompare(stack, "depth", 1)
        stackSettled()
        compare(TestSupport.root.accountProvider.accounts.count, 0)
        if (data.open === "taskEditor")
            compare(TestSupport.draft("").name, "ab")
    }

    // The interval list opens with its nine entries whole from the first,
    // also when the field sits at the foot of a small window; the region
    // list shows whole rows, scrolled to the chosen one; the drop-down's
    // Return chooses the highlighted entry.
    function test_dropDownsOpenWithWholeEntries() {
        window.width = 900
        window.height = 600
        const ids = addTasks(1)
        openTaskEditor()
        tryCompare(stack, "depth", 2)
        stackSettled()
        const interval = findChild(stack.currentItem, "intervalCombo")
        tabTo(interval)
        compare(interval.currentIndex, 3)
        keyClick(Qt.Key_Space)
        tryCompare(interval.popup, "opened", true)
        const list = interval.popup.contentItem
        const atTop = interval.popup.contentItem.mapToItem(null, 0, 0)
        verify(atTop.y >= 0 && atTop.y + list.height <= window.height, "the list lies within the window")
        // Opened above the field, it ends above the label on its outline.
        const popupBottom = interval.popup.background.mapToItem(null, 0, interval.popup.height).y
        const fieldTop = interval.mapToItem(null, 0, 0).y
        verify(popupBottom <= fieldTop - 8, "the label stays in sight: " + popupBottom + " against " + fieldTop)
        for (let i = 0; i < 9; ++i) {
            const entry = list.itemAtIndex(i)
            verify(entry, "entry " + i)
            const at = entry.mapToItem(list, 0, 0)
            verify(at.y >= -0.5 && at.y + entry.height <= list.height + 0.5, "entry " + i + " is whole")
        }
        verify(ring(list.itemAtIndex(3)).visible, "the keyboard's entry shows its ring")
        keyClick(Qt.Key_Down)
        keyClick(Qt.Key_Return)
        tryCompare(interval.popup, "visible", false)
        compare(interval.currentIndex, 4)
        keyClick(Qt.Key_Escape)
        tryCompare(stack, "depth", 1)
        stackSettled()

        openAccountEditor(ids.accountId)
        tryCompare(stack, "depth", 2)
        stackSettled()
        const editor = findChild(stack.currentItem, "accountEditor")
        tryCompare(editor.entries, "count", 1)
        editor.chooseRegion(0, 18)
        const region = findChild(stack.currentItem, "regionCombo")
        tabTo(region)
        keyClick(Qt.Key_Return)
        tryCompare(region.popup, "opened", true)
        const regions = region.popup.contentItem
        compare(regions.height % 40, 0)
        verify(regions.height >= 4 * 40)
        compare(Math.round(regions.contentY - regions.originY) % 40, 0, "the top entry is whole")
        const chosen = regions.itemAtIndex(18)
        const at = chosen.mapToItem(regions, 0, 0)
        verify(at.y >= 0 && at.y + chosen.height <= regions.height, "the chosen region is in view")
        keyClick(Qt.Key_Escape)
        tryCompare(region.popup, "visible", false)
    }

    // A long task name in the logs' task filter ends with an ellipsis, in
    // the field and in the list.
    function test_longEntriesEndWithAnEllipsis() {
        const longName = "每天凌晨同步的设计部门共享素材与历史版本归档备份任务"
        const log = (n, taskId, taskName) => JSON.stringify({
            id: "00000000-0000-4000-8000-00000000000" + n, taskId: taskId, taskName: taskName,
            timestamp: "2026-12-15T09:0" + n + ":07.000", level: "success", message: "同步成功",
            filesUploaded: 0, filesDownloaded: 0, filesSkipped: 0, filesDeleted: 0, durationMs: null })
        TestSupport.stop()
        TestSupport.writePreferences(JSON.stringify({ sync_logs: [log(1, "t1", longName), log(2, "t2", "照片")] }))
        window = TestSupport.start()
        tryVerify(() => item("logsScreen") !== null, 5000)
        show(3, "logsScreen")
        const filter = item("taskFilter")
        tryVerify(() => filter.visible)
        filter.currentIndex = 1 // the long one, as chosen
        const shown = filter.contentItem
        compare(shown.text, longName)
        compare(shown.elide, Text.ElideRight)
        verify(shown.truncated, "the chosen name is cut")
        tabTo(filter)
        keyClick(Qt.Key_Return)
        tryCompare(filter.popup, "opened", true)
        const entry = filter.popup.contentItem.itemAtIndex(1)
        compare(entry.text, longName)
        compare(entry.contentItem.elide, Text.ElideRight)
        verify(entry.contentItem.truncated, "the entry is cut with an ellipsis")
        verify(entry.contentItem.width <= filter.popup.contentItem.width)
        keyClick(Qt.Key_Escape)
        tryCompare(filter.popup, "visible", false)
    }
}
