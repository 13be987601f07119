import QtQuick
import QtTest
import KelvaneTest

// The main shell: side navigation, pages kept alive with their fade-in,
// editors pushed over the whole window, and names for assistive technology.
ProgramTestCase {
    id: test
    name: "Shell"

    readonly property var pageNames: ["homeScreen", "accountsScreen", "syncTasksScreen", "logsScreen",
                                      "filePreviewScreen"]
    readonly property var labels: ["控制台", "账户管理", "同步任务", "同步日志", "文件预览"]

    function init() {
        startProgram("mainShell")
        tryCompare(item("pageHolder"), "opacity", 1)
    }

    function cleanup() {
        stopProgram()
    }

    function test_sideNavigationLayout() {
        const nav = item("sideNav")
        compare(nav.width, 200)
        compare(item("pageArea").x, 201) // a 1-pixel divider between
        for (let i = 0; i < 5; ++i) {
            const navItem = item("navItem" + i)
            compare(navItem.label, labels[i])
            compare(navItem.height, 40)
            compare(navItem.selected, i === 0)
        }
        compare(item("navItem2").badge, "")
    }

    function test_clickingItemsSwitchesPagesAndKeepsThem() {
        const pages = pageNames.map(name => item(name))
        pages.forEach(page => verify(page))
        verify(pages[0].visible)
        for (let i = 1; i < 5; ++i)
            verify(!pages[i].visible)

        for (const index of [3, 1, 4, 2, 0, 3]) {
            mouseClick(item("navItem" + index))
            for (let i = 0; i < 5; ++i) {
                compare(pages[i].visible, i === index, "page " + i + " after clicking " + index)
                // The very same page objects: none was made again.
                compare(item(pageNames[i]), pages[i])
                compare(item("navItem" + i).selected, i === index)
            }
        }
    }

    function test_newPageFadesInOldOneVanishes() {
        const holder = item("pageHolder")
        mouseClick(item("navItem3"))
        verify(holder.opacity < 0.5, "the fade starts from transparent")
        verify(item("logsScreen").visible)
        verify(!item("homeScreen").visible)
        tryCompare(holder, "opacity", 1, 1000)
    }

    function test_clickingTheShownItemChangesNothing() {
        const holder = item("pageHolder")
        mouseClick(item("navItem0"))
        compare(holder.opacity, 1)
        verify(item("homeScreen").visible)
    }

    function test_secondClickWithinTheFadeRestartsIt() {
        const holder = item("pageHolder")
        mouseClick(item("navItem1"))
        tryVerify(() => holder.opacity > 0.2, 1000, "the fade is under way")
        const midway = holder.opacity
        mouseClick(item("navItem2"))
        verify(holder.opacity < midway, "restarted from transparent: " + holder.opacity + " < " + midway)
        verify(item("syncTasksScreen").visible)
        verify(!item("accountsScreen").visible)
        tryCompare(holder, "opacity", 1, 1000)
    }

    function test_editorCoversTheWindowAndCancelReturns() {
        mouseClick(item("navItem1"))
        const stack = item("navigationStack")
        compare(stack.depth, 1)
        mouseClick(item("newAccountButton"))
        compare(stack.depth, 2)
        const editor = stack.currentItem
        compare(editor.objectName, "accountEditScreen")
        compare(findChild(editor, "pageTitle").text, "新增账户")
        tryCompare(stack, "busy", false, 2000)
        compare(editor.x, 0)
        compare(editor.width, window.width) // the side navigation is covered too
        mouseClick(findChild(editor, "cancelButton"))
        tryCompare(stack, "depth", 1, 2000)
        compare(item("mainShell").currentIndex, 1)
        verify(item("accountsScreen").visible)
        verify(item("navItem1").selected)
    }

    function test_everyControlAndTextHasAnAccessibleName() {
        compare(TestSupport.namelessAccessibles(window), [])
        const names = TestSupport.accessibleNames(window)
        for (const label of labels)
            verify(names.indexOf(label) >= 0, label)
        verify(names.indexOf("深色模式") >= 0)
        verify(names.indexOf("Kelvane") >= 0)
    }

    function test_badgeShowsWhileARunGoesOnWhateverPageIsShown() {
        const taskId = TestSupport.addRunnableTask(300)
        verify(taskId !== "")
        mouseClick(item("navItem3"))
        verify(item("logsScreen").visible)
        const syncItem = item("navItem2")
        compare(syncItem.badge, "")
        TestSupport.root.syncProvider.run(taskId)
        tryCompare(syncItem, "badge", "●", 2000)
        verify(findChild(syncItem, "navBadge").visible)
        // It goes by itself when the run ends, without any click.
        tryCompare(syncItem, "badge", "", 10000)
        verify(!findChild(syncItem, "navBadge").visible)
        verify(item("logsScreen").visible)
        compare(TestSupport.root.syncProvider.logs.count, 1)
    }
}
