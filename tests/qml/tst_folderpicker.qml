import QtQuick
import QtTest
import Kelvane
import KelvaneTest

// The task editor's "浏览" on a desktop without a folder dialog of its own:
// the program's picker, in its look, opens at the field's folder or the home
// folder, walks folders, takes a typed path, and chooses the folder it
// shows, empty or not. A QML warning fails the test (TestSupport.stop).
ProgramTestCase {
    id: test
    name: "FolderPicker"
    when: windowShown

    property var stack: null
    property string base

    function openEditor() {
        openTaskEditor()
        editorOpened()
    }
    function openPicker() {
        mouseClick(reveal(inEditor("browseButton")))
        const picker = inEditor("folderPickerDialog")
        tryCompare(picker, "opened", true)
        listed(picker)
        return picker
    }
    function listed(picker) {
        tryCompare(findChild(picker, "folderBrowser"), "loading", false)
        verify(waitForItemPolished(findChild(picker, "pickerFolderList")), "the rows are made")
    }
    function rows(picker) {
        const list = findChild(picker, "pickerFolderList")
        const out = []
        for (let i = 0; i < list.count; ++i) {
            const row = list.itemAtIndex(i)
            if (row)
                out.push(row)
        }
        return out
    }
    function names(picker) {
        return rows(picker).map(row => row.name)
    }
    function rowNamed(picker, name) {
        return rows(picker).find(row => row.name === name)
    }
    function enter(picker, name) {
        mouseClick(rowNamed(picker, name))
        listed(picker)
    }

    function init() {
        startProgram("syncTasksScreen")
        stack = item("navigationStack")
        TestSupport.addServerAccount()
        base = TestSupport.homePath() + "/选择"
        for (const folder of ["文档/报告", "文档/空文件夹", "照片", ".隐藏"])
            verify(TestSupport.makeFolder(base + "/" + folder))
        verify(TestSupport.writeFile(base + "/说明.txt", 3))
    }
    function cleanup() {
        stopProgram()
        // What a test made there (a new folder) is no other test's.
        TestSupport.removePath(base)
    }

    function test_walksFoldersAndChoosesTheOneItShows() {
        if (!TestSupport.foldersFollowTheEnvironment())
            skip("the picker starts in the home folder and lists the root \"/\", as HOME and Linux have them")
        openEditor()
        const picker = openPicker()
        compare(picker.title, "选择本地同步文件夹")
        // Nothing chosen yet: the home folder.
        compare(findChild(picker, "pickerPathField").text, TestSupport.homePath())
        verify(names(picker).indexOf("选择") >= 0, names(picker))
        enter(picker, "选择")
        // Folders only, hidden ones left out.
        compare(names(picker), ["文档", "照片"])
        enter(picker, "文档")
        enter(picker, "空文件夹")
        compare(rows(picker).length, 0)
        verify(findChild(picker, "pickerEmptyText").visible)
        compare(findChild(picker, "pickerEmptyText").text, "此文件夹中没有子文件夹")
        mouseClick(findChild(picker, "pickerChooseButton"))
        tryCompare(picker, "visible", false)
        compare(inEditor("localPathField").text, base + "/文档/空文件夹")

        // Opened again at the field's folder; up one level; cancelled.
        const again = openPicker()
        compare(findChild(again, "pickerPathField").text, base + "/文档/空文件夹")
        mouseClick(findChild(again, "pickerUpButton"))
        listed(again)
        compare(findChild(again, "pickerPathField").text, base + "/文档")
        compare(names(again), ["报告", "空文件夹"])
        mouseClick(findChild(again, "pickerCancelButton"))
        tryCompare(again, "visible", false)
        compare(inEditor("localPathField").text, base + "/文档/空文件夹")

        // Esc closes it without a choice too.
        const third = openPicker()
        keyClick(Qt.Key_Escape)
        tryCompare(third, "visible", false)
        compare(inEditor("localPathField").text, base + "/文档/空文件夹")
        compare(stack.depth, 2, "Esc closed the picker, not the editor")
    }

    function test_takesATypedPath() {
        openEditor()
        const picker = openPicker()
        const field = findChild(picker, "pickerPathField")
        verify(TestSupport.makeFolder(TestSupport.homePath() + "/typed/deep"))
        mouseClick(field)
        field.selectAll()
        keyClick(Qt.Key_Backspace)
        compare(field.text, "")
        for (const ch of TestSupport.homePath() + "/typed/deep")
            keyClick(ch)
        keyClick(Qt.Key_Return)
        listed(picker)
        compare(field.errorText, "")
        compare(findChild(picker, "folderBrowser").currentPath,
                TestSupport.nativePath(TestSupport.homePath() + "/typed/deep"))

        // A path that names nothing is refused under the field, and the
        // picker stays open.
        field.text = base + "/不存在"
        mouseClick(findChild(picker, "pickerChooseButton"))
        compare(field.errorText, "文件夹不存在")
        verify(picker.opened)
        field.text = base + "/说明.txt"
        field.forceActiveFocus()
        keyClick(Qt.Key_Return)
        compare(field.errorText, "这不是文件夹")

        // Typed and chosen straight away, without going there first.
        field.text = base + "/文档/报告/"
        mouseClick(findChild(picker, "pickerChooseButton"))
        tryCompare(picker, "visible", false)
        compare(inEditor("localPathField").text, TestSupport.nativePath(base + "/文档/报告"))
    }

    function test_placesAndTheKeyboard() {
        if (!TestSupport.foldersFollowTheEnvironment())
            skip("the picker starts in the home folder and lists the root \"/\", as HOME and Linux have them")
        openEditor()
        const picker = openPicker()
        const places = findChild(picker, "pickerPlaces")
        let root = null
        for (let i = 0; i < places.count; ++i) {
            const place = places.itemAtIndex(i)
            if (place && place.text === "根目录")
                root = place
        }
        verify(root !== null)
        mouseClick(root)
        listed(picker)
        compare(findChild(picker, "folderBrowser").currentPath, "/")
        verify(!findChild(picker, "pickerUpButton").enabled)
        mouseClick(places.itemAtIndex(0)) // 主文件夹
        listed(picker)
        compare(findChild(picker, "folderBrowser").currentPath, TestSupport.homePath())

        // Down the list with the arrow keys, into a folder with Return.
        const list = findChild(picker, "pickerFolderList")
        list.forceActiveFocus()
        list.currentIndex = names(picker).indexOf("选择")
        keyClick(Qt.Key_Return)
        listed(picker)
        compare(findChild(picker, "folderBrowser").currentPath, base)
    }

    // By keys alone, from 浏览 to a new folder chosen: the focus starts on
    // the first sub-folder with its ring, the arrows move, Return opens,
    // Backspace and Alt+Up go up to the folder left, the places are a Tab
    // stop of their own, and 新建文件夹 checks the name in the picker.
    function test_byKeysAloneToANewFolder() {
        if (!TestSupport.foldersFollowTheEnvironment())
            skip("the picker starts in the home folder, as HOME has it, and walks down to the test's folder")
        verify(TestSupport.writeFile(base + "/notes", 1)) // a file: no folder can take its name
        openEditor()
        tabTo(inEditor("browseButton"))
        keyClick(Qt.Key_Return)
        const picker = inEditor("folderPickerDialog")
        tryCompare(picker, "opened", true)
        listed(picker)
        const browser = findChild(picker, "folderBrowser")
        const onRow = name => {
            tryVerify(() => focused() && focused().objectName === "pickerFolderRow", 2000, "a folder has the focus")
            verify(ring(focused()).visible, "its ring shows")
            if (name !== undefined)
                compare(focused().name, name)
        }
        onRow()
        compare(focused().index, 0)
        for (let i = 0; i < 20 && focused().name !== "选择"; ++i)
            keyClick(Qt.Key_Down)
        onRow("选择")
        keyClick(Qt.Key_Return)
        listed(picker)
        compare(browser.currentPath, base)
        onRow("文档")
        keyClick(Qt.Key_Down)
        onRow("照片")
        keyClick(Qt.Key_Up)
        keyClick(Qt.Key_Return)
        listed(picker)
        compare(browser.currentPath, base + "/文档")
        onRow("报告")
        keyClick(Qt.Key_Backspace)
        listed(picker)
        compare(browser.currentPath, base)
        onRow("文档")
        keyClick(Qt.Key_Up, Qt.AltModifier)
        listed(picker)
        compare(browser.currentPath, TestSupport.homePath())
        onRow("选择")

        // The places, one Tab stop before the folders.
        tab(true)
        compare(focused().objectName, "pickerPlace")
        verify(ring(focused()).visible)
        keyClick(Qt.Key_Down)
        keyClick(Qt.Key_Up)
        compare(focused().text, "主文件夹")
        keyClick(Qt.Key_Return)
        listed(picker)
        compare(browser.currentPath, TestSupport.homePath())
        tab(false)
        onRow()
        for (let i = 0; i < 20 && focused().name !== "选择"; ++i)
            keyClick(Qt.Key_Down)
        keyClick(Qt.Key_Return)
        listed(picker)

        // A new folder, its name checked in the picker.
        tabTo(findChild(picker, "pickerNewFolderButton"))
        keyClick(Qt.Key_Return)
        const field = findChild(picker, "pickerNewFolderField")
        tryVerify(() => field.activeFocus)
        const typeName = text => {
            field.selectAll()
            keyClick(Qt.Key_Backspace)
            for (const ch of text)
                keyClick(ch)
            keyClick(Qt.Key_Return)
        }
        typeName("a/b")
        compare(field.errorText, "文件夹名称不能包含 \\ / : * ? \" < > | 等字符")
        typeName("notes")
        compare(field.errorText, "已有同名的文件夹或文件")
        typeName("   ")
        compare(field.errorText, "请输入文件夹名称")
        verify(picker.opened)
        compare(browser.currentPath, base)
        typeName("  project  ")
        listed(picker)
        compare(browser.currentPath, base + "/project")
        compare(findChild(picker, "pickerEmptyText").text, "此文件夹中没有子文件夹")
        verify(!findChild(picker, "pickerNewFolderRow").visible)
        // Empty, the list keeps the keyboard with a ring of its own.
        tryVerify(() => findChild(picker, "pickerFolderList").activeFocus)
        verify(findChild(picker, "pickerListRing").visible)

        tabTo(findChild(picker, "pickerChooseButton"))
        keyClick(Qt.Key_Return)
        tryCompare(picker, "visible", false)
        compare(inEditor("localPathField").text, base + "/project")
    }

    function test_everyControlHasItsName() {
        if (!TestSupport.foldersFollowTheEnvironment())
            skip("the picker starts in the home folder and lists the root \"/\", as HOME and Linux have them")
        openEditor()
        const picker = openPicker()
        enter(picker, "选择")
        compare(TestSupport.namelessAccessibles(window), [])
        const names = TestSupport.accessibleNames(window)
        for (const name of ["返回上级", "文件夹路径", "前往", "新建文件夹", "位置", "主文件夹", "根目录", "子文件夹",
                            "文档", "照片", "取消", "选择此文件夹"])
            verify(names.indexOf(name) >= 0, name)
        mouseClick(findChild(picker, "pickerCancelButton"))
        tryCompare(picker, "visible", false)
    }
}
