import QtQuick
import QtTest
import Kelvane
import KelvaneTest

// A new user's first steps: with no account, the dashboard, the task list
// and the task editor say that an account comes first and lead to the
// accounts page; a task whose account or bucket configuration is gone says
// so on its cards.
ProgramTestCase {
    id: test
    name: "FirstRun"
    when: windowShown

    property var stack: null

    function shell() {
        return item("mainShell")
    }
    function showPage(index) {
        mouseClick(item("navItem" + index))
        tryCompare(shell(), "currentIndex", index)
    }
    // A list view's cards by index; a column's, top to bottom.
    function cards(listName) {
        const list = item(listName)
        const out = []
        if (list.itemAtIndex === undefined) {
            laidOut(list)
            for (let i = 0; i < list.children.length; ++i)
                if (list.children[i].objectName === "taskStatusCard")
                    out.push(list.children[i])
            return out.sort((a, b) => a.y - b.y)
        }
        for (let i = 0; i < list.count; ++i)
            out.push(list.itemAtIndex(i))
        return out
    }
    function reddish(c) {
        return c.r > 0.6 && c.r > c.g * 1.5 && c.r > c.b * 1.5
    }

    function init() {
        startProgram("homeScreen")
        stack = item("navigationStack")
        tryVerify(() => !TestSupport.root.accountProvider.isLoading)
    }
    function cleanup() {
        stopProgram()
    }

    function test_withoutAnAccountThePagesLeadToTheAccounts() {
        for (const [index, pageName, stateName] of [[0, "homeScreen", "homeEmptyState"],
                                                   [2, "syncTasksScreen", "tasksEmptyState"]]) {
            showPage(index)
            const empty = findChild(item(pageName), stateName)
            verify(empty.visible, stateName)
            compare(findChild(empty, "emptyMessage").text, "暂无同步任务，请先添加阿里云账户")
            verify(!findChild(empty, "createFirstTaskButton").visible)
            const button = findChild(empty, "toAccountsButton")
            verify(button.visible)
            compare(button.text, "前往账户管理")
            mouseClick(button)
            tryCompare(shell(), "currentIndex", 1)
            verify(item("accountsScreen").visible)
        }

        // With an account, the first step is a task again.
        const account = TestSupport.addAccount({ name: "新账户" })
        showPage(0)
        const empty = item("homeEmptyState")
        compare(findChild(empty, "emptyMessage").text, "暂无同步任务")
        verify(findChild(empty, "createFirstTaskButton").visible)
        verify(!findChild(empty, "toAccountsButton").visible)
    }

    function test_theEditorSaysAnAccountComesFirst() {
        openTaskEditor()
        tryCompare(stack, "depth", 2)
        tryCompare(stack, "busy", false)
        const editorPage = stack.currentItem
        const notice = findChild(editorPage, "noAccountNotice")
        verify(notice.visible)
        compare(findChild(notice, "noAccountText").text, "同步任务需要一个阿里云账户，请先添加账户及其存储桶")
        const name = findChild(editorPage, "nameField")
        mouseClick(name)
        for (const ch of "first")
            keyClick(ch)

        // Off to the accounts; what was typed waits as the draft.
        mouseClick(findChild(notice, "toAccountsButton"))
        tryCompare(stack, "depth", 1)
        tryCompare(stack, "busy", false)
        tryCompare(shell(), "currentIndex", 1)
        compare(TestSupport.draft("").name, "first")

        // An account without a bucket is no way forward either.
        const account = TestSupport.addAccount({ name: "无桶账户" })
        openTaskEditor()
        tryCompare(stack, "depth", 2)
        tryCompare(stack, "busy", false)
        const again = stack.currentItem
        compare(findChild(again, "nameField").text, "first")
        verify(!findChild(again, "noAccountNotice").visible)
        findChild(again, "syncTaskEditor").chooseAccount(0)
        const bucketNotice = findChild(again, "noAccountNotice")
        verify(bucketNotice.visible)
        compare(findChild(bucketNotice, "noAccountText").text, "所选账户还没有存储桶配置，请先为它添加存储桶")
        TestSupport.addBucketConfig({ accountId: account, name: "桶" })
        tryVerify(() => !bucketNotice.visible)
        verify(findChild(again, "bucketCombo").enabled)
    }

    function test_cardsSayWhenTheirConfigurationIsGone() {
        const ids = TestSupport.addServerAccount()
        TestSupport.addTask({ name: "完好", accountId: ids.accountId, bucketConfigId: ids.bucketConfigId })
        TestSupport.addTask({ name: "无桶", accountId: ids.accountId, bucketConfigId: "gone" })
        TestSupport.addTask({ name: "无账户", accountId: "gone", bucketConfigId: ids.bucketConfigId })
        for (const [index, listName] of [[0, "taskStatusList"], [2, "taskList"]]) {
            showPage(index)
            tryVerify(() => cards(listName).length === 3 && cards(listName).every(c => c !== null))
            const shown = cards(listName).map(c => [c.name, findChild(c, "missingConfigBox").visible])
            compare(shown, [["完好", false], ["无桶", true], ["无账户", true]], listName)
            const box = findChild(cards(listName)[1], "missingConfigBox")
            const text = findChild(box, "errorText")
            compare(text.text, "账户或存储桶配置不存在：请编辑任务，重新选择账户和存储桶")
            verify(reddish(text.color), text.color)
            // Marked as in error, not with the check or the idle ring.
            const marks = cards(listName).map(c => findChild(findChild(c, "statusMark"), "statusSymbol"))
            compare(marks.map(m => m.name.indexOf("error") === 0), [false, true, true], listName)
            verify(reddish(marks[1].color), marks[1].color)
        }
        showPage(0)
        compare(findChild(item("errorCountCard"), "statValue").text, "2")

        // 立即同步 says the same at once, and no run is logged.
        const bar = item("messageBar")
        mouseClick(findChild(cards("taskStatusList")[1], "runButton"))
        tryCompare(bar, "shown", true)
        verify(bar.error)
        compare(bar.text, "账户或存储桶配置不存在：请编辑任务，重新选择账户和存储桶")
        showPage(2)
        mouseClick(findChild(cards("taskList")[2], "runButton"))
        tryCompare(bar, "text", "账户或存储桶配置不存在：请编辑任务，重新选择账户和存储桶")
        compare(TestSupport.root.syncProvider.logs.count, 0)
        verify(!TestSupport.root.syncProvider.hasAnySyncing)

        // A configuration deleted now shows at once, and counts.
        TestSupport.deleteBucketConfig(ids.bucketConfigId)
        tryVerify(() => findChild(cards("taskList")[0], "missingConfigBox").visible)
        showPage(0)
        tryCompare(findChild(item("errorCountCard"), "statValue"), "text", "3")
        // One red box: what such a task failed on last is not shown beside it.
        showPage(2)
        TestSupport.addTask({ name: "旧错", accountId: "gone", bucketConfigId: "gone", status: "error",
                              lastError: "同步失败: HTTP 403" })
        tryVerify(() => cards("taskList").length === 4 && cards("taskList").every(c => c !== null))
        const old = cards("taskList")[3]
        verify(findChild(old, "missingConfigBox").visible)
        verify(!findChild(old, "errorBox").visible)
    }
}
