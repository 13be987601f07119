import QtQuick
import QtTest
import KelvaneTest

// The application settings at the foot of the dashboard, through the real
// window, its close button and the preference file.
ProgramTestCase {
    id: test
    name: "Settings"
    when: windowShown

    property var host: null
    property var dialog: null

    function inSetting(name) {
        return findChild(item("settingLoader"), name)
    }
    function unfold() {
        const section = item("appSettingsSection")
        if (!section.expanded)
            mouseClick(item("settingsHeader"))
        tryVerify(() => inSetting("closeSummary") !== null)
        tryVerify(() => section.implicitHeight === section.naturalHeight,
                  1000, "the unfolding is over")
    }
    // The settings scroll with the dashboard's tasks: brought into view
    // first, as a person would with the wheel.
    function clickSetting(name) {
        const control = inSetting(name)
        const view = item("dashboardView")
        const at = control.mapToItem(view.contentItem, 0, 0)
        view.contentY = Math.max(0, Math.min(at.y - 8, view.contentHeight - view.height))
        verify(inView(control, view), name + " in view")
        mouseClick(control)
    }
    // Whether the control lies wholly in the dashboard's view.
    function inView(control, view) {
        const at = control.mapToItem(view, 0, 0)
        return at.y >= -0.5 && at.y + control.height <= view.height + 0.5
    }
    // The scrolling areas within item.
    function scrollingAreasIn(item) {
        let found = []
        for (let i = 0; i < item.children.length; ++i) {
            const child = item.children[i]
            if (child.flickableDirection !== undefined)
                found.push(child)
            found = found.concat(scrollingAreasIn(child))
        }
        return found
    }
    function fold() {
        mouseClick(item("settingsHeader"))
        tryVerify(() => inSetting("closeSummary") === null)
    }

    function init() {
        startProgram("appWithTray")
        host = item("appWithTray").host
        host.trayAvailable = true
        dialog = item("appWithTray").closeActionDialog
    }
    function cleanup() {
        stopProgram()
    }

    // At the smallest size, with tasks above them: the settings unfold
    // into the dashboard's one scrolling area, from their header down,
    // however the page was scrolled before they folded; nothing inside them
    // scrolls on its own.
    function test_theSettingsUnfoldInTheDashboardFromTheirTop_data() {
        return [{ tag: "three tasks", tasks: 3 }, { tag: "eight tasks", tasks: 8 }]
    }
    function test_theSettingsUnfoldInTheDashboardFromTheirTop(data) {
        window.width = 900
        window.height = 600
        const ids = TestSupport.addServerAccount()
        for (let i = 1; i <= data.tasks; ++i)
            TestSupport.addTask({ name: "任务 " + i, accountId: ids.accountId, bucketConfigId: ids.bucketConfigId })
        const view = item("dashboardView")
        const header = item("settingsHeader")
        const section = item("appSettingsSection")
        tryVerify(() => findChild(item("taskStatusList"), "taskStatusCard") !== null)
        tryCompare(window.contentItem, "height", 600)
        // As a person does: scrolled down to the folded header, which is
        // at the foot of the page.
        view.contentY = Math.max(0, view.contentHeight - view.height)
        verify(inView(header, view))
        unfold()
        compare(scrollingAreasIn(section).length, 0, "no scrolling area within the settings")
        compare(scrollingAreasIn(view.contentItem).length, 0, "none within the dashboard's")
        const shownWhole = () => {
            const summary = inSetting("closeSummary")
            const setting = inSetting("closeActionSetting")
            const below = header.mapToItem(null, 0, header.height).y
            return inView(header, view) && inView(setting, view) && inView(summary, view)
                && setting.mapToItem(null, 0, 0).y >= below
        }
        tryVerify(shownWhole, 2000, "the header and the close behaviour in sight")
        // Shorter than the view, the section shows whole, to its last row.
        verify(section.height < view.height)
        verify(inView(inSetting("useSystemProxySwitch"), view), "the last setting in sight")
        const firstCard = findChild(item("taskStatusList"), "taskStatusCard")

        // Scrolled to the end, folded, scrolled back up, unfolded again.
        view.contentY = view.contentHeight - view.height
        fold()
        view.contentY = Math.max(0, view.contentHeight - view.height)
        mouseClick(header)
        tryVerify(() => inSetting("closeSummary") !== null)
        tryVerify(() => section.implicitHeight === section.naturalHeight, 1000, "the unfolding is over")
        tryVerify(shownWhole, 2000, "the header and the close behaviour in sight again")

        // The wheel scrolls tasks and settings alike, up to the first card.
        mouseWheel(view, view.width / 2, view.height / 2, 0, 120 * 20)
        tryVerify(() => view.contentY === 0, 2000, "scrolled back to the first card")
        verify(inView(firstCard, view))
        window.width = 1280
        window.height = 720
    }

    function test_nothingStoredYet() {
        compare(item("appSettingsSection").expanded, false)
        verify(inSetting("closeSummary") === null)
        unfold()
        verify(inSetting("notSetTag").visible)
        verify(inSetting("minimizeChip").selected)
        verify(!inSetting("exitChip").selected)
        verify(!inSetting("resetButton").visible)
        compare(inSetting("closeSummary").text, "尚未设置，下次点击关闭按钮时将弹出选择对话框")
    }

    function test_exitChosenHereQuitsWithoutAsking() {
        unfold()
        mouseClick(inSetting("exitChip"))
        tryCompare(inSetting("exitChip"), "selected", true)
        compare(TestSupport.preference("close_action"), "exit")
        compare(TestSupport.preference("close_action_set"), true)
        verify(!inSetting("notSetTag").visible)
        verify(inSetting("resetButton").visible)
        compare(inSetting("closeSummary").text, "当前设置：点击关闭按钮将退出程序")

        window.close()
        tryCompare(TestSupport, "quitRequests", 1)
        verify(!dialog.opened)
    }

    function test_resetAsksAgainAndKeepsTheAction() {
        unfold()
        mouseClick(inSetting("exitChip"))
        tryCompare(inSetting("resetButton"), "visible", true)
        mouseClick(inSetting("resetButton"))
        const bar = item("messageBar")
        tryCompare(bar, "shown", true)
        compare(bar.text, "已重置，下次关闭时将重新询问")
        verify(!bar.error)
        tryVerify(() => inSetting("notSetTag").visible)
        verify(!inSetting("resetButton").visible)
        verify(inSetting("exitChip").selected, "the action stored before stays selected")
        compare(inSetting("closeSummary").text, "尚未设置，下次点击关闭按钮时将弹出选择对话框")
        verify(!TestSupport.hasPreference("close_action_set"))
        compare(TestSupport.preference("close_action"), "exit")
        wait(1500) // time itself: the bar stays its 2 seconds
        verify(bar.shown, "shown for 2 seconds")
        tryCompare(bar, "shown", false, 1500)

        window.close()
        tryCompare(dialog, "opened", true)
        compare(TestSupport.quitRequests, 0)
    }

    function test_aChoiceMadeInTheDialogShowsAfterUnfoldingAgain() {
        unfold()
        verify(inSetting("notSetTag").visible)
        // Without the box the dialog stores nothing, and nothing changes here.
        window.close()
        tryCompare(dialog, "opened", true)
        mouseClick(inDialog(dialog, "exitOption"))
        mouseClick(inDialog(dialog, "cancelButton"))
        tryCompare(dialog, "visible", false)
        fold()
        unfold()
        verify(inSetting("notSetTag").visible)
        verify(inSetting("minimizeChip").selected)

        window.close()
        tryCompare(dialog, "opened", true)
        mouseClick(inDialog(dialog, "rememberBox"))
        mouseClick(inDialog(dialog, "okButton"))
        tryCompare(dialog, "visible", false)
        tryVerify(() => !window.visible)
        host.showWindow()
        tryVerify(() => window.visible)
        verify(inSetting("notSetTag").visible, "shown as it was made, until unfolded again")
        fold()
        unfold()
        verify(!inSetting("notSetTag").visible)
        verify(inSetting("minimizeChip").selected)
        compare(inSetting("closeSummary").text, "当前设置：点击关闭按钮将最小化到系统托盘")
    }

    // The switches below the close behaviour: each shows what holds when
    // the section unfolds, stores under its own key, and the start at
    // log-in is its autostart entry, whoever changed that last.
    function test_desktopSettings() {
        unfold()
        const names = { startAtLoginSwitch: "开机时自动启动", notifyOnFailureSwitch: "同步失败时通知",
                        useSystemProxySwitch: "使用系统代理" }
        for (const name in names) {
            compare(inSetting(name).Accessible.name, names[name])
            // Each switch on the line of its title, not of its description.
            const toggle = inSetting(name)
            const row = toggle.parent
            const middle = toggle.mapToItem(row, 0, toggle.height / 2).y
            const title = row.children[1].children[0]
            compare(title.text, names[name])
            const top = title.mapToItem(row, 0, 0).y
            verify(Math.abs(middle - (top + title.height / 2)) <= 2,
                   name + " beside its title: " + middle + " against " + (top + title.height / 2))
        }
        // The autostart entry is the XDG desktops' (tst_loginstart checks
        // Windows' Run value, which is the machine's and not the test's).
        const xdg = TestSupport.foldersFollowTheEnvironment()
        if (xdg)
            verify(!inSetting("startAtLoginSwitch").checked)
        verify(inSetting("notifyOnFailureSwitch").checked, "on until turned off")
        verify(inSetting("useSystemProxySwitch").checked, "on until turned off")
        verify(!TestSupport.hasPreference("notify_on_failure"))
        verify(!TestSupport.hasPreference("use_system_proxy"))

        clickSetting("notifyOnFailureSwitch")
        tryVerify(() => TestSupport.preference("notify_on_failure") === false)
        tryVerify(() => !inSetting("notifyOnFailureSwitch").checked)
        clickSetting("useSystemProxySwitch")
        tryVerify(() => TestSupport.preference("use_system_proxy") === false)
        tryVerify(() => !inSetting("useSystemProxySwitch").checked)

        const entry = TestSupport.autostartEntryPath()
        if (xdg) {
            clickSetting("startAtLoginSwitch")
            tryVerify(() => TestSupport.readFile(entry).indexOf(" --autostart\n") > 0)
            tryVerify(() => inSetting("startAtLoginSwitch").checked)

            // Switched off outside the program: off once unfolded again, while
            // the stored choices stay.
            verify(TestSupport.writeScript(entry, TestSupport.readFile(entry) + "Hidden=true\n"))
            verify(inSetting("startAtLoginSwitch").checked, "read at the unfolding")
        }
        fold()
        unfold()
        if (xdg)
            verify(!inSetting("startAtLoginSwitch").checked)
        verify(!inSetting("notifyOnFailureSwitch").checked)
        verify(!inSetting("useSystemProxySwitch").checked)

        if (xdg) {
            clickSetting("startAtLoginSwitch")
            tryVerify(() => TestSupport.readFile(entry).indexOf("Hidden=true") < 0)
            tryVerify(() => inSetting("startAtLoginSwitch").checked)
            clickSetting("startAtLoginSwitch")
            tryVerify(() => TestSupport.readFile(entry) === "")
            tryVerify(() => !inSetting("startAtLoginSwitch").checked)
        }
        clickSetting("useSystemProxySwitch")
        tryVerify(() => TestSupport.preference("use_system_proxy") === true)
    }

    // An entry that cannot be written says why, and the switch stays off.
    function test_autostartEntryThatCannotBeWritten() {
        if (!TestSupport.foldersFollowTheEnvironment())
            skip("the autostart entry is the XDG desktops'")
        const folder = TestSupport.homePath() + "/.config/autostart"
        verify(TestSupport.writeScript(folder, "not a folder"))
        unfold()
        clickSetting("startAtLoginSwitch")
        const bar = item("messageBar")
        tryCompare(bar, "shown", true)
        verify(bar.text.startsWith("保存失败: "), bar.text)
        verify(bar.error)
        verify(!inSetting("startAtLoginSwitch").checked)
        verify(TestSupport.removePath(folder))
    }
}
