import QtQuick
import QtTest
import KelvaneTest

// The task list over the real holders in a temporary home: the cards' facts,
// the switch, the run button, the menu and the delete confirmation, and the
// error text an action that fails shows.
ProgramTestCase {
    id: test
    name: "Tasks"

    property var ids: null

    function cardOf(name) {
        return cardIn("taskList", "taskCard", name)
    }
    function facts(card) {
        const out = {}
        const items = findChild(card, "infoGrid").children
        for (let i = 0; i < items.length; ++i)
            if (items[i].visible && items[i].label !== undefined)
                out[items[i].label] = items[i].value
        return out
    }
    function showList() {
        mouseClick(item("navItem2"))
        tryVerify(() => item("syncTasksScreen").visible)
    }
    function addTask(fields) {
        fields.accountId = fields.accountId || ids.accountId
        fields.bucketConfigId = fields.bucketConfigId || ids.bucketConfigId
        return TestSupport.addTask(fields)
    }

    function init() {
        startProgram("syncTasksScreen")
        ids = TestSupport.addServerAccount()
        showList()
    }
    function cleanup() {
        TestSupport.setServerLatency(0)
        tryVerify(() => !TestSupport.root.syncProvider.hasAnySyncing, 10000)
        stopProgram()
    }

    function test_emptyListLeadsToANewTask() {
        verify(item("tasksEmptyState").visible)
        compare(findChild(item("tasksEmptyState"), "emptyMessage").text, "暂无同步任务")
        const stack = item("navigationStack")
        for (const button of ["createFirstTaskButton", "newTaskButton"]) {
            mouseClick(findChild(item("syncTasksScreen"), button))
            tryCompare(stack, "depth", 2)
            tryCompare(stack, "busy", false)
            compare(findChild(stack.currentItem, "pageTitle").text, "新建同步任务")
            mouseClick(findChild(stack.currentItem, "cancelButton"))
            tryCompare(stack, "depth", 1)
            tryCompare(stack, "busy", false)
        }
    }

    function test_cardFacts() {
        addTask({ name: "每日", intervalMinutes: 1440, status: "success", remotePath: "backup/2024",
                  lastSyncAt: new Date(2024, 2, 5, 14, 7) })
        addTask({ name: "根", syncDirection: "download" })
        addTask({ name: "孤儿", accountId: "no-such-account", bucketConfigId: "no-such-bucket", status: "error" })
        addTask({ name: "三行", status: "error", lastError: "一\n二\n三\n四\n五" })
        tryVerify(() => cardOf("三行") !== null)

        const daily = facts(cardOf("每日"))
        compare(daily["同步间隔"], "每 1440 分钟")
        compare(daily["OSS 路径"], "backup/2024")
        compare(daily["上次同步"], "2024-03-05 14:07")
        compare(daily["账户"], "测试账户")
        compare(daily["存储桶"], "test-bucket")
        compare(daily["同步方向"], "上传（本地→OSS）")

        const root = facts(cardOf("根"))
        compare(root["OSS 路径"], "根目录")
        compare(root["同步间隔"], "仅手动")
        compare(root["同步方向"], "下载（OSS→本地）")
        verify(root["上次同步"] === undefined, "a task that never ran has no last-run row")

        const orphan = cardOf("孤儿")
        compare(facts(orphan)["账户"], "未知账户")
        compare(facts(orphan)["存储桶"], "未知存储桶")
        verify(!findChild(orphan, "errorBox").visible, "status error without a text: the mark alone")
        compare(findChild(findChild(orphan, "statusMark"), "statusSymbol").name, "error_outline")

        const box = findChild(cardOf("三行"), "errorBox")
        verify(box.visible)
        compare(box.maximumLineCount, 3)
        verify(findChild(box, "errorText").truncated)
        verify(!findChild(cardOf("每日"), "errorBox").visible)
    }

    function test_switchRunAndMenu() {
        const slow = TestSupport.addRunnableTask(300)
        addTask({ name: "另一个" })
        tryVerify(() => cardOf("另一个") !== null)
        const card = cardOf("另一个")

        const toggle = findChild(card, "enabledSwitch")
        verify(toggle.checked)
        mouseClick(toggle)
        tryCompare(card, "isEnabled", false)
        verify(!toggle.checked)
        const stored = TestSupport.storedTask(card.taskId)
        compare(stored.isEnabled, false)

        const running = cardOf("测试任务")
        const width = findChild(running, "runButton").width
        mouseClick(findChild(running, "runButton"))
        tryCompare(findChild(running, "runButton"), "text", "同步中")
        compare(findChild(running, "runButton").width, width, "the button keeps its width")
        verify(!findChild(running, "runButton").enabled)
        verify(findChild(findChild(running, "statusMark"), "statusSpinner").visible)
        compare(findChild(card, "runButton").text, "立即同步")
        verify(findChild(card, "runButton").enabled)
        tryCompare(findChild(running, "runButton"), "text", "立即同步", 10000)
        verify(!findChild(running, "progressText").visible)

        mouseClick(findChild(card, "menuButton"))
        const menu = findChild(card, "taskMenu")
        tryCompare(menu, "opened", true)
        mouseClick(findChild(menu.contentItem, "editTaskItem") || menu.itemAt(0))
        const stack = item("navigationStack")
        tryCompare(stack, "depth", 2)
        compare(findChild(stack.currentItem, "pageTitle").text, "编辑同步任务")
        tryCompare(findChild(stack.currentItem, "nameField"), "text", "另一个")
    }

    function test_deleteAsksFirst() {
        const id = TestSupport.addRunnableTask(0)
        TestSupport.root.syncProvider.run(id)
        tryCompare(TestSupport.root.syncProvider.logs, "count", 1, 10000)
        tryVerify(() => !TestSupport.root.syncProvider.hasAnySyncing, 10000)
        tryVerify(() => cardOf("测试任务") !== null)
        // A dialog lies outside the page's visual tree: found from its page.
        const dialog = findChild(item("syncTasksScreen"), "deleteTaskDialog")
        const openDialog = () => {
            const card = cardOf("测试任务")
            mouseClick(findChild(card, "menuButton"))
            const menu = findChild(card, "taskMenu")
            tryCompare(menu, "opened", true)
            mouseClick(menu.itemAt(1))
            tryCompare(dialog, "opened", true)
        }

        openDialog()
        compare(dialog.title, "删除任务")
        compare(dialog.contentItem.text,
                "确定要删除同步任务「测试任务」吗？\n相关日志也将一并删除。")
        mouseClick(findChild(dialog.footer, "confirmCancel"))
        tryCompare(dialog, "visible", false)
        verify(cardOf("测试任务") !== null)

        openDialog()
        mouseClick(window.contentItem, 5, 5) // beside the dialog
        tryCompare(dialog, "visible", false)
        verify(cardOf("测试任务") !== null)

        openDialog()
        mouseClick(findChild(dialog.footer, "confirmAccept"))
        tryCompare(dialog, "visible", false)
        tryCompare(TestSupport.root.syncProvider.tasks, "count", 0)
        tryCompare(TestSupport.root.syncProvider.logs, "count", 0)
        verify(item("tasksEmptyState").visible)
    }

    // The disk of a folder synced before is gone: the run stops before any
    // file moves, and card, dashboard and log say that alone, with what to do.
    function test_aRunStoppedBeforeAnyTransferSaysOnlyWhy() {
        const id = TestSupport.addRunnableTask(0)
        const sync = TestSupport.root.syncProvider
        sync.run(id)
        tryCompare(sync.logs, "count", 1, 10000)
        tryVerify(() => !sync.hasAnySyncing, 10000)
        verify(TestSupport.removePath(TestSupport.homePath() + "/sync-folder"))

        tryVerify(() => cardOf("测试任务") !== null)
        mouseClick(findChild(cardOf("测试任务"), "runButton"))
        tryCompare(sync.logs, "count", 2, 10000)
        const said = "同步失败: 本地文件夹不存在（请重新连接磁盘，或在任务编辑器中重新选择文件夹）"
        const box = findChild(cardOf("测试任务"), "errorBox")
        tryCompare(box, "text", said)
        verify(box.visible)
        compare(TestSupport.storedTask(id).lastError, said)

        mouseClick(item("navItem0"))
        tryVerify(() => item("homeScreen").visible)
        const home = cardIn("taskStatusList", "taskStatusCard", "测试任务")
        compare(findChild(home, "errorBox").text, said)
        verify(findChild(home, "errorBox").visible)

        mouseClick(item("navItem3"))
        tryVerify(() => item("logsScreen").visible)
        tryCompare(item("logList"), "count", 2)
        const cards = item("logList").contentItem.children
        const messages = []
        for (let i = 0; i < cards.length; ++i)
            if (cards[i].objectName === "logCard")
                messages.push(findChild(cards[i], "logMessage").text)
        verify(messages.indexOf(said) >= 0, JSON.stringify(messages))
        verify(!messages.some(m => m.indexOf("同步完成") >= 0), JSON.stringify(messages))
    }

    // Both sides changed the file since the last two-way run: the run keeps
    // both versions and warns, and the cards show the copy until the task
    // or the logs are opened.
    function test_aSettledConflictWarnsAndIsMarkedUntilSeen() {
        const id = addTask({ name: "双向", syncDirection: "bidirectional", remotePath: "two/" })
        const sync = TestSupport.root.syncProvider
        const folder = TestSupport.storedTask(id).localPath
        const conflictRun = (size, theirs) => {
            const before = sync.logs.count
            verify(TestSupport.writeFile(folder + "/a.txt", size))
            TestSupport.putObject("two/a.txt", theirs)
            tryVerify(() => cardOf("双向") !== null)
            mouseClick(findChild(cardOf("双向"), "runButton"))
            tryCompare(sync.logs, "count", before + 1, 10000)
            tryVerify(() => !sync.hasAnySyncing, 10000)
        }
        sync.run(id)
        tryCompare(sync.logs, "count", 1, 10000)
        tryVerify(() => !sync.hasAnySyncing, 10000)

        conflictRun(10, "theirs")
        const mark = () => findChild(cardOf("双向"), "conflictMark")
        tryVerify(() => mark().visible)
        const copy = /^冲突副本: (a \(冲突副本 \d{8}-\d{6}\)\.txt)$/.exec(mark().text)
        verify(copy, mark().text)
        verify(TestSupport.readFile(folder + "/" + copy[1]) !== "", "the copy is there: " + copy[1])
        compare(cardOf("双向").status, 3) // success: nothing was lost
        // The stored level is the record's own name.
        compare(JSON.parse(TestSupport.preference("sync_logs")[0]).level, "warning")

        // The dashboard shows it too; opening the task is seeing it.
        mouseClick(item("navItem0"))
        tryVerify(() => item("homeScreen").visible)
        const homeMark = () => findChild(cardIn("taskStatusList", "taskStatusCard", "双向"), "conflictMark")
        verify(homeMark().visible)
        compare(homeMark().text, mark().text)
        mouseClick(findChild(cardIn("taskStatusList", "taskStatusCard", "双向"), "editButton"))
        editorOpened()
        mouseClick(inEditor("cancelButton"))
        tryCompare(item("navigationStack"), "depth", 1)
        stackSettled()
        verify(!homeMark().visible)

        // Another conflict; the mark leads to the logs, where 警告 finds it.
        showList()
        conflictRun(12, "theirs again")
        mouseClick(item("navItem0"))
        tryVerify(() => item("homeScreen").visible)
        tryVerify(() => homeMark().visible)
        mouseClick(homeMark())
        tryVerify(() => item("logsScreen").visible)
        mouseClick(item("levelChip1")) // 警告
        tryCompare(item("logList"), "count", 2)
        const cards = item("logList").contentItem.children
        for (let i = 0; i < cards.length; ++i)
            if (cards[i].objectName === "logCard")
                verify(findChild(cards[i], "logMessage").text.indexOf("\n冲突 a.txt: ") > 0)
        verify(!homeMark().visible)
        showList()
        verify(!mark().visible)
    }

    function test_aFailedActionShowsItsError() {
        addTask({ name: "锁住" })
        tryVerify(() => cardOf("锁住") !== null)
        TestSupport.blockPreferenceWrites()
        mouseClick(findChild(cardOf("锁住"), "enabledSwitch"))
        const bar = item("messageBar")
        tryCompare(bar, "shown", true)
        verify(bar.error)
        verify(bar.text.indexOf("操作失败: Cannot create the folder") === 0, bar.text)
    }
}
