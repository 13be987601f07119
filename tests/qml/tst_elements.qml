import QtQuick
import QtTest
import KelvaneTest

// The common page elements, made in the program's own engine so that they
// follow its theme.
ProgramTestCase {
    id: test
    name: "Elements"

    function initTestCase() {
        startProgram("mainShell")
    }
    function cleanupTestCase() {
        stopProgram()
    }

    function make(qml) {
        const made = TestSupport.createItem("import QtQuick; import Kelvane; " + qml)
        verify(made, qml)
        return made
    }

    function test_headerWithoutActionsShowsTheTitleAlone() {
        const header = make("PageHeader { width: 600; title: \"同步日志\" }")
        compare(header.height, 56)
        const title = findChild(header, "pageTitle")
        compare(title.text, "同步日志")
        compare(title.x, 24)
        compare(title.font.weight, Font.Bold)
        compare(findChild(header, "pageActions").children.length, 0)
    }

    function test_headerPushesActionsToTheRight() {
        const header = make("PageHeader { width: 600; title: \"控制台\"; "
                            + "FilledButton { text: \"一\" } TextButton { text: \"二\" } }")
        const actions = findChild(header, "pageActions")
        compare(actions.children.length, 2)
        compare(actions.children[0].text, "一")
        compare(actions.x + actions.width, 600 - 24)
    }

    function test_emptyStateHasNoTrailingGapWithoutAction() {
        const bare = make("EmptyState { icon: \"history\"; message: \"暂无同步日志\" }")
        const withAction = make("EmptyState { icon: \"manage_accounts\"; message: \"暂无账户，请先添加阿里云账户\"; "
                                + "TextButton { text: \"添加账户\" } }")
        const message = findChild(bare, "emptyMessage")
        compare(message.text, "暂无同步日志")
        verify(!bare.hasAction)
        compare(bare.implicitHeight, 48 + 12 + message.height)
        verify(withAction.hasAction)
        const actionHeight = withAction.implicitHeight - (48 + 12 + findChild(withAction, "emptyMessage").height)
        compare(actionHeight, 8 + 40)
    }

    function test_progressLineCountsOnlyTransfers() {
        const line = make("ProgressLine { width: 400; text: \"正在获取 OSS 文件列表...\" }")
        verify(line.visible)
        verify(!findChild(line, "progressCount").visible)
        line.text = "上传: docs/a.txt"
        line.done = 3
        line.total = 12
        compare(findChild(line, "progressCount").text, "3 / 12")
        verify(findChild(line, "progressCount").visible)
        line.text = ""
        verify(!line.visible)
    }

    function test_symbolsAreDrawnFromTheFont() {
        const symbol = make("Symbol { name: \"sync\"; size: 24 }")
        compare(symbol.text.length, 1)
        verify(symbol.text.charCodeAt(0) >= 0xe000, "a private-use code point, not the name")
        verify(symbol.contentWidth > 0)
        const filled = make("Symbol { name: \"sync\"; filled: true }")
        compare(filled.text, symbol.text)
        verify(filled.font.family !== symbol.font.family)
    }

    function test_elementsFollowTheLookAtOnce() {
        const empty = make("EmptyState { icon: \"history\"; message: \"暂无同步日志\" }")
        const message = findChild(empty, "emptyMessage")
        const darkColour = String(message.color)
        mouseClick(findChild(window.contentItem, "themeSwitch"))
        tryVerify(() => String(message.color) !== darkColour, 1000)
        mouseClick(findChild(window.contentItem, "themeSwitch"))
        tryVerify(() => String(message.color) === darkColour, 1000)
    }

    function test_buttonsAndFieldsNameThemselves() {
        const button = make("IconButton { symbol: \"edit\"; toolTip: \"编辑\" }")
        compare(button.Accessible.name, "编辑")
        const field = make("AppTextField { label: \"账户名称\"; hint: \"例如：个人账户\" }")
        compare(field.Accessible.name, "账户名称")
        const box = make("AppCheckBox { text: \"记住我的选择，不再询问\" }")
        compare(box.Accessible.name, "记住我的选择，不再询问")
        const combo = make("AppComboBox { label: \"同步方向\"; model: [\"上传（本地→OSS）\"] }")
        compare(combo.Accessible.name, "同步方向")
    }
}
