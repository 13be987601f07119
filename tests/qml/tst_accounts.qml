import QtQuick
import QtQuick.Controls
import QtTest
import Kelvane
import KelvaneTest

// The accounts page and the account editor over the real holders in a
// temporary home, connection tests against the local OSS server.
ProgramTestCase {
    id: test
    name: "Accounts"
    when: windowShown

    property var stack: null

    function page() {
        return item("accountsScreen")
    }
    function cardOf(name) {
        return cardIn("accountList", "accountCard", name)
    }
    function openEditor(accountId) {
        if (accountId)
            openAccountEditor(accountId)
        else
            mouseClick(findChild(page(), "newAccountButton"))
        editorOpened()
    }
    function card(index) {
        const find = parent => {
            const children = parent.children
            for (let i = 0; i < children.length; ++i) {
                if (children[i].objectName === "bucketConfigCard" && children[i].index === index)
                    return children[i]
                const found = find(children[i])
                if (found)
                    return found
            }
            return null
        }
        return find(stack.currentItem)
    }

    function init() {
        startProgram("accountsScreen")
        stack = item("navigationStack")
        mouseClick(item("navItem1"))
        tryVerify(() => page().visible)
    }
    function cleanup() {
        stopProgram()
    }

    function test_cardsMaskKeysAndShowBuckets() {
        const keys = { "空": "", "八": "LTAI1234", "九": "LTAI12345", "二十": "LTAI5tAbCdEfGhIjKlMn" }
        const masked = { "空": "****", "八": "****", "九": "LTAI****2345", "二十": "LTAI****KlMn" }
        const ids = {}
        for (const name in keys)
            ids[name] = TestSupport.addAccount({ name: name, accessKeyId: keys[name] })
        for (const bucket of ["one", "two", "three"])
            TestSupport.addBucketConfig({ accountId: ids["九"], bucketName: bucket })
        tryVerify(() => cardOf("二十") !== null)
        for (const name in keys)
            compare(findChild(cardOf(name), "maskedKey").text, "AccessKey ID: " + masked[name], name)

        const nine = cardOf("九")
        compare(findChild(nine, "bucketCount").text, "关联存储桶 (3)")
        verify(findChild(nine, "bucketCount").visible)
        const chips = findChild(nine, "bucketChips")
        tryCompare(chips, "visible", true)
        let shown = 0
        for (let i = 0; i < chips.children.length; ++i)
            if (chips.children[i].text !== undefined)
                ++shown
        compare(shown, 3)
        verify(!findChild(cardOf("八"), "bucketCount").visible, "no buckets: the top row only")
    }

    function test_deletingTheOnlyAccountAsksAndLeavesTheEmptyState() {
        TestSupport.addAccount({ name: "我的「生产」\n账户" })
        tryVerify(() => cardOf("我的「生产」\n账户") !== null)
        const dialog = findChild(page(), "deleteAccountDialog")
        const open = () => {
            mouseClick(findChild(cardOf("我的「生产」\n账户"), "deleteButton"))
            tryCompare(dialog, "opened", true)
        }
        open()
        compare(dialog.title, "删除账户")
        compare(dialog.contentItem.text, "确定要删除账户「我的「生产」\n账户」吗？\n关联的存储桶配置也将一并删除。")
        mouseClick(window.contentItem, 5, 5) // beside it: nothing is deleted
        tryCompare(dialog, "visible", false)
        compare(TestSupport.root.accountProvider.accounts.count, 1)
        open()
        mouseClick(findChild(dialog.footer, "confirmAccept"))
        tryCompare(TestSupport.root.accountProvider.accounts, "count", 0)
        verify(item("accountsEmptyState").visible)
        compare(findChild(item("accountsEmptyState"), "emptyMessage").text, "暂无账户，请先添加阿里云账户")
        mouseClick(findChild(page(), "addAccountButton"))
        tryCompare(stack, "depth", 2)
        compare(findChild(stack.currentItem, "pageTitle").text, "新增账户")
    }

    // The tasks of an account stay when it goes: the dialog says how many.
    function test_deleteDialogNamesTheTasksThatUseTheAccount() {
        const ids = TestSupport.addServerAccount()
        const other = TestSupport.addAccount({ name: "其他" })
        for (const name of ["一", "二"])
            TestSupport.addTask({ name: name, accountId: ids.accountId, bucketConfigId: ids.bucketConfigId })
        TestSupport.addTask({ name: "三", accountId: other, bucketConfigId: "none" })
        const dialog = findChild(page(), "deleteAccountDialog")
        tryVerify(() => cardOf("其他") !== null)
        mouseClick(findChild(cardOf("测试账户"), "deleteButton"))
        tryCompare(dialog, "opened", true)
        verify(dialog.contentItem.text.endsWith(
                   "\n关联的存储桶配置也将一并删除。\n有 2 个同步任务使用此账户，删除后需编辑这些任务，重新选择账户和存储桶。"),
               dialog.contentItem.text)
        mouseClick(findChild(dialog.footer, "confirmCancel"))
        tryCompare(dialog, "visible", false)
        mouseClick(findChild(cardOf("其他"), "deleteButton"))
        tryCompare(dialog, "opened", true)
        verify(dialog.contentItem.text.endsWith("\n有 1 个同步任务使用此账户，删除后需编辑这些任务，重新选择账户和存储桶。"),
               dialog.contentItem.text)
        mouseClick(findChild(dialog.footer, "confirmAccept"))
        tryCompare(TestSupport.root.accountProvider.accounts, "count", 1)
        compare(TestSupport.root.syncProvider.tasks.count, 3)
    }

    function test_editorChecksSecretAndRegions() {
        openEditor("")
        save()
        compare(inEditor("nameField").errorText, "请输入账户名称")
        compare(inEditor("keyIdField").errorText, "请输入 AccessKey ID")
        compare(inEditor("secretField").errorText, "请输入 AccessKey Secret")
        compare(TestSupport.root.accountProvider.accounts.count, 0)

        const secret = inEditor("secretField")
        compare(secret.echoMode, TextInput.Password) // hidden at first
        mouseClick(inEditor("showSecretButton"))
        compare(secret.echoMode, TextInput.Normal)
        mouseClick(inEditor("showSecretButton"))
        compare(secret.echoMode, TextInput.Password)

        verify(inEditor("noBucketsText").visible)
        mouseClick(inEditor("addBucketButton"))
        mouseClick(inEditor("addBucketButton"))
        tryVerify(() => card(1) !== null)
        compare(findChild(card(0), "cardTitle").text, "存储桶 1")
        compare(findChild(card(1), "cardTitle").text, "存储桶 2")
        compare(findChild(card(1), "endpointField").text, "oss-cn-hangzhou.aliyuncs.com")
        const region = findChild(card(1), "regionCombo")
        mouseClick(reveal(region))
        tryCompare(region.popup, "opened", true)
        const list = region.popup.contentItem
        list.positionViewAtIndex(18, 0) // the list scrolls to show it, as a user would
        tryVerify(() => list.itemAtIndex(18) !== null)
        mouseClick(list.itemAtIndex(18))
        tryCompare(findChild(card(1), "endpointField"), "text", "oss-us-east-1.aliyuncs.com")
        compare(region.displayText, "美国东部1（弗吉尼亚）")
        // Opened again, in the smallest window, the list shows the chosen
        // region with those above it, not scrolled so that it is the first.
        window.width = 900
        window.height = 600
        mouseClick(reveal(region))
        tryCompare(region.popup, "opened", true)
        const again = region.popup.contentItem
        tryVerify(() => again.itemAtIndex(17) !== null)
        const above = again.itemAtIndex(17).mapToItem(again, 0, 0)
        const chosen = again.itemAtIndex(18).mapToItem(again, 0, 0)
        verify(chosen.y + again.itemAtIndex(18).height <= again.height + 0.5, "the chosen region in view")
        verify(above.y >= -0.5, "the region above it in view too: " + above.y)
        keyClick(Qt.Key_Escape)
        tryCompare(region.popup, "visible", false)
        window.width = 1280
        window.height = 720
        type(findChild(card(1), "bucketNameField"), "second")
        mouseClick(reveal(findChild(card(0), "removeButton")))
        tryVerify(() => card(1) === null)
        compare(findChild(card(0), "cardTitle").text, "存储桶 1")
        compare(findChild(card(0), "bucketNameField").text, "second")
        compare(findChild(card(0), "endpointField").text, "oss-us-east-1.aliyuncs.com")
    }

    // The region list opens with the chosen region in sight and it is clear
    // what lies above it: from the first region while the chosen one is
    // among the rows shown, else with regions above it, never with the
    // chosen one pinned to the top (as Qt's drop-down has it). Opened by
    // mouse and by keys, at the first size and at the smallest.
    function test_theRegionListShowsTheChosenOneWithThoseAbove_data() {
        return [
            { tag: "1280x720 mouse", width: 1280, height: 720, keys: false },
            { tag: "1280x720 keys", width: 1280, height: 720, keys: true },
            { tag: "900x600 mouse", width: 900, height: 600, keys: false },
            { tag: "900x600 keys", width: 900, height: 600, keys: true }
        ]
    }
    function test_theRegionListShowsTheChosenOneWithThoseAbove(data) {
        window.width = data.width
        window.height = data.height
        const ids = TestSupport.addServerAccount()
        openEditor(ids.accountId)
        const editor = findChild(stack.currentItem, "accountEditor")
        tryCompare(editor.entries, "count", 1)
        const region = findChild(card(0), "regionCombo")
        const whole = (list, entry) => {
            const at = entry.mapToItem(list, 0, 0)
            return at.y >= -0.5 && at.y + entry.height <= list.height + 0.5
        }
        // The last region, one far down, one among the first rows.
        for (const chosen of [region.count - 1, 12, 5]) {
            editor.chooseRegion(0, chosen)
            compare(region.currentIndex, chosen)
            if (data.keys) {
                tabTo(region)
                keyClick(Qt.Key_Space)
            } else {
                mouseClick(reveal(region))
            }
            tryCompare(region.popup, "opened", true)
            const list = region.popup.contentItem
            const rows = Math.round(list.height / 40)
            verify(rows >= 4 && rows < region.count, "the list scrolls: " + rows + " rows")
            compare(Math.round(list.contentY - list.originY) % 40, 0, "the top entry is whole")
            const entry = list.itemAtIndex(chosen)
            verify(entry && whole(list, entry), "region " + chosen + " in sight")
            verify(entry.highlighted, "and highlighted")
            if (chosen < rows) {
                compare(list.contentY, list.originY, "region " + chosen + ": the list from its first region")
            } else {
                verify(whole(list, list.itemAtIndex(chosen - 1)), "region " + chosen + ": the one above it in sight")
                verify(entry.mapToItem(list, 0, 0).y >= 40, "region " + chosen + " is not the top row")
            }
            keyClick(Qt.Key_Escape)
            tryCompare(region.popup, "visible", false)
        }
        window.width = 1280
        window.height = 720
    }

    function test_connectionTestThroughThePage() {
        openEditor("")
        type(inEditor("keyIdField"), "LTAItestkey")
        type(inEditor("secretField"), "test-secret")
        mouseClick(inEditor("addBucketButton"))
        tryVerify(() => card(0) !== null)
        type(findChild(card(0), "configNameField"), "t")
        type(findChild(card(0), "bucketNameField"), "test-bucket")
        const button = findChild(card(0), "testButton")
        mouseClick(reveal(button))
        const bar = item("messageBar")
        tryCompare(bar, "shown", true, 5000)
        compare(bar.text, "连接成功！")
        verify(bar.success)
        verify(button.enabled)

        bar.shown = false
        mouseClick(inEditor("secretField"))
        keyClick("x")
        mouseClick(reveal(button))
        tryCompare(bar, "shown", true, 5000)
        compare(bar.text, "连接失败，请检查配置\nHTTP 403 SignatureDoesNotMatch\nAccessKey Secret 不正确")
        verify(bar.error)
        verify(bar.text.indexOf("test-secret") < 0)

        // The test's message is the editor's: it goes when the editor does,
        // rather than float over the accounts page.
        mouseClick(inEditor("cancelButton"))
        tryCompare(stack, "depth", 1)
        tryCompare(bar, "shown", false, 2000)
    }

    function test_customDomainIsCheckedCleanedAndShownAgain() {
        openEditor("")
        type(inEditor("nameField"), "cdn")
        type(inEditor("keyIdField"), "LTAItestkey")
        type(inEditor("secretField"), "test-secret")
        mouseClick(inEditor("addBucketButton"))
        tryVerify(() => card(0) !== null)
        type(findChild(card(0), "configNameField"), "c")
        type(findChild(card(0), "bucketNameField"), "test-bucket")
        const domain = findChild(card(0), "customDomainField")
        compare(domain.label, "自定义域名（可选）")
        compare(domain.hint, "如：oss.example.com（中国内地新开通用户需绑定）")
        type(domain, "oss.example.com/path")
        save()
        compare(domain.errorText, "自定义域名格式不正确")
        compare(TestSupport.root.accountProvider.accounts.count, 0)

        mouseClick(reveal(domain))
        keyClick(Qt.Key_A, Qt.ControlModifier)
        keyClick(Qt.Key_Backspace)
        type(domain, " https://oss.example.com/ ")
        save()
        tryCompare(stack, "depth", 1)
        tryCompare(stack, "busy", false)
        const stored = JSON.parse(TestSupport.preference("bucket_configs")[0])
        compare(stored.customDomain, "oss.example.com")

        const accounts = TestSupport.preference("accounts")
        openEditor(JSON.parse(accounts[0]).id)
        tryVerify(() => card(0) !== null)
        compare(findChild(card(0), "customDomainField").text, "oss.example.com")
    }

    function save() {
        mouseClick(inEditor("saveButton"))
    }

    // A card added below the fold is brought into view with the keyboard in
    // its first field; the message of its connection test leaves the button
    // in sight.
    function test_aNewCardComesIntoViewAndItsTestStaysInSight() {
        window.height = 600
        openEditor("")
        type(inEditor("keyIdField"), "LTAItestkey")
        type(inEditor("secretField"), "test-secret")
        const flick = inEditor("editorScroll").contentItem
        for (let i = 0; i < 3; ++i) {
            flick.contentY = 0
            mouseClick(inEditor("addBucketButton"))
            tryVerify(() => card(i) !== null)
            const added = card(i)
            const inView = () => {
                const at = added.mapToItem(flick, 0, 0)
                return at.y >= 0 && at.y + added.height <= flick.height
            }
            tryVerify(inView, 2000, "card " + (i + 1) + " shown whole")
            tryVerify(() => findChild(added, "configNameField").activeFocus)
        }
        keyClick("t")
        compare(findChild(card(2), "configNameField").text, "t")
        type(findChild(card(2), "bucketNameField"), "test-bucket")

        // The last card's test button sits at the foot of the window, where
        // the bar would stand.
        const button = findChild(card(2), "testButton")
        flick.contentY = flick.contentHeight - flick.height
        verify(button.mapToItem(flick, 0, button.height).y <= flick.height, "the test button in view")
        mouseClick(button)
        const bar = item("messageBar")
        tryCompare(bar, "shown", true, 5000)
        compare(bar.text, "连接成功！")
        const b = button.mapToItem(window.contentItem, 0, 0, button.width, button.height)
        const m = bar.mapToItem(window.contentItem, 0, 0, bar.width, bar.height)
        verify(b.y + b.height <= window.height, "the button is on screen")
        verify(m.y + m.height <= b.y || m.y >= b.y + b.height,
               "bar " + JSON.stringify(m) + " covers button " + JSON.stringify(b))
        compare(inEditor("editorScroll").ScrollBar.vertical.visible, true)
    }
}
