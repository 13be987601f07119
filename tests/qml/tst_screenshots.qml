import QtQuick
import QtTest
import Kelvane
import KelvaneTest

// The shell as a person sees it, drawn for real under a virtual display in
// both looks at 1280 x 720; the pictures are kept for a look by eye and
// for comparing two versions pixel by pixel (see CMakeLists.txt).
ProgramTestCase {
    id: test
    name: "Screenshots"

    // Switches to the look named. The look cross-fades in 200 ms and the
    // controls' own colour fades follow it for 150 ms more; none of that can
    // be read from this test's engine, so the pictures wait that time.
    function setLook(look) {
        const label = look === "dark" ? "深色模式" : "浅色模式"
        if (item("themeLabel").text !== label) {
            mouseClick(item("themeSwitch"))
            tryCompare(item("themeLabel"), "text", label)
            wait(400)
        }
    }
    // Resizes the window and waits until its content has the new size: the
    // display applies a resize later.
    function resize(width, height) {
        window.width = width
        window.height = height
        tryVerify(() => window.contentItem.width === width && window.contentItem.height === height)
    }
    function shot(name) {
        verify(TestSupport.screenshot(window, name, 10, 10) !== "", name)
    }

    function test_shellInBothLooks() {
        startProgram("mainShell")
        compare(window.width, 1280)
        compare(window.height, 720)
        const themeSwitch = item("themeSwitch")
        tryCompare(item("pageHolder"), "opacity", 1, 2000)

        // A point of the page area, well away from any text.
        compare(TestSupport.screenshot(window, "shell-dark", 1100, 600), "#141414")

        mouseClick(themeSwitch)
        tryCompare(item("themeLabel"), "text", "浅色模式")
        wait(400) // the look's fades, as in setLook()
        const lightBackground = TestSupport.screenshot(window, "shell-light", 1100, 600)
        verify(lightBackground !== "" && lightBackground !== "#141414", lightBackground)

        // The close-action dialog over the shell.
        window.close()
        const dialog = item("appWithTray").closeActionDialog
        tryCompare(dialog, "opened", true)
        verify(TestSupport.screenshot(window, "close-dialog-light", 10, 10) !== "")
        stopProgram()
    }

    // The dashboard with a task in every status, the task list and the
    // editor, in both looks, at the first size and at the smallest one.
    function test_taskPagesInBothLooksAndSizes() {
        startProgram("mainShell")
        const ids = TestSupport.addServerAccount()
        const task = fields => {
            fields.accountId = ids.accountId
            fields.bucketConfigId = fields.bucketConfigId || ids.bucketConfigId
            return TestSupport.addTask(fields)
        }
        task({ name: "文档备份", remotePath: "backup/docs/", intervalMinutes: 30, status: "success",
               lastSyncAt: new Date(2026, 11, 14, 9, 5) })
        task({ name: "照片同步", syncDirection: "bidirectional", intervalMinutes: 1440, status: "error",
               lastSyncAt: new Date(2026, 11, 15, 7, 41),
               lastError: "同步完成（有错误）: 上传 3, 下载 0, 跳过 12\n上传失败 2026/IMG_0001.jpg: HTTP 403 AccessDenied: You have no right to access this object.\n上传失败 2026/IMG_0002.jpg: HTTP 403 AccessDenied\n上传失败 2026/IMG_0003.jpg: HTTP 403 AccessDenied" })
        task({ name: "旧项目", bucketConfigId: "gone", isEnabled: false, syncDirection: "download" })
        // A two-way run that settled a conflict: its cards show the copy.
        const sync = TestSupport.root.syncProvider
        const twoWay = task({ name: "共享资料", syncDirection: "bidirectional", remotePath: "shared/" })
        sync.run(twoWay)
        tryVerify(() => sync.logs.count === 1 && !sync.hasAnySyncing, 10000)
        verify(TestSupport.writeFile(TestSupport.storedTask(twoWay).localPath + "/a.txt", 10))
        TestSupport.putObject("shared/a.txt", "theirs")
        sync.run(twoWay)
        tryVerify(() => sync.logs.count === 2 && !sync.hasAnySyncing, 10000)
        const running = task({ name: "设计稿", intervalMinutes: 5 })
        TestSupport.setServerLatency(60000) // the run stays in its listing while the pictures are taken
        TestSupport.root.syncProvider.run(running)
        tryVerify(() => TestSupport.root.syncProvider.hasAnySyncing)

        const stack = item("navigationStack")
        for (const size of [[1280, 720], [900, 600]]) {
            resize(size[0], size[1])
            for (const look of ["dark", "light"]) {
                setLook(look)
                const suffix = "-" + look + "-" + size[0] + "x" + size[1]
                show(0, "homeScreen")
                shot("home" + suffix)
                // Scrolled to its foot: the last cards (the conflict's copy)
                // above the folded settings.
                const dashboard = item("dashboardView")
                dashboard.contentY = Math.max(0, dashboard.contentHeight - dashboard.height)
                laidOut(dashboard)
                shot("home-end" + suffix)
                dashboard.contentY = 0
                show(2, "syncTasksScreen")
                shot("tasks" + suffix)
                mouseClick(findChild(item("syncTasksScreen"), "newTaskButton"))
                editorOpened()
                mouseClick(inEditor("saveButton")) // the checks' messages
                tryVerify(() => inEditor("syncTaskEditor").nameError !== "")
                laidOut(stack.currentItem)
                shot("editor" + suffix)
                reveal(inEditor("excludePatternsField")) // the form's end: the patterns
                laidOut(stack.currentItem)
                shot("editor-excludes" + suffix)
                mouseClick(findChild(stack.currentItem, "cancelButton"))
                tryCompare(stack, "depth", 1)
                tryCompare(stack, "busy", false)
            }
        }
        TestSupport.setServerLatency(0)
        stopProgram()
    }

    // The accounts list and the editor with two bucket cards, in both looks,
    // at the first size and at the smallest one.
    function test_accountPagesInBothLooksAndSizes() {
        startProgram("mainShell")
        const production = TestSupport.addAccount({ name: "生产账户", accessKeyId: "LTAI5tAbCdEfGhIjKlMn" })
        for (const bucket of [["图片桶", "prod-images", "cn-hangzhou"], ["备份桶", "prod-backup", "cn-shanghai"],
                              ["海外桶", "global-assets", "ap-southeast-1"]])
            TestSupport.addBucketConfig({ accountId: production, name: bucket[0], bucketName: bucket[1],
                                          region: bucket[2] })
        const personal = TestSupport.addAccount({ name: "个人账户", accessKeyId: "LTAI1234" })
        TestSupport.addBucketConfig({ accountId: personal, name: "照片", bucketName: "my-photos", region: "us-east-1" })
        const stack = item("navigationStack")
        for (const size of [[1280, 720], [900, 600]]) {
            resize(size[0], size[1])
            for (const look of ["dark", "light"]) {
                setLook(look)
                const suffix = "-" + look + "-" + size[0] + "x" + size[1]
                show(1, "accountsScreen")
                shot("accounts" + suffix)
                mouseClick(findChild(item("accountsScreen"), "newAccountButton"))
                editorOpened()
                const editor = findChild(stack.currentItem, "accountEditor")
                editor.name = "测试账户"
                editor.accessKeyId = "LTAI5tAbCdEfGhIjKlMn"
                editor.accessKeySecret = "secret"
                editor.addEntry()
                editor.addEntry()
                editor.setEntryName(0, "图片桶")
                editor.setEntryBucketName(0, "prod-images")
                editor.chooseRegion(1, 18)
                laidOut(stack.currentItem)
                shot("account-editor" + suffix)
                mouseClick(findChild(stack.currentItem, "cancelButton"))
                tryCompare(stack, "depth", 1)
                tryCompare(stack, "busy", false)
            }
        }
        stopProgram()
    }

    // The logs page and the file preview with content, in both looks, at the
    // first size and at the smallest one.
    function test_logAndPreviewPagesInBothLooksAndSizes() {
        const log = (n, fields) => JSON.stringify(Object.assign({
            id: "00000000-0000-4000-8000-00000000000" + n, taskId: "t1", taskName: "文档备份",
            timestamp: "2026-12-15T09:0" + n + ":07.000", level: "success",
            message: "同步成功: 上传 12, 下载 3, 跳过 240", filesUploaded: 12, filesDownloaded: 3,
            filesSkipped: 240, filesDeleted: 0, durationMs: 125000 }, fields))
        TestSupport.writePreferences(JSON.stringify({ sync_logs: [
            log(1),
            log(2, { taskId: "t2", taskName: "照片同步", level: "error", filesUploaded: 3, filesDownloaded: 0,
                     filesSkipped: 12, durationMs: 3725000,
                     message: "同步完成（有错误）: 上传 3, 下载 0, 跳过 12\n上传失败 2026/IMG_0001.jpg: HTTP 403 AccessDenied\n上传失败 2026/IMG_0002.jpg: HTTP 403 AccessDenied" }),
            log(3, { level: "error", message: "账户或存储桶配置不存在", filesUploaded: 0, filesDownloaded: 0,
                     filesSkipped: 0, durationMs: null }),
            log(4, { durationMs: 42000 })
        ] }))
        startProgram("mainShell")
        const root = TestSupport.homePath() + "/预览任务"
        for (const file of [["报告.pdf", 2400000], ["照片/IMG_0001.jpg", 3100000], ["notes.md", 1536],
                            ["archive.tar.gz", 73400320], ["视频/片段.mp4", 1073741824], ["README", 800]])
            TestSupport.writeFile(root + "/" + file[0], file[1])
        TestSupport.addTask({ name: "预览任务", localPath: root })
        TestSupport.addTask({ name: "照片同步" })
        for (const size of [[1280, 720], [900, 600]]) {
            resize(size[0], size[1])
            for (const look of ["dark", "light"]) {
                setLook(look)
                const suffix = "-" + look + "-" + size[0] + "x" + size[1]
                show(3, "logsScreen")
                laidOut(item("logsScreen"))
                shot("logs" + suffix)
                show(4, "filePreviewScreen")
                tryVerify(() => !findChild(item("filePreviewScreen"), "folderListing").loading)
                laidOut(item("filePreviewScreen"))
                shot("preview" + suffix)
            }
        }
        stopProgram()
    }

    // What opens over the pages, in both looks: a new user's first screens,
    // the folder picker, the dialogs, the task menu, the message bar, and the
    // unfolded settings section.
    function test_pickerDialogsMenusAndMessagesInBothLooks() {
        startProgram("mainShell")
        tryVerify(() => !TestSupport.root.accountProvider.isLoading)
        const stack = item("navigationStack")
        const base = TestSupport.homePath() + "/同步"
        for (const folder of ["文档/报告", "文档/合同", "照片/2026", "视频", "音乐", "项目资料"])
            TestSupport.makeFolder(base + "/" + folder)
        const openEditor = () => {
            openTaskEditor()
            editorOpened()
        }
        const closeEditor = () => {
            mouseClick(findChild(stack.currentItem, "cancelButton"))
            tryCompare(stack, "depth", 1)
            tryCompare(stack, "busy", false)
        }

        // Before any account.
        for (const look of ["dark", "light"]) {
            setLook(look)
            show(0, "homeScreen")
            shot("first-run-home-" + look)
            openEditor()
            shot("first-run-editor-" + look)
            closeEditor()
        }

        const ids = TestSupport.addServerAccount()
        const done = TestSupport.addTask({ name: "文档备份", accountId: ids.accountId,
                                           bucketConfigId: ids.bucketConfigId, intervalMinutes: 30,
                                           status: "success", lastSyncAt: new Date(2026, 11, 14, 9, 5) })
        TestSupport.addTask({ name: "旧项目", accountId: ids.accountId, bucketConfigId: "gone" })
        // A run leaves a log for the logs page's dialog (one of a task that
        // cannot run leaves none).
        TestSupport.root.syncProvider.run(done)
        tryVerify(() => TestSupport.root.syncProvider.logs.count === 1, 10000)
        tryVerify(() => !TestSupport.root.syncProvider.hasAnySyncing, 10000)
        for (const look of ["dark", "light"]) {
            setLook(look)

            // The dashboard with its settings unfolded, and a message.
            show(0, "homeScreen")
            const header = item("settingsHeader")
            const section = item("appSettingsSection")
            const folded = section.implicitHeight
            mouseClick(header)
            tryVerify(() => section.expanded && section.implicitHeight > folded
                      && section.implicitHeight === section.naturalHeight)
            laidOut(section)
            shot("settings-unfolded-" + look)
            mouseClick(header)
            tryCompare(section, "implicitHeight", folded)
            const bar = item("messageBar")
            const message = (text, kind, name) => {
                window.app.showMessage(text, kind, undefined, item("homeScreen"))
                tryCompare(bar, "text", text)
                tryCompare(bar, "opacity", 1)
                shot(name)
            }
            message("同步失败: HTTP 403 AccessDenied", "error", "message-bar-error-" + look)
            message("连接成功！", "success", "message-bar-success-" + look)
            message("已重置，下次关闭时将重新询问", "info", "message-bar-news-" + look)
            tryCompare(bar, "visible", false, 6000)

            // The task list's menu and its delete dialog.
            show(2, "syncTasksScreen")
            const list = item("taskList")
            tryVerify(() => list.itemAtIndex(0) !== null)
            mouseClick(findChild(list.itemAtIndex(0), "menuButton"))
            const menu = findChild(list.itemAtIndex(0), "taskMenu")
            tryCompare(menu, "opened", true)
            shot("task-menu-" + look)
            mouseClick(findChild(menu, "deleteTaskItem"))
            const deleteDialog = findChild(item("syncTasksScreen"), "deleteTaskDialog")
            tryCompare(deleteDialog, "opened", true)
            shot("delete-task-dialog-" + look)
            mouseClick(findChild(deleteDialog.footer, "confirmCancel"))
            tryCompare(deleteDialog, "visible", false)

            // The account's delete dialog.
            show(1, "accountsScreen")
            const accounts = item("accountList")
            tryVerify(() => accounts.itemAtIndex(0) !== null)
            mouseClick(findChild(accounts.itemAtIndex(0), "deleteButton"))
            const accountDialog = findChild(item("accountsScreen"), "deleteAccountDialog")
            tryCompare(accountDialog, "opened", true)
            shot("delete-account-dialog-" + look)
            mouseClick(findChild(accountDialog.footer, "confirmCancel"))
            tryCompare(accountDialog, "visible", false)

            // The folder picker, in a folder, and refusing a typed path.
            openEditor()
            findChild(stack.currentItem, "syncTaskEditor").chooseFolderPath(base)
            const browse = findChild(stack.currentItem, "browseButton")
            const flick = findChild(stack.currentItem, "editorScroll").contentItem
            laidOut(flick)
            flick.contentY = Math.max(0, browse.mapToItem(flick.contentItem, 0, 0).y - 200)
            verify(inSight(browse), "the browse button in view")
            mouseClick(browse)
            const picker = findChild(stack.currentItem, "folderPickerDialog")
            tryCompare(picker, "opened", true)
            tryCompare(findChild(picker, "folderBrowser"), "loading", false)
            laidOut(picker.contentItem)
            shot("folder-picker-" + look)
            const field = findChild(picker, "pickerPathField")
            field.text = base + "/没有这个文件夹"
            mouseClick(findChild(picker, "pickerGoButton"))
            tryVerify(() => field.errorText !== "")
            laidOut(picker.contentItem)
            shot("folder-picker-refused-" + look)
            mouseClick(findChild(picker, "pickerCancelButton"))
            tryCompare(picker, "visible", false)
            closeEditor()

            // The logs page's clear dialog.
            show(3, "logsScreen")
            mouseClick(item("clearLogsButton"))
            const clearDialog = findChild(item("logsScreen"), "clearLogsDialog")
            tryCompare(clearDialog, "opened", true)
            shot("clear-logs-dialog-" + look)
            mouseClick(findChild(clearDialog.footer, "confirmCancel"))
            tryCompare(clearDialog, "visible", false)

            // The close dialog.
            window.close()
            const closeDialog = item("appWithTray").closeActionDialog
            tryCompare(closeDialog, "opened", true)
            shot("close-dialog-" + look)
            keyClick(Qt.Key_Escape)
            tryCompare(closeDialog, "visible", false)
        }

        stopProgram()
    }

    // Tabs until the control has the keyboard focus, as a keyboard user gets
    // there, and waits until it is in sight with its focus ring.
    function focusByTab(control) {
        tabTo(control)
        tryVerify(() => inSight(control), 1000, (control.objectName || control) + " in sight")
        const found = findChild(control, "focusRing")
        if (found)
            tryVerify(() => found.visible, 1000, "the ring of " + control.objectName)
    }

    // Focus rings on the kinds of control a keyboard user meets, and the
    // drop-down lists open, in both looks: a navigation item, a card's
    // button, a switch, a setting chip, a menu entry, a dialog's choice, a
    // text field; the interval list at the foot of the task editor in the
    // smallest window, the region list, and the logs' task list with a name
    // cut short.
    function test_focusAndOpenDropDownsInBothLooks() {
        const longName = "每天凌晨同步的设计部门共享素材与历史版本归档备份任务"
        const log = (n, taskId, taskName) => JSON.stringify({
            id: "00000000-0000-4000-8000-00000000000" + n, taskId: taskId, taskName: taskName,
            timestamp: "2026-12-15T09:0" + n + ":07.000", level: ["info", "warning", "error", "success"][n % 4],
            message: "同步成功: 上传 1, 下载 0, 跳过 0", filesUploaded: 1, filesDownloaded: 2, filesSkipped: 3,
            filesDeleted: 0, durationMs: 42000 })
        TestSupport.writePreferences(JSON.stringify({ sync_logs: [log(1, "t1", longName), log(2, "t2", "照片同步"),
                                                                  log(3, "t1", longName), log(4, "t2", "照片同步")] }))
        startProgram("mainShell")
        const ids = TestSupport.addServerAccount()
        TestSupport.addTask({ name: "文档备份", accountId: ids.accountId, bucketConfigId: ids.bucketConfigId,
                              intervalMinutes: 30, status: "error", lastError: "HTTP 403 AccessDenied" })
        const running = TestSupport.addTask({ name: "设计稿", accountId: ids.accountId,
                                              bucketConfigId: ids.bucketConfigId })
        TestSupport.setServerLatency(60000) // "同步中..." while the pictures are taken
        TestSupport.root.syncProvider.run(running)
        tryVerify(() => TestSupport.root.syncProvider.hasAnySyncing)
        const stack = item("navigationStack")

        for (const look of ["dark", "light"]) {
            resize(1280, 720)
            setLook(look)
            show(0, "homeScreen")
            focusByTab(item("navItem1"))
            shot("focus-nav-" + look)
            const home = item("homeScreen")
            tryVerify(() => findChild(home, "editButton") !== null)
            focusByTab(findChild(home, "editButton"))
            shot("focus-card-button-" + look)
            const header = findChild(home, "settingsHeader")
            if (!findChild(home, "closeActionSetting"))
                mouseClick(header)
            tryVerify(() => findChild(home, "exitChip") !== null)
            const section = item("appSettingsSection")
            tryVerify(() => section.implicitHeight === section.naturalHeight)
            focusByTab(findChild(home, "exitChip"))
            shot("focus-setting-chip-" + look)

            show(2, "syncTasksScreen")
            const tasks = item("syncTasksScreen")
            tryVerify(() => findChild(tasks, "enabledSwitch") !== null)
            focusByTab(findChild(tasks, "enabledSwitch"))
            shot("focus-switch-" + look)
            const menuButton = findChild(tasks, "menuButton")
            focusByTab(menuButton)
            // The pointer rests where the menu's second entry opens: Down
            // still starts at the first.
            const below = menuButton.mapToItem(null, 0, menuButton.height)
            mouseMove(window.contentItem, below.x - 20, below.y + 60)
            keyClick(Qt.Key_Return)
            const menu = findChild(ancestor(menuButton, "taskCard"), "taskMenu")
            tryCompare(menu, "opened", true)
            wait(100) // frames drawn: the entry under the pointer hears of it
            keyClick(Qt.Key_Down)
            compare(focused(), menu.itemAt(0), "Down reaches the first entry, not the one under the pointer")
            keyClick(Qt.Key_Down)
            laidOut(menu.contentItem)
            shot("focus-menu-entry-" + look)
            keyClick(Qt.Key_Escape)
            tryCompare(menu, "visible", false)

            window.close()
            const dialog = item("appWithTray").closeActionDialog
            tryCompare(dialog, "opened", true)
            // The choices are one Tab stop; the arrow chooses the other.
            focusByTab(findChild(dialog.contentItem, "minimizeOption"))
            keyClick(Qt.Key_Down)
            tryVerify(() => findChild(dialog.contentItem, "exitOption").checked)
            shot("focus-dialog-option-" + look)
            keyClick(Qt.Key_Escape)
            tryCompare(dialog, "visible", false)

            // The task editor in the smallest window: a focused field, then
            // the interval list opened from the foot of the form.
            resize(900, 600)
            openTaskEditor()
            editorOpened()
            focusByTab(findChild(stack.currentItem, "nameField"))
            shot("focus-field-" + look)
            const interval = findChild(stack.currentItem, "intervalCombo")
            focusByTab(interval)
            keyClick(Qt.Key_Return)
            tryCompare(interval.popup, "opened", true)
            laidOut(interval.popup.contentItem)
            shot("dropdown-interval-" + look + "-900x600")
            keyClick(Qt.Key_Escape)
            tryCompare(interval.popup, "visible", false)
            keyClick(Qt.Key_Escape)
            tryCompare(stack, "depth", 1)
            tryCompare(stack, "busy", false)

            openAccountEditor(ids.accountId)
            editorOpened()
            const editor = findChild(stack.currentItem, "accountEditor")
            tryCompare(editor.entries, "count", 1)
            editor.chooseRegion(0, 18)
            laidOut(stack.currentItem)
            const region = findChild(stack.currentItem, "regionCombo")
            focusByTab(region)
            // The pointer rests where the list opens (this display has a
            // real one): the chosen region keeps the highlight, so Return
            // keeps it, until the pointer moves over the list.
            const field = region.mapToItem(null, region.width / 2, 0)
            mouseMove(window.contentItem, field.x, field.y - 150)
            keyClick(Qt.Key_Return)
            tryCompare(region.popup, "opened", true)
            laidOut(region.popup.contentItem)
            wait(100) // frames drawn: the entries under the pointer hear of it
            compare(region.highlightedIndex, 18, "the chosen region highlighted, not the one under the pointer")
            shot("dropdown-region-" + look + "-900x600")
            mouseMove(window.contentItem, field.x, field.y - 190)
            tryVerify(() => region.highlightedIndex !== 18, 2000, "moved, the pointer highlights its entry")
            keyClick(Qt.Key_Escape)
            tryCompare(region.popup, "visible", false)
            keyClick(Qt.Key_Escape)
            tryCompare(stack, "depth", 1)
            tryCompare(stack, "busy", false)

            resize(1280, 720)
            show(3, "logsScreen")
            const filter = findChild(item("logsScreen"), "taskFilter")
            tryVerify(() => filter.visible)
            focusByTab(filter)
            keyClick(Qt.Key_Return)
            tryCompare(filter.popup, "opened", true)
            keyClick(Qt.Key_Down)
            laidOut(filter.popup.contentItem)
            shot("dropdown-logs-task-" + look)
            keyClick(Qt.Key_Escape)
            tryCompare(filter.popup, "visible", false)
        }
        TestSupport.setServerLatency(0)
        stopProgram()
    }
}
