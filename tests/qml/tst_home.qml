import QtQuick
import QtTest
import KelvaneTest

// The dashboard over the real holders in a temporary home, runs against the
// local OSS server: the figures, the task cards and the run-all button.
ProgramTestCase {
    id: test
    name: "Home"

    function statValue(card) {
        return findChild(item(card), "statValue").text
    }
    // The dashboard card of the task with this name.
    function cardOf(name) {
        return cardIn("taskStatusList", "taskStatusCard", name)
    }
    function inCard(card, name) {
        return findChild(card, name)
    }
    function chipTexts(card) {
        const texts = []
        const chips = inCard(card, "infoChips").children
        for (let i = 0; i < chips.length; ++i)
            if (chips[i].visible && chips[i].text !== undefined)
                texts.push(chips[i].text)
        return texts
    }

    function init() {
        startProgram("homeScreen")
    }
    function cleanup() {
        TestSupport.setServerLatency(0)
        tryVerify(() => !TestSupport.root.syncProvider.hasAnySyncing, 10000)
        stopProgram()
    }

    function test_nothingYet() {
        for (const card of ["accountCountCard", "taskCountCard", "enabledCountCard", "errorCountCard"])
            compare(statValue(card), "0", card)
        verify(item("homeEmptyState").visible)
        // No account either: that comes first (the first-run test follows it).
        compare(findChild(item("homeEmptyState"), "emptyMessage").text, "暂无同步任务，请先添加阿里云账户")
        verify(!item("taskStatusList").visible)
        const runAll = item("runAllButton")
        compare(runAll.text, "立即同步全部")
        verify(runAll.enabled)
        mouseClick(runAll) // runs nothing
        compare(TestSupport.root.syncProvider.logs.count, 0)

        TestSupport.addServerAccount()
        compare(findChild(item("homeEmptyState"), "emptyMessage").text, "暂无同步任务")
        mouseClick(item("createFirstTaskButton"))
        const stack = item("navigationStack")
        tryCompare(stack, "depth", 2)
        compare(findChild(stack.currentItem, "pageTitle").text, "新建同步任务")
    }

    function test_figuresAndCards() {
        const ids = TestSupport.addServerAccount()
        const longError = "同步完成（有错误）: 上传 0, 下载 0, 跳过 0\n第一行\n第二行\n第三行\n第四行"
        TestSupport.addTask({ name: "成功", accountId: ids.accountId, bucketConfigId: ids.bucketConfigId,
                              remotePath: "backup/", intervalMinutes: 30, status: "success",
                              lastSyncAt: new Date(2026, 2, 5, 14, 7) })
        TestSupport.addTask({ name: "出错", accountId: ids.accountId, bucketConfigId: ids.bucketConfigId,
                              intervalMinutes: 1440, status: "error", lastSyncAt: new Date(2026, 11, 1, 8, 0),
                              lastError: longError })
        TestSupport.addTask({ name: "停用", accountId: ids.accountId, bucketConfigId: "gone", remotePath: "old/",
                              isEnabled: false })
        TestSupport.addTask({ name: "手动", accountId: ids.accountId, bucketConfigId: ids.bucketConfigId,
                              syncDirection: "bidirectional" })

        compare(statValue("accountCountCard"), "1")
        compare(statValue("taskCountCard"), "4")
        compare(statValue("enabledCountCard"), "3")
        // 出错, and 停用, which cannot run without its bucket.
        compare(statValue("errorCountCard"), "2")
        verify(!item("homeEmptyState").visible)
        tryVerify(() => cardOf("手动") !== null)

        const ok = cardOf("成功")
        verify(!inCard(ok, "disabledTag").visible)
        verify(!inCard(ok, "errorBox").visible)
        compare(inCard(ok, "lastSyncChip").text, "上次: 03-05 14:07")
        compare(inCard(ok, "intervalChip").text, "每 30 分钟")

        const failed = cardOf("出错")
        const box = inCard(failed, "errorBox")
        verify(box.visible)
        compare(box.maximumLineCount, 2)
        verify(findChild(box, "errorText").truncated, "cut after two lines")
        compare(inCard(failed, "intervalChip").text, "每 1440 分钟")

        const off = cardOf("停用")
        verify(inCard(off, "disabledTag").visible)
        const texts = chipTexts(off)
        verify(texts.indexOf("未知存储桶/old/") >= 0, texts)
        verify(!inCard(off, "intervalChip").visible, "a manual-only task has no interval chip")
        verify(!inCard(off, "lastSyncChip").visible, "a task that never ran has no last-run chip")

        const manual = cardOf("手动")
        compare(chipTexts(manual).slice(1), ["test-bucket/", "双向同步"])
        compare(chipTexts(ok).slice(1, 3), ["test-bucket/backup/", "上传（本地→OSS）"])
    }

    function test_aRunShowsOnItsCardAndTheRunAllButton() {
        const runId = TestSupport.addRunnableTask(400)
        const ids = TestSupport.addServerAccount()
        TestSupport.addTask({ name: "其他", accountId: ids.accountId, bucketConfigId: ids.bucketConfigId })
        tryVerify(() => cardOf("其他") !== null)
        const running = cardOf("测试任务")
        const other = cardOf("其他")
        const runAll = item("runAllButton")

        const width = inCard(running, "runButton").width
        mouseClick(inCard(running, "runButton"))
        tryCompare(runAll, "text", "同步中...")
        verify(!runAll.enabled)
        verify(runAll.busy)
        compare(inCard(running, "runButton").text, "同步中")
        compare(inCard(running, "runButton").width, width, "the button keeps its width")
        verify(!inCard(running, "runButton").enabled)
        verify(findChild(inCard(running, "statusMark"), "statusSpinner").visible)
        compare(inCard(other, "runButton").text, "立即同步")
        verify(inCard(other, "runButton").enabled)
        tryVerify(() => inCard(running, "progressText").visible, 2000)

        tryCompare(runAll, "text", "立即同步全部", 10000)
        verify(runAll.enabled)
        compare(inCard(running, "runButton").text, "立即同步")
        verify(!inCard(running, "progressText").visible)
        compare(running.status, 3) // success
    }

    function test_runAllSkipsADisabledTaskItsOwnButtonRunsIt() {
        const onId = TestSupport.addRunnableTask(0)
        const ids = TestSupport.addServerAccount()
        TestSupport.addTask({ name: "停用", accountId: ids.accountId, bucketConfigId: ids.bucketConfigId,
                              isEnabled: false })
        const logs = TestSupport.root.syncProvider.logs
        mouseClick(item("runAllButton"))
        tryCompare(logs, "count", 1, 10000)
        tryVerify(() => item("runAllButton").enabled)
        // Nothing more comes: a run of the disabled task would log by then.
        wait(100)
        compare(logs.count, 1)
        tryVerify(() => cardOf("停用") !== null)
        mouseClick(inCard(cardOf("停用"), "runButton"))
        tryCompare(logs, "count", 2, 10000)
    }

    function test_manageTasksOpensTheTaskList() {
        mouseClick(item("manageTasksButton"))
        tryVerify(() => item("syncTasksScreen").visible)
        verify(item("navItem2").selected)
    }
}
