import QtQuick
import QtQuick.Controls
import QtTest
import KelvaneTest

// The logs page over the real holder in a temporary home, with logs stored
// before the program starts.
ProgramTestCase {
    id: test
    name: "Logs"
    when: windowShown

    property int serial: 0

    function log(fields) {
        return JSON.stringify({
            id: "00000000-0000-4000-8000-" + String(++serial).padStart(12, "0"),
            taskId: fields.taskId || "task-a",
            taskName: fields.taskName || "任务甲",
            timestamp: fields.timestamp || "2026-12-15T09:05:07.000",
            level: fields.level || "success",
            message: fields.message || "同步成功: 上传 1, 下载 0, 跳过 0",
            filesUploaded: fields.up || 0,
            filesDownloaded: fields.down || 0,
            filesSkipped: fields.skipped || 0,
            filesDeleted: 0,
            durationMs: fields.durationMs === undefined ? null : fields.durationMs
        })
    }
    // Starts the program with these logs stored, newest first, and shows the page.
    function startWith(logs) {
        TestSupport.writePreferences(JSON.stringify({ sync_logs: logs }))
        startProgram("logsScreen")
        mouseClick(item("navItem3"))
        tryVerify(() => item("logsScreen").visible)
    }
    function cards() {
        const out = []
        const children = item("logList").contentItem.children
        for (let i = 0; i < children.length; ++i)
            if (children[i].objectName === "logCard")
                out.push(children[i])
        out.sort((a, b) => a.y - b.y)
        return out
    }
    function chip(level) {
        return findChild(item("filterBar"), "levelChip" + level)
    }

    function cleanup() {
        stopProgram()
    }

    function test_noLogs() {
        startWith([])
        verify(!item("clearLogsButton").visible)
        verify(!item("filterBar").visible)
        verify(item("logsEmptyState").visible)
        compare(findChild(item("logsEmptyState"), "emptyMessage").text, "暂无同步日志")
    }

    function test_levelChipsOfOneTask() {
        startWith([log({ level: "error", message: "错误一" }), log({ level: "success" }), log({ level: "success" })])
        verify(item("clearLogsButton").visible)
        verify(item("filterBar").visible)
        for (let level = 0; level < 4; ++level)
            verify(chip(level).visible)
        verify(item("allLevelsChip").selected)
        verify(!item("taskFilter").visible, "one task: no task drop-down")
        tryCompare(item("logList"), "count", 3)

        mouseClick(chip(2)) // 错误
        tryCompare(item("logList"), "count", 1)
        verify(chip(2).selected)
        verify(!item("allLevelsChip").selected)
        mouseClick(chip(2)) // again: every level
        tryCompare(item("logList"), "count", 3)
        verify(item("allLevelsChip").selected)

        mouseClick(chip(1)) // 警告: none has it
        tryVerify(() => item("logsEmptyState").visible)
        compare(findChild(item("logsEmptyState"), "emptyMessage").text, "没有符合条件的日志")
        verify(item("filterBar").visible)
    }

    function test_cardsDurationsBadgesAndWholeMessages() {
        const lines = []
        for (let i = 1; i <= 102; ++i)
            lines.push("第 " + i + " 行")
        startWith([log({ durationMs: 59900, up: 3, skipped: 2, timestamp: "2026-03-05T14:07:09.000" }),
                   log({ durationMs: 60000, skipped: 4 }),
                   log({ level: "error", message: "账户或存储桶配置不存在" }),
                   log({ durationMs: 3725000, level: "error", message: lines.join("\n") })])
        tryVerify(() => cards().length === 4)
        const all = cards()
        compare(findChild(all[0], "logTime").text, "03-05 14:07:09")
        compare(findChild(all[0], "logDuration").text, "59s")
        compare(findChild(all[1], "logDuration").text, "1m0s")
        compare(findChild(all[3], "logDuration").text, "1h2m")
        verify(!findChild(all[2], "logDuration").visible)

        verify(findChild(all[0], "uploadBadge").visible)
        compare(findChild(all[0], "uploadBadge").text, "上传 3")
        verify(!findChild(all[0], "downloadBadge").visible)
        compare(findChild(all[0], "skipBadge").text, "跳过 2")
        verify(findChild(all[1], "skipBadge").visible)
        verify(!findChild(all[1], "uploadBadge").visible, "only skipped files: the skip badge alone")
        verify(!findChild(all[2], "statBadges").visible, "all counts 0: no badge row")

        const message = findChild(all[3], "logMessage")
        compare(message.text.split("\n").length, 102)
        compare(message.lineCount, 102)
        verify(!message.truncated)
    }

    function test_tasksAndClearing() {
        startWith([log({ taskId: "b", taskName: "乙" }), log({ taskId: "a", taskName: "甲新名" }),
                   log({ taskId: "a", taskName: "甲" })])
        const tasks = item("taskFilter")
        verify(tasks.visible)
        compare(tasks.count, 3)
        compare(tasks.textAt(0), "全部任务")
        compare(tasks.textAt(1), "乙")
        compare(tasks.textAt(2), "甲")
        // In line with the chips beside it: as tall, the same size of text.
        const chip = item("allLevelsChip")
        laidOut(item("filterBar"))
        compare(tasks.height, chip.height)
        compare(tasks.contentItem.font.pixelSize, findChild(chip, "chipText").font.pixelSize)
        tasks.activated(2)
        tryCompare(item("logList"), "count", 2)

        mouseClick(item("clearLogsButton"))
        const dialog = findChild(item("logsScreen"), "clearLogsDialog")
        tryCompare(dialog, "opened", true)
        compare(dialog.title, "清空日志")
        compare(dialog.contentItem.text, "确定要清空所有同步日志吗？此操作不可撤销。")
        mouseClick(findChild(dialog.footer, "confirmCancel"))
        tryCompare(dialog, "visible", false)
        compare(TestSupport.root.syncProvider.logs.count, 3)

        mouseClick(item("clearLogsButton"))
        tryCompare(dialog, "opened", true)
        mouseClick(findChild(dialog.footer, "confirmAccept"))
        tryCompare(TestSupport.root.syncProvider.logs, "count", 0)
        verify(!TestSupport.hasPreference("sync_logs"))
        compare(findChild(item("logsEmptyState"), "emptyMessage").text, "暂无同步日志")
        verify(!item("filterBar").visible)
    }

    // A long log scrolls, with a scroll bar to say so; another filter shows
    // its logs from the newest, not from where the old list stood.
    function test_aFilterChangeShowsTheListFromItsTop() {
        const logs = []
        for (let i = 0; i < 60; ++i)
            logs.push(log({ level: i % 2 ? "error" : "success", taskId: i % 3 ? "a" : "b",
                            taskName: i % 3 ? "甲" : "乙" }))
        startWith(logs)
        const list = item("logList")
        const bar = list.ScrollBar.vertical
        verify(bar !== null)
        tryVerify(() => bar.visible)
        for (const change of [() => mouseClick(chip(2)), () => mouseClick(chip(2)),
                              () => item("taskFilter").activated(1)]) {
            list.positionViewAtEnd()
            tryVerify(() => list.contentY > list.originY)
            change()
            tryVerify(() => list.contentY === list.originY - list.topMargin, 2000)
            verify(list.atYBeginning)
        }
    }
}
