import QtQuick
import QtTest
import Kelvane
import KelvaneTest

// The task editor page over the real holders in a temporary home: checks
// only on save, what is stored, the drop-downs, and the drafts kept while
// the user is elsewhere.
ProgramTestCase {
    id: test
    name: "TaskEditor"
    when: windowShown

    property var ids: null
    property var stack: null

    function openNew() {
        openTaskEditor()
        editorOpened()
    }
    function openEdit(taskId) {
        openTaskEditor(taskId)
        editorOpened()
    }
    function closed() {
        tryCompare(stack, "depth", 1)
        tryCompare(stack, "busy", false)
    }
    // Scrolls the form so that the control is in view, as a user would.
    function choose(combo, index) {
        mouseClick(reveal(combo))
        tryCompare(combo.popup, "opened", true)
        const list = combo.popup.contentItem
        // A long list opens at its top: scroll the entry into view first.
        list.positionViewAtIndex(index, ListView.Contain)
        tryVerify(() => list.itemAtIndex(index) !== null)
        mouseClick(list.itemAtIndex(index))
        tryCompare(combo.popup, "visible", false)
    }
    function editor() {
        return inEditor("syncTaskEditor")
    }
    function save() {
        mouseClick(inEditor("saveButton"))
    }

    function init() {
        startProgram("syncTasksScreen")
        stack = item("navigationStack")
        ids = TestSupport.addServerAccount()
    }
    function cleanup() {
        stopProgram()
    }

    function test_emptySaveShowsEveryCheckAndStoresNothing() {
        openNew()
        compare(findChild(stack.currentItem, "pageTitle").text, "新建同步任务")
        const bucket = inEditor("bucketCombo")
        verify(!bucket.enabled)
        compare(bucket.hint, "请先选择账户")
        compare(inEditor("nameField").errorText, "") // nothing checked before a save
        save()
        compare(inEditor("nameField").errorText, "请输入任务名称")
        compare(inEditor("accountCombo").errorText, "请选择账户")
        compare(bucket.errorText, "请选择存储桶")
        compare(inEditor("localPathField").errorText, "请选择本地文件夹")
        verify(findChild(inEditor("nameField"), "fieldError").visible)
        compare(stack.depth, 2)
        compare(TestSupport.root.syncProvider.tasks.count, 0)
        compare(TestSupport.preference("sync_tasks"), undefined)
    }

    function test_spacesAreNoNameAPaddedNameIsStoredTrimmed() {
        openNew()
        type(inEditor("nameField"), "   ")
        choose(inEditor("accountCombo"), 0)
        choose(inEditor("bucketCombo"), 0)
        editor().chooseFolder("file:///tmp/kelvane%20data")
        compare(inEditor("localPathField").text, TestSupport.nativePath("/tmp/kelvane data"))
        save()
        compare(inEditor("nameField").errorText, "请输入任务名称")
        compare(inEditor("accountCombo").errorText, "")
        compare(TestSupport.root.syncProvider.tasks.count, 0)

        type(inEditor("nameField"), "docs  ")
        type(inEditor("remotePathField"), " backup/ ")
        mouseClick(reveal(inEditor("direction2")))
        choose(inEditor("intervalCombo"), 8)
        mouseClick(reveal(inEditor("enabledSwitch")))
        save()
        closed()
        compare(TestSupport.root.syncProvider.tasks.count, 1)
        const stored = JSON.parse(TestSupport.preference("sync_tasks")[0])
        compare(stored.name, "docs")
        compare(stored.remotePath, "backup/")
        compare(stored.localPath, TestSupport.nativePath("/tmp/kelvane data"))
        compare(stored.accountId, ids.accountId)
        compare(stored.bucketConfigId, ids.bucketConfigId)
        compare(stored.syncDirection, "bidirectional")
        compare(stored.intervalMinutes, 1440)
        compare(stored.isEnabled, false)
        compare(stored.status, "idle")
    }

    function test_choosingAnAccountClearsTheBucket() {
        TestSupport.addServerAccount()
        openNew()
        const account = inEditor("accountCombo")
        const bucket = inEditor("bucketCombo")
        compare(account.count, 2)
        choose(account, 1)
        verify(bucket.enabled)
        compare(bucket.hint, "请选择存储桶")
        compare(bucket.currentIndex, -1)
        choose(bucket, 0)
        compare(bucket.currentIndex, 0)
        compare(bucket.displayText, "测试桶 (test-bucket)")
        choose(account, 1) // the same account again
        compare(bucket.currentIndex, -1)
        compare(editor().bucketConfigId, "")
    }

    function test_aDraftComesBackUntilSavedOrCancelled() {
        openNew()
        type(inEditor("nameField"), "half")
        choose(inEditor("accountCombo"), 0)
        keyClick(Qt.Key_Escape) // away, without saving or cancelling
        closed()
        compare(TestSupport.draft("").name, "half")

        openNew()
        compare(inEditor("nameField").text, "half")
        compare(inEditor("accountCombo").currentIndex, 0)
        mouseClick(inEditor("cancelButton"))
        closed()
        compare(Object.keys(TestSupport.draft("")).length, 0)
        openNew()
        compare(inEditor("nameField").text, "")
        compare(inEditor("accountCombo").currentIndex, -1)

        type(inEditor("nameField"), "kept")
        choose(inEditor("accountCombo"), 0)
        choose(inEditor("bucketCombo"), 0)
        editor().chooseFolder("file:///tmp")
        save()
        closed()
        compare(Object.keys(TestSupport.draft("")).length, 0)
        openNew()
        compare(inEditor("nameField").text, "")
    }

    function test_anEditKeepsTheRunsFields() {
        // Under wine this test dies inside Qt 6.4's QML engine, at the same
        // address every run (the collector's sweep, as in the screenshot
        // test's known crash); not yet known whether real Windows does too.
        if (TestSupport.isWindows())
            skip("Qt's QML engine crashes in this test on the Windows build under wine")
        const id = TestSupport.addTask({ name: "old", accountId: ids.accountId, bucketConfigId: ids.bucketConfigId,
                                         status: "error", lastSyncAt: new Date(2026, 0, 2, 3, 4),
                                         lastError: "上次的错误" })
        const before = TestSupport.storedTask(id)
        openEdit(id)
        compare(findChild(stack.currentItem, "pageTitle").text, "编辑同步任务")
        tryCompare(inEditor("nameField"), "text", "old")
        compare(inEditor("bucketCombo").currentIndex, 0)
        type(inEditor("nameField"), "er")
        mouseClick(reveal(inEditor("direction1")))
        save()
        closed()
        const after = TestSupport.storedTask(id)
        compare(after.name, "older")
        compare(after.syncDirection, "download")
        for (const key of ["id", "status", "lastSyncAt", "lastError", "createdAt", "localPath"])
            compare(after[key], before[key], key)
    }

    // The list a new task starts with, one pattern a line: shown, changed
    // with the keyboard like any text, and stored one entry a line.
    readonly property var defaultExcludes: ["~$*", ".~lock.*#", "*.tmp", "*.part", "*.crdownload", ".*.sw?",
                                            "Thumbs.db", "desktop.ini", ".DS_Store"]
    function typeKeys(text) {
        for (const ch of text)
            keyClick(ch === "\n" ? Qt.Key_Return : ch === " " ? Qt.Key_Space : ch)
    }

    function test_aNewTaskStartsWithTheDefaultExcludes() {
        openNew()
        const field = inEditor("excludePatternsField")
        compare(field.Accessible.name, "排除规则")
        compare(field.text, defaultExcludes.join("\n"))
        // Tab reaches the field from the control before it and leaves it
        // without typing anything.
        mouseClick(reveal(inEditor("intervalCombo")))
        keyClick(Qt.Key_Escape)
        tabTo(field)
        verify(ring(field).visible)
        tab(false)
        verify(focused() !== field)
        compare(field.text, defaultExcludes.join("\n"))

        // The first line out, one at the end in.
        mouseClick(reveal(field))
        keyClick(Qt.Key_Home, Qt.ControlModifier)
        keyClick(Qt.Key_Down, Qt.ShiftModifier)
        keyClick(Qt.Key_Delete)
        keyClick(Qt.Key_End, Qt.ControlModifier)
        typeKeys("\n  /build/ \n\n!keep.tmp")
        type(inEditor("nameField"), "docs")
        choose(inEditor("accountCombo"), 0)
        choose(inEditor("bucketCombo"), 0)
        editor().chooseFolder("file:///tmp")
        save()
        closed()
        const stored = JSON.parse(TestSupport.preference("sync_tasks")[0])
        compare(stored.excludePatterns, defaultExcludes.slice(1).concat(["/build/", "!keep.tmp"]))
    }

    function test_anEditedListIsSavedAndReadBack() {
        const id = TestSupport.addTask({ name: "logs", accountId: ids.accountId, bucketConfigId: ids.bucketConfigId,
                                         excludePatterns: ["*.log", "/build/"] })
        openEdit(id)
        const field = inEditor("excludePatternsField")
        tryCompare(field, "text", "*.log\n/build/")
        mouseClick(reveal(field))
        keyClick(Qt.Key_End, Qt.ControlModifier)
        typeKeys("\n!keep.log")
        // Left without saving, the list stays with the rest of the draft.
        keyClick(Qt.Key_Escape)
        closed()
        openEdit(id)
        compare(inEditor("excludePatternsField").text, "*.log\n/build/\n!keep.log")
        save()
        closed()
        compare(TestSupport.storedTask(id).excludePatterns, ["*.log", "/build/", "!keep.log"])
        openEdit(id)
        compare(inEditor("excludePatternsField").text, "*.log\n/build/\n!keep.log")
    }

    // A task stored before there were patterns syncs everything: its field
    // is empty, and saving it stores none.
    function test_anOldTaskShowsAnEmptyField() {
        const id = TestSupport.addTask({ name: "old", accountId: ids.accountId, bucketConfigId: ids.bucketConfigId })
        verify(!("excludePatterns" in TestSupport.storedTask(id)))
        openEdit(id)
        tryCompare(inEditor("nameField"), "text", "old")
        compare(inEditor("excludePatternsField").text, "")
        type(inEditor("nameField"), "er")
        save()
        closed()
        compare(TestSupport.storedTask(id).name, "older")
        verify(!("excludePatterns" in TestSupport.storedTask(id)))
    }

    function test_aGoneAccountMustBeChosenAnew() {
        const id = TestSupport.addTask({ name: "orphan", accountId: "gone", bucketConfigId: "gone" })
        openEdit(id)
        tryCompare(inEditor("nameField"), "text", "orphan")
        const account = inEditor("accountCombo")
        compare(account.currentIndex, -1)
        compare(account.hint, "请选择账户")
        save()
        compare(account.errorText, "请选择账户")
        compare(inEditor("bucketCombo").errorText, "请选择存储桶")
        compare(stack.depth, 2)
        compare(TestSupport.storedTask(id).accountId, "gone")
    }
}
